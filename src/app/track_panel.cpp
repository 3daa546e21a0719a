// The track panel: the folder bar, the search and category filter, the track list with its
// seven columns and the drop strip, and the count and total under it. Building only; the
// list's operations are in track_list.cpp and playlist.cpp.
#include "app/dj_app.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "library/dances.h"
#include "ui/file_drop.h"
#include "ui/style_sheets.h"
#include "ui/themed_button.h"
#include "ui/track_columns.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

// Stacks the rows of the panel into one vertical column without gaps, from the folder bar down to
// the status row, and keeps the widgets that other methods need in members of the window. Each row
// is created and added in the order it appears on screen. Files dropped on the strip or on the
// list end up in the same hook, which is looked up at the drop, so it may be set after the panel
// is built. The list starts on a model that has only headings; _apply_tree_style later swaps in
// the playlist's model and has the columns laid out again.
void DJApp::_build_left(QWidget *body) {
    auto *panel = ui::region(body, "track_panel", C("BG"));
    // Takes the spare width; neither its content nor its asked 560 px decide its size.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The stretch argument belongs to QBoxLayout, hence the cast. It is unchecked, so the body
    // must already have a box layout when this runs.
    static_cast<QBoxLayout *>(body->layout())->addWidget(panel, 1);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // 1. Folder bar.
    {
        auto *bar = ui::region(panel, "folder_bar", C("BG2"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(0);
        // The braces leave the click action empty, unlike the ✕ button of the search row, which
        // brings its own.
        btn_folder = make_btn(bar, T("folder"), {}, C("ACCENT"), QStringLiteral("#fff"));
        row->addWidget(btn_folder);
        row->addSpacing(8);
        btn_add_files = make_btn(bar, T("add_files"), {}, C("BG4"), C("TEXT2"));
        row->addWidget(btn_add_files);
        row->addSpacing(8);
        btn_parent = make_btn(bar, T("parent"), {}, C("BG4"), C("TEXT2"));
        row->addWidget(btn_parent);
        row->addStretch(1);
        btn_clear = make_btn(bar, T("clear"), {}, C("BG4"), C("RED"));
        row->addWidget(btn_clear);
        col->addWidget(bar);
    }

    // 2. Search row.
    {
        auto *bar = ui::region(panel, "search_row", C("BG2"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 3, 0, 3);
        row->setSpacing(0);
        row->addWidget(ui::label(bar, QStringLiteral("🔍"), FM(), C("TEXT2"), C("BG2")));
        row->addSpacing(4);
        _search_var = new QLineEdit(bar);
        _search_var->setFont(FM());
        _search_var->setAccessibleName(QStringLiteral("🔍"));
        _search_var->setClearButtonEnabled(false);
        _search_var->setStyleSheet(QStringLiteral("QLineEdit{background-color:%1;color:%2;border:none;"
                                                  "padding:3px 4px;selection-background-color:%3;"
                                                  "selection-color:#fff;}")
                                       .arg(C("BG3"), C("TEXT"), C("ACCENT")));
        row->addWidget(_search_var, 1);
        row->addSpacing(3);
        // Clearing goes through the field itself, so its text change signal fires just as when the
        // user deletes the text.
        btn_search_clear = make_btn(bar, QStringLiteral("✕"), [this] { _search_var->clear(); }, C("BG4"), C("TEXT3"),
                                    5, 2);
        row->addWidget(btn_search_clear);
        row->addSpacing(9);
        row->addWidget(ui::label(bar, T("cat_filter"), FS(), C("TEXT2"), C("BG2")));
        row->addSpacing(2);
        _cat_filter = new QComboBox(bar);
        _cat_filter->setFont(FM());
        _cat_filter->setEditable(false);
        _cat_filter->addItem(QStringLiteral("(toutes/all)"));
        // An empty category would show up as a blank row, so it is skipped.
        for (const QString &c : DANCE_CATEGORIES_SELECTABLE)
            if (!c.isEmpty()) _cat_filter->addItem(c);
        // Must come after the items are added: the first item put into an empty box becomes
        // current by itself. With no current item, currentText() is empty, and that is the
        // category list_filter reads.
        _cat_filter->setCurrentIndex(-1);  // empty, not "(toutes/all)"
        // Together with the policy below, this sizes the box for about 13 characters, not for its
        // longest category.
        _cat_filter->setMinimumContentsLength(13);
        _cat_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        _cat_filter->setAccessibleName(T("cat_filter"));
        _cat_filter->setCursor(Qt::PointingHandCursor);
        _cat_filter->setStyleSheet(ui::combo_style());
        // Once a category is picked the keyboard goes back to the list, where the
        // player's keys act, rather than staying on the drop-down.
        connect(_cat_filter, &QComboBox::activated, this, [this] {
            // The list is built further down, so the pointer is read when a category is picked,
            // not when the signal is connected. The signal comes from a pick by the user, not from
            // an index set in code.
            if (tree) tree->setFocus(Qt::OtherFocusReason);
        });
        row->addWidget(_cat_filter);
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(6, 0, 6, 0);
        wrap->addWidget(bar);
        col->addLayout(wrap);
    }

    // 3. Folder label.
    lbl_folder = ui::label(panel, T("no_folder"), FSMALL(), C("TEXT3"), C("BG2"), ui::Live, QStringLiteral("0 6px"));
    lbl_folder->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_folder->setMinimumWidth(1);  // a long path must not widen the panel
    col->addWidget(lbl_folder);

    // 4. Drop strip.
    {
        drop_strip = new DropStrip(panel);
        drop_strip->setObjectName(QStringLiteral("drop_strip"));
        // The rule names the object because a label is a QFrame too: a plain QFrame rule would
        // draw the border around the text inside as well. It has to match the object name set
        // above.
        drop_strip->setStyleSheet(
            QStringLiteral("QFrame#drop_strip{background-color:%1;border:1px solid %2;}").arg(C("BG3"), C("BORDER")));
        drop_strip->setAccessibleName(T("drop_here"));
        auto *row = new QHBoxLayout(drop_strip);
        row->setContentsMargins(9, 5, 7, 5);
        row->setSpacing(0);
        row->addWidget(ui::label(drop_strip, T("drop_here"), FSMALL(), C("TEXT3"), C("BG3")));
        row->addStretch(1);
        btn_browse = make_btn(drop_strip, T("browse"), {}, C("BG4"), C("TEXT2"), 8, 2, FS());
        row->addWidget(btn_browse);
        col->addSpacing(2);
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(6, 0, 6, 0);
        wrap->addWidget(drop_strip);
        col->addLayout(wrap);
        connect(drop_strip, &DropStrip::files_dropped, this, [this](const QStringList &paths) {
            if (on_files_dropped) on_files_dropped(paths);
        });
    }

    // 5. List frame with the track list and its scroll bar.
    {
        auto *frame = ui::region(panel, "list_frame", C("BG3"), C("BORDER"));
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(1, 1, 1, 1);
        inner->setSpacing(0);
        tree = new QTreeView(frame);
        tree->setObjectName(QStringLiteral("tree"));
        // _apply_tree_style sets many of these properties again, so a change made only here can be
        // undone when it runs.
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setAllColumnsShowFocus(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A bar that is always there keeps the width of the view constant, so the stretched column
        // does not jump when the rows outgrow the view.
        tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tree->setFrameShape(QFrame::NoFrame);
        tree->setFont(FM());
        tree->setAccessibleName(QStringLiteral("Tracks"));
        tree->header()->setFont(font_of("Helvetica", 9, true));
        tree->header()->setSectionsMovable(false);
        tree->header()->setHighlightSections(false);
        tree->setStyleSheet(ui::tree_style());

        // The headings show before the playlist's own model takes over.
        auto *headings = new QStandardItemModel(0, int(TREE_COLUMNS.size()), tree);
        for (int i = 0; i < int(TREE_COLUMNS.size()); ++i) {
            auto *it = new QStandardItem(QString::fromUtf8(TREE_COLUMNS[i].heading));
            it->setTextAlignment(TREE_COLUMNS[i].heading_align);
            headings->setHorizontalHeaderItem(i, it);
        }
        // The view does not own its model. The headings are a child of the tree and live as long
        // as it does, even after another model replaces them.
        tree->setModel(headings);
        // Has to follow setModel: without a model the header has no sections to size.
        _apply_tree_columns();

        // A scrolling view receives its drops on the viewport, so the filter sits there and not on
        // the tree.
        tree_drop = new FileDropFilter(tree->viewport());
        connect(tree_drop, &FileDropFilter::files_dropped, this, [this](const QStringList &paths) {
            if (on_files_dropped) on_files_dropped(paths);
        });

        inner->addWidget(tree);
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(6, 4, 6, 4);
        wrap->addWidget(frame);
        // The only row with a stretch, so the list takes all the spare height.
        col->addLayout(wrap, 1);
    }

    // 6. Status row.
    {
        auto *bar = ui::region(panel, "list_status", C("BG2"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 2, 8, 2);
        row->setSpacing(0);
        // Placeholder in the same form that show_list_labels writes later.
        lbl_count = ui::label(bar, QStringLiteral("0 ") + T("tracks"), FSMALL(), C("TEXT3"), C("BG2"), ui::Live);
        row->addWidget(lbl_count);
        row->addStretch(1);
        lbl_total_dur =
            ui::label(bar, T("total_dur") + QStringLiteral(" --:--"), FSMALL(), C("TEXT3"), C("BG2"), ui::Live);
        row->addWidget(lbl_total_dur);
        col->addWidget(bar);
    }
}

void DJApp::_apply_tree_columns() {
    if (!tree || !tree->header()) return;
    QHeaderView *h = tree->header();
    QAbstractItemModel *m = tree->model();
    // A tree view stretches its last column by default, which would compete with the column chosen
    // in the table.
    h->setStretchLastSection(false);
    // Set before the widths, because the header raises any smaller width to its minimum.
    h->setMinimumSectionSize(10);
    // Guards both sides: a model with 5 columns gets 5 sized, and one with more than the table
    // leaves the extra ones alone.
    const int n = std::min(h->count(), int(TREE_COLUMNS.size()));
    for (int i = 0; i < n; ++i) {
        const TreeColumn &c = TREE_COLUMNS[i];
        // Fixed columns keep the table's width and cannot be dragged; a stretched one gets what
        // the others leave, whatever width the table gives it.
        h->setSectionResizeMode(i, c.stretch ? QHeaderView::Stretch : QHeaderView::Fixed);
        h->resizeSection(i, c.width);
        // A model that keeps no heading alignment of its own simply refuses this.
        if (m) m->setHeaderData(i, Qt::Horizontal, QVariant::fromValue(c.heading_align), Qt::TextAlignmentRole);
    }
}

}  // namespace dj
