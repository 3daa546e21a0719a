#pragma once
// The session history window. It shows the history as it was when the window opened,
// newest first, and its export writes the live history: records logged after the window
// opened are in the file, and after a session reset the file is empty.
#include "library/history.h"

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace dj {

class HistoryWindow final : public QWidget {
    Q_OBJECT
public:
    struct Column {
        const char *id;
        const char *heading_key;  // a message key, or the fixed heading when `fixed`
        bool fixed;
        int width;
        Qt::Alignment align;
    };
    static const std::array<Column, 6> COLUMNS;

    // `history` is the main window's own list, which outlives this window (its child).
    HistoryWindow(QWidget *parent, const History &history);

    // Asks for a file in the logs folder and writes the history CSV there.
    void _export();

    QTreeWidget *table = nullptr;
    QPushButton *btn_export = nullptr;
    QLabel *lbl_total = nullptr;

private:
    const History &history_;
};

}  // namespace dj
