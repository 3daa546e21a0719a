// The pre-event check from the main window: its shortcut, opening its window over the
// playlist in hand, the way back from a problem to its row, and the note that the
// playlist has changed since the check started.
#include "app/dj_app.h"
#include "library/preflight.h"
#include "ui/preflight_window.h"
#include "ui/track_list_model.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeView>

namespace dj {

void DJApp::_connect_preflight() {
    if (_preflight_connected) return;
    _preflight_connected = true;
    auto *sc = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")), this);
    sc->setContext(Qt::WindowShortcut);
    connect(sc, &QShortcut::activated, this, [this] { _open_preflight(); });
}

PreflightWindow *DJApp::_open_preflight() {
    // The fade every track ends with, as the tick and the fade would run it now.
    FadeTiming fade{fade_target, fade_dur_value()};
    ProbeSettings settings;
    if (_meta_pool) settings.tags = _meta_pool->settings;
    auto check = std::make_unique<PreflightCheck>(playlist, fade, settings);
    PreflightWindow *win = _preflight_win;
    const bool fresh = !win;
    if (fresh) {
        win = new PreflightWindow(this);
        win->on_activate = [this](const PreflightProblem &p) { _preflight_select(p); };
        _preflight_win = win;
    }
    win->run(std::move(check));
    if (fresh) {
        ui::show_over_parent(win);
    } else {
        win->show();
        win->raise();
        win->activateWindow();
    }
    return win;
}

void DJApp::_preflight_select(const PreflightProblem &problem) {
    int idx = -1;
    for (size_t i = 0; i < playlist.size() && idx < 0; ++i)
        if (playlist[i] == problem.entry) idx = int(i);
    for (size_t i = 0; i < playlist.size() && idx < 0; ++i)
        if (playlist[i]->is_file() && playlist[i]->path() == problem.path) idx = int(i);
    if (idx < 0 || !tree || !tree_model) return;
    if (tree_model->row_of(idx) < 0) {
        // Hidden by the search or the category filter: the DJ asked to see this row.
        if (_search_var) _search_var->clear();
        if (_cat_filter) _cat_filter->setCurrentIndex(-1);
        _refresh_tree();
    }
    const int row = tree_model->row_of(idx);
    if (row < 0) return;
    const QModelIndex at = tree_model->index(row, 0);
    tree->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(at, QAbstractItemView::PositionAtCenter);
}

void DJApp::_preflight_note_change() {
    if (!_preflight_win || !_preflight_win->check()) return;
    _preflight_win->set_playlist_changed(playlist_stamp(playlist) != _preflight_win->check()->stamp());
}

}  // namespace dj
