// The track list: its style, its redraw from the playlist, and what selecting, double
// clicking, the Return and Delete keys and the pop-up menu do.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "ui/style_sheets.h"
#include "ui/track_list_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTreeView>
#include <QUrl>

#include <cmath>

namespace dj {

namespace {

// Keys and the right button of the track list. The right button must not reach the view,
// which would select the row under the pointer: the menu acts on the selected row.
class TreeEvents final : public QObject {
public:
    TreeEvents(DJApp *app, QTreeView *tree) : QObject(tree), app_(app), tree_(tree) {
        tree->installEventFilter(this);
        tree->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        switch (e->type()) {
        case QEvent::KeyPress: {
            if (watched != tree_) break;
            const auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                app_->_on_tree_enter();
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                app_->_remove_selected();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            if (watched != tree_->viewport()) break;
            const auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::RightButton) break;
            if (e->type() == QEvent::MouseButtonPress) app_->_on_tree_rclick(m->globalPosition().toPoint());
            return true;
        }
        case QEvent::ContextMenu:
            return watched == tree_->viewport() || watched == tree_;  // handled on the press
        default: break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    DJApp *app_;
    QTreeView *tree_;
};

}  // namespace

void DJApp::_use_flat_style() {
    // A flat style whose colours the style sheets and palettes fully decide. Set before the
    // window is built: a change of style afterwards polishes every widget again.
    const QString name = QStringLiteral("Fusion");
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0) return;
    if (QStyle *fusion = QStyleFactory::create(name)) QApplication::setStyle(fusion);
}

void DJApp::_apply_tree_style() {
    if (!tree) return;
    _use_flat_style();

    if (!tree_model) {
        tree_model = new TrackListModel(&playlist, &_dancers, this);
        tree->setModel(tree_model);
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { _on_tree_select(); });
        connect(tree, &QAbstractItemView::doubleClicked, this, [this] { _on_tree_double(); });
        new TreeEvents(this, tree);
    }
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);  // one row measured, not a hundred thousand
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::PreventContextMenu);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setFont(FM());
    tree->setStyleSheet(ui::tree_style());
    QPalette pal = tree->palette();
    pal.setColor(QPalette::Base, CC("BG3"));
    pal.setColor(QPalette::Window, CC("BG3"));
    pal.setColor(QPalette::Text, CC("TEXT"));
    pal.setColor(QPalette::Highlight, CC("ACCENT"));
    pal.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#fff")));
    tree->setPalette(pal);
    tree->header()->setFont(font_of(QStringLiteral("Helvetica"), 9, true));
    tree->header()->setSectionsClickable(false);
    tree->header()->setHighlightSections(false);
    _apply_tree_columns();
}

static ListFilter list_filter(const DJApp &app) {
    ListFilter f;
    if (app._search_var) f.search = app._search_var->text();
    if (app._cat_filter) f.category = app._cat_filter->currentText();
    f.show_bpm = cfg_bool(app.cfg, "show_bpm");
    f.show_category = cfg_bool(app.cfg, "show_category");
    f.current_idx = app.current_idx;
    f.engine_active = app.engine && app.engine->is_active();
    return f;
}

static void show_list_labels(DJApp &app) {
    if (app.lbl_count)
        app.lbl_count->setText(QString::number(app.tree_model->shown_files()) + QLatin1Char(' ') + T("tracks"));
    if (app.lbl_total_dur)
        app.lbl_total_dur->setText(T("total_dur") + QLatin1Char(' ') +
                                   total_duration_text(app.tree_model->total_seconds()));
}

// The row that should not move on screen while rows above it come and go: the selected
// row when it is in view (the DJ's pointer is on it), otherwise the top row in view.
static QPersistentModelIndex screen_anchor(const QTreeView &tree) {
    const QRect view = tree.viewport()->rect();
    if (const QItemSelectionModel *sel = tree.selectionModel()) {
        const QModelIndexList rows = sel->selectedRows();
        if (!rows.isEmpty() && tree.visualRect(rows.first()).intersects(view)) return rows.first();
    }
    return tree.indexAt(QPoint(view.left() + 1, view.top() + 1));
}

