/*
 * Lists the problems a running check finds, in playlist order, while the check is still working.
 * run() replaces any earlier check, empties the table and starts the new one; each item_checked
 * signal then adds rows and refreshes the footer, and finished refreshes it once more. Two vectors
 * run parallel to the table's rows: row_positions_ gives the place to insert at, and row_problems_
 * gives the problem to hand to on_activate on a double click. All three must change together.
 */
#include "ui/preflight_window.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "ui/style_sheets.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

PreflightWindow::PreflightWindow(QWidget *parent) : QWidget(parent) {
    const ui::ListWindowFrame f = ui::list_window_frame(this, QStringLiteral("preflight"), T("preflight_title"), 760, 3);
    QVBoxLayout *col = f.col;
    lbl_progress = ui::label(f.head, QString(), FS(), C("TEXT2"), C("BG2"), ui::Live);
    f.head_row->addWidget(lbl_progress, 0, Qt::AlignVCenter);
    table = f.table;
    // Rows come in out of order, so the view alternates the backgrounds, not the rows.
    table->setAlternatingRowColors(true);
    table->setStyleSheet(ui::tree_style() +
                         QStringLiteral("QTreeView{background-color:%1;alternate-background-color:%2;}")
                             .arg(C("BG3"), C("BG4")));
    // The track list's own headings, the same in every language, then the problem.
    table->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Titre"), T("preflight_problem")});
    table->header()->setStretchLastSection(true);
    table->setColumnWidth(0, 50);
    table->setColumnWidth(1, 260);
    table->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    // The table row doubles as the index into row_problems_, which holds only while rows are
    // neither sorted nor moved by the view. An item that is not top-level gives -1 and is ignored,
    // as is a click with no on_activate set.
    connect(table, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const int row = table->indexOfTopLevelItem(item);
        if (row >= 0 && row < int(row_problems_.size()) && on_activate) on_activate(row_problems_[size_t(row)]);
    });

    auto *foot = ui::region(this, "preflightFoot", C("BG2"));
    auto *foot_col = new QVBoxLayout(foot);
    foot_col->setContentsMargins(14, 4, 14, 4);
    foot_col->setSpacing(2);
    lbl_total = ui::label(foot, QString(), FS(), C("TEXT3"), C("BG2"), ui::Live);
    lbl_changed = ui::label(foot, T("preflight_changed"), FS(), C("ORANGE"), C("BG2"));
    lbl_changed->setVisible(false);
    foot_col->addWidget(lbl_total);
    foot_col->addWidget(lbl_changed);
    col->addWidget(foot);

    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

PreflightWindow::~PreflightWindow() {
    // Cancelled and waited for before the rows it would post to go.
    delete check_;
    // The check is also a Qt child of this window; deleting it removed it from the child list, so
    // the base destructor does not delete it again.
    check_ = nullptr;
}

void PreflightWindow::run(std::unique_ptr<PreflightCheck> check) {
    // The earlier check goes first, taking its connections with it, so it cannot emit into the
    // table being cleared below. The new one must not be null; the window takes ownership of it.
    delete check_;
    check_ = check.release();
    check_->setParent(this);
    table->clear();
    row_positions_.clear();
    row_problems_.clear();
    set_playlist_changed(false);
    // Connected before start(), so that no early result is missed.
    connect(check_, &PreflightCheck::item_checked, this,
            [this](int position, const std::vector<PreflightProblem> &problems) {
                _add_rows(position, problems);
                _show_footer();
            });
    connect(check_, &PreflightCheck::finished, this, [this] { _show_footer(); });
    _show_footer();
    check_->start();
}

void PreflightWindow::set_playlist_changed(bool changed) {
    changed_ = changed;
    lbl_changed->setVisible(changed);
}

// Results arrive in any order; rows stay in playlist order.
void PreflightWindow::_add_rows(int position, const std::vector<PreflightProblem> &problems) {
    if (problems.empty()) return;
    // Finds the first row of a later position. With row_positions_ {2, 5, 5}, two problems at
    // position 3 give row 1 and leave {2, 3, 3, 5, 5}. The row number is taken before the insert,
    // which invalidates the iterator.
    const auto at = std::upper_bound(row_positions_.begin(), row_positions_.end(), position);
    int row = int(at - row_positions_.begin());
    row_positions_.insert(at, problems.size(), position);
    row_problems_.insert(row_problems_.begin() + row, problems.begin(), problems.end());
    const QBrush text(CC("TEXT"));
    for (const PreflightProblem &p : problems) {
        auto *item = new QTreeWidgetItem({QString::number(p.number), p.title, p.text});
        item->setTextAlignment(0, Qt::AlignCenter);
        for (int c = 0; c < 3; ++c) item->setForeground(c, text);
        // Advancing row keeps the problems of one track in the order they were given, matching
        // row_problems_.
        table->insertTopLevelItem(row++, item);
    }
}

void PreflightWindow::_show_footer() {
    if (!check_) return;
    lbl_progress->setText(QStringLiteral("%1 / %2").arg(check_->checked()).arg(check_->total()));
    const int problems = int(row_problems_.size());
    // An empty list means no problems only once the check is done; until then the line stays
    // blank. The first number in the totals counts rows, so a track with two problems adds two to
    // it.
    if (problems == 0)
        lbl_total->setText(check_->done() ? T("preflight_none") : QString());
    else
        lbl_total->setText(T("preflight_totals").arg(problems).arg(check_->tracks_with_problems()));
}

}  // namespace dj
