#pragma once
// The window of the pre-event check: one row per problem, in playlist order, the
// progress while the check runs and the totals once it is over. It owns the running
// check, so closing the window cancels it. It knows nothing of the main window: a
// double click hands the row's problem to `on_activate`.
#include "library/preflight.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace dj {

class PreflightWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PreflightWindow(QWidget *parent);
    ~PreflightWindow() override;

    // Drops the rows of an earlier run and starts `check`, which the window now owns.
    void run(std::unique_ptr<PreflightCheck> check);
    PreflightCheck *check() const { return check_; }
    // Shows or hides the note that the playlist has changed since the check started.
    void set_playlist_changed(bool changed);
    bool playlist_changed() const { return changed_; }

    std::function<void(const PreflightProblem &)> on_activate;

    QTreeWidget *table = nullptr;
    QLabel *lbl_progress = nullptr;
    QLabel *lbl_total = nullptr;
    QLabel *lbl_changed = nullptr;

private:
    void _add_rows(int position, const std::vector<PreflightProblem> &problems);
    void _show_footer();

    PreflightCheck *check_ = nullptr;  // a child of this window
    std::vector<int> row_positions_;    // the check's item position of each row, ascending
    std::vector<PreflightProblem> row_problems_;
    bool changed_ = false;
};

}  // namespace dj