static void put_back_on_screen(QTreeView &tree, const QPersistentModelIndex &anchor, int old_top) {
    if (!anchor.isValid()) return;  // gone from the list: the scroll bar keeps its value
    const QRect now = tree.visualRect(anchor);
    if (now.height() <= 0) return;
    QScrollBar *bar = tree.verticalScrollBar();
    const int shift = now.top() - old_top;
    if (tree.verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        bar->setValue(bar->value() + shift);
    else
        bar->setValue(bar->value() + int(std::lround(double(shift) / now.height())));
}

// Tag results change what rows say, never which entries the playlist holds: the row the
// DJ picked stays selected and the list stays where it was, so a double click, Return or
// the menu right after still acts on that row. Only when its own new title or artist no
// longer matches the search does the row, and with it the selection, go.
void DJApp::_refresh_tags(const std::vector<TrackPtr> &changed) {
    if (!tree_model) return;
    const ListFilter filter = list_filter(*this);
    // A search text: a new title may now match it or no longer match it, and rows come
    // or go above the one in view.
    QPersistentModelIndex anchor;
    int anchor_top = 0;
    if (tree && !filter.search.isEmpty()) {
        anchor = screen_anchor(*tree);
        if (anchor.isValid()) anchor_top = tree->visualRect(anchor).top();
    }
    if (!tree_model->entries_changed(changed, filter)) tree_model->refilter(filter);
    if (tree && anchor.isValid()) put_back_on_screen(*tree, anchor, anchor_top);
    show_list_labels(*this);
}

void DJApp::_refresh_tree() {
    if (!tree_model) return;
    tree_model->refresh(list_filter(*this));
    if (tree && tree->selectionModel()) tree->selectionModel()->clear();
    show_list_labels(*this);
    _preflight_note_change();
}

void DJApp::_append_tree_rows(size_t first_new_idx) {
    if (!tree_model) return;
    tree_model->append_entries(first_new_idx, list_filter(*this));
    show_list_labels(*this);
}

void DJApp::_refresh_row_marks() {
    if (!tree_model) return;
    // Runs every tick: only the two inputs of the mark are compared before anything is built.
    const ListFilter &shown = tree_model->filter();
    if (shown.current_idx == current_idx && shown.engine_active == (engine && engine->is_active())) return;
    tree_model->refilter(list_filter(*this));
    show_list_labels(*this);
}

int DJApp::_selected_idx() const {
    if (!tree || !tree_model || !tree->selectionModel()) return -1;
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int idx = tree_model->entry_index(rows.first().row());
    return idx >= 0 && idx < int(playlist.size()) ? idx : -1;
}

void DJApp::_on_tree_select() {
    const int idx = _selected_idx();
    if (idx < 0) return;
    const TrackEntry &t = *playlist[size_t(idx)];
    if (t.is_folder()) return;
    if (lbl_track) lbl_track->setText(shown_text(t.name()));
    if (lbl_artist_np) lbl_artist_np->setText(shown_text(t.artist()));
    if (lbl_cat_np) lbl_cat_np->setText(shown_text(t.category()));
    const QString bpm = t.bpm();
    if (lbl_bpm_np) lbl_bpm_np->setText(bpm.isEmpty() ? QString() : QStringLiteral("♩ ") + bpm + QStringLiteral(" BPM"));
    if (lbl_notes) lbl_notes->setText(head_chars(t.notes(), 100));
    if (on_track_selected) on_track_selected(idx);
}

// Both enter a folder row; a file row is handed to the transport to be played or only
// loaded, which makes it current only when it takes it (a lock or a missing file refuses).
static void activate_selected(DJApp &app, bool play) {
    const int idx = app._selected_idx();
    if (idx < 0) return;
    const TrackPtr t = app.playlist[size_t(idx)];
    if (t->is_folder()) {
        if (!app._release_setlist()) return;
        app.current_folder = t->path();
        app._load_folder(t->path());
        return;
    }
    const auto &hook = play ? app.on_play_row : app.on_load_row;
    if (hook) hook(idx);
}

void DJApp::_on_tree_double() { activate_selected(*this, true); }

void DJApp::_on_tree_enter() { activate_selected(*this, false); }

void DJApp::_on_tree_rclick(const QPoint &global_pos) {
    const int idx = _selected_idx();
    if (idx < 0) return;
    const TrackPtr entry = playlist[size_t(idx)];
    if (entry->is_folder()) return;

    if (_tree_menu) _tree_menu->close();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(FS());
    menu->setStyleSheet(QStringLiteral("QMenu{background-color:%1;color:%2;border:none;}"
                                       "QMenu::item{padding:4px 16px;}"
                                       "QMenu::item:selected{background-color:%3;color:#fff;}"
                                       "QMenu::separator{height:1px;background:%4;}")
                            .arg(C("BG3"), C("TEXT"), C("ACCENT"), C("BORDER")));
    // The index is the one of the row at opening; an action finds its entry there or does nothing.
    const auto act = [this, menu, idx, entry](const QString &label, auto fn) {
        connect(menu->addAction(label), &QAction::triggered, this, [this, idx, entry, fn] {
            if (idx < int(playlist.size()) && playlist[size_t(idx)] == entry) fn(idx);
        });
    };
    act(T("context_play"), [this](int i) {
        if (on_play_row) on_play_row(i);
    });
    act(T("context_load"), [this](int i) {
        if (on_load_row) on_load_row(i);
    });
    menu->addSeparator();
    act(T("context_notes"), [this](int i) {
        if (on_edit_notes) on_edit_notes(i);
    });
    act(QStringLiteral("🕺  Assigner danseur/groupe"), [this](int i) {
        if (on_set_dancer) on_set_dancer(i);
    });
    menu->addSeparator();
    act(T("context_up"), [this](int i) { _move_track(i, -1); });
    act(T("context_down"), [this](int i) { _move_track(i, +1); });
    menu->addSeparator();
    act(T("context_open_folder"), [this](int i) { _open_in_explorer(playlist[size_t(i)]->path()); });
    act(T("context_remove"), [this](int i) { _remove_track(i); });
    menu->addSeparator();
    connect(menu->addAction(T("context_preflight")), &QAction::triggered, this, [this] { _open_preflight(); });
    _tree_menu = menu;
    menu->popup(global_pos);
}

void DJApp::_open_in_explorer(const QString &path) {
    const QString folder = QFileInfo(path).path();
    // Run directly, never through a shell; a failing file manager is ignored.
#if defined(Q_OS_WIN)
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("open"), {folder});
#else
    // An argument reaches the program as UTF-8, which cannot carry a name's stray bytes;
    // such a folder is named by its file URL, which keeps them percent-encoded.
    const QString arg = display_name(folder) == folder ? folder : path_to_url(folder).toString(QUrl::FullyEncoded);
    QProcess::startDetached(QStringLiteral("xdg-open"), {arg});
#endif
}

}  // namespace dj
