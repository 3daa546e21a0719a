/*
 * Lists the history in a table with a total below it and exports it as CSV. The constructor builds
 * the frame, then the headings and rows, with COLUMNS setting heading, width and alignment; the
 * export button runs _export. The export writes from history_ itself and not from the table's
 * cells.
 */
#include "ui/history_window.h"

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/csv.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dj {

// The order must match the fields of each row from history_rows, which are placed by position. The
// flag marks a heading shown as written; the others are keys looked up by T.
const std::array<HistoryWindow::Column, 6> HistoryWindow::COLUMNS = {{
    {"heure", "hist_time", false, 75, Qt::AlignCenter},
    {"piste", "hist_track", false, 210, Qt::AlignLeft | Qt::AlignVCenter},
    {"art", "Artiste", true, 140, Qt::AlignLeft | Qt::AlignVCenter},
    {"cat", "hist_cat", false, 110, Qt::AlignCenter},
    {"dur", "hist_dur", false, 75, Qt::AlignCenter},
    {"fade", "hist_fade", false, 50, Qt::AlignCenter},
}};

HistoryWindow::HistoryWindow(QWidget *parent, const History &history) : QWidget(parent), history_(history) {
    const ui::ListWindowFrame f =
        ui::list_window_frame(this, QStringLiteral("history"), T("history_title"), 720, int(COLUMNS.size()));
    QVBoxLayout *col = f.col;
    btn_export = make_btn(f.head, T("history_export"), [this] { _export(); }, C("ACCENT"), QStringLiteral("#fff"), 12, 7, FS());
    f.head_row->addWidget(btn_export, 0, Qt::AlignVCenter);
    table = f.table;
    QStringList headings;
    for (const Column &c : COLUMNS) headings << (c.fixed ? QString::fromUtf8(c.heading_key) : T(c.heading_key));
    table->setHeaderLabels(headings);
    // Otherwise the last column would stretch over leftover width and ignore its 50.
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
            // Rows count from 1 here: r = 0 is the first, odd row.
            item->setBackground(c, r % 2 == 0 ? odd : even);
            item->setForeground(c, text);
        }
        items.append(item);
    }
    // The items have no parent until this call, which adds them in one go and gives the table
    // ownership.
    table->addTopLevelItems(items);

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
    // Cancelled: nothing is written and no message appears.
    if (path.isEmpty()) return;
    path = with_default_suffix(path, QStringLiteral(".csv"));
    // A set result is the error text: it is shown and the success message is skipped.
    if (const auto err = write_file_atomically(path, history_csv(history_))) {
        dialogs().error(this, T("error"), *err);
        return;
    }
    dialogs().info(this, QStringLiteral("OK"), T("export_ok") + display_name(path));
}

}  // namespace dj
