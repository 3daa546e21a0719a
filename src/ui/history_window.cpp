#include "ui/history_window.h"

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/csv.h"
#include "ui/dialogs.h"
#include "ui/dj_app.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dj {

const std::array<HistoryWindow::Column, 6> HistoryWindow::COLUMNS = {{
    {"heure", "hist_time", false, 75, Qt::AlignCenter},
    {"piste", "hist_track", false, 210, Qt::AlignLeft | Qt::AlignVCenter},
    {"art", "Artiste", true, 140, Qt::AlignLeft | Qt::AlignVCenter},
    {"cat", "hist_cat", false, 110, Qt::AlignCenter},
    {"dur", "hist_dur", false, 75, Qt::AlignCenter},
    {"fade", "hist_fade", false, 50, Qt::AlignCenter},
}};

HistoryWindow::HistoryWindow(QWidget *parent, const History &history) : QWidget(parent), history_(history) {
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("historyWindow"));
    setStyleSheet(QStringLiteral("#historyWindow{background-color:%1;}").arg(C("BG")));
    setWindowTitle(T("history_title"));
    resize(720, 520);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *head = ui::region(this, "historyHead", C("BG2"));
    auto *head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(14, 8, 14, 8);
    auto *title = ui::label(head, T("history_title"), font_of(QStringLiteral("Helvetica"), 13, true), C("ACCENT2"),
                            C("BG2"));
    head_row->addWidget(title, 0, Qt::AlignVCenter);
    head_row->addStretch(1);
    btn_export = make_btn(head, T("history_export"), [this] { _export(); }, C("ACCENT"), QStringLiteral("#fff"), 12, 7, FS());
    head_row->addWidget(btn_export, 0, Qt::AlignVCenter);
    col->addWidget(head);
    col->addWidget(ui::rule(this, C("ACCENT"), 2, Qt::Horizontal));

    auto *frame = ui::region(this, "historyTable", C("BG3"));
    auto *frame_col = new QVBoxLayout(frame);
    frame_col->setContentsMargins(8, 8, 8, 8);
    table = new QTreeWidget(frame);
    table->setColumnCount(int(COLUMNS.size()));
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    table->setFont(FM());
    table->setStyleSheet(ui::tree_style());
    QStringList headings;
    for (const Column &c : COLUMNS) headings << (c.fixed ? QString::fromUtf8(c.heading_key) : T(c.heading_key));
    table->setHeaderLabels(headings);
    table->header()->setFont(font_of(QStringLiteral("Helvetica"), 9, true));
    table->header()->setSectionsClickable(false);
    table->header()->setStretchLastSection(false);
    for (int i = 0; i < int(COLUMNS.size()); ++i) {
        table->setColumnWidth(i, COLUMNS[size_t(i)].width);
        table->headerItem()->setTextAlignment(i, COLUMNS[size_t(i)].align);
    }

    // Filled once: records logged later show in a window opened later.
    const QBrush odd(CC("BG3")), even(CC("BG4"));
    const QBrush text(CC("TEXT"));
    QList<QTreeWidgetItem *> items;
    const std::vector<QStringList> rows = history_rows(history_);
    items.reserve(qsizetype(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        auto *item = new QTreeWidgetItem(rows[r]);
        for (int c = 0; c < int(COLUMNS.size()); ++c) {
            item->setTextAlignment(c, COLUMNS[size_t(c)].align);
            item->setBackground(c, r % 2 == 0 ? odd : even);
            item->setForeground(c, text);
        }
        items.append(item);
    }
    table->addTopLevelItems(items);
    frame_col->addWidget(table);
    col->addWidget(frame, 1);

    lbl_total = ui::label(this,
                          T("hist_total") + QLatin1Char(' ') + QString::number(history_.size()) + QLatin1Char(' ') +
                              T("hist_played"),
                          FS(), C("TEXT3"), C("BG2"), ui::Fixed, QStringLiteral("4px 0px"));
    col->addWidget(lbl_total);
}

void HistoryWindow::_export() {
    ensure_dirs();
    QString path = dialogs().save_file(this, QStringLiteral("Export CSV"), home_path(LOG_DIR),
                                       QStringLiteral("CSV (*.csv);;All (*.*)"));
    if (path.isEmpty()) return;
    path = with_default_suffix(path, QStringLiteral(".csv"));
    if (const auto err = write_file_atomically(path, history_csv(history_))) {
        dialogs().error(this, T("error"), *err);
        return;
    }
    dialogs().info(this, QStringLiteral("OK"), T("export_ok") + display_name(path));
}

HistoryWindow *DJApp::_open_history() {
    auto *win = new HistoryWindow(this, _history);
    ui::show_over_parent(win);
    return win;
}

}  // namespace dj
