// The header's lasting warnings: the board keeps them, warn_box shows them.
#include "app/dj_app.h"

#include "core/theme.h"
#include "ui/widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace dj {

namespace {

// The header has room for this many warnings beside the timer and the buttons at 1366 px;
// the rest are counted in a "+N" badge whose tooltip lists them.
constexpr int WARNINGS_SHOWN = 2;
constexpr int WARNING_MAX_WIDTH = 300;

}  // namespace

void DJApp::_set_warning(const QString &key, WarningLevel level, const QString &text, const QString &reason) {
    if (_warning_board.set(Warning{key, level, text, reason})) _show_warnings();
}

void DJApp::_clear_warning(const QString &key) {
    if (_warning_board.clear(key)) _show_warnings();
}

bool DJApp::_has_warning(const QString &key) const { return _warning_board.has(key); }

std::vector<Warning> DJApp::_warnings() const { return _warning_board.shown(); }

void DJApp::_show_warnings() {
    if (!warn_box) return;
    auto *row = qobject_cast<QHBoxLayout *>(warn_box->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<Warning> all = _warning_board.shown();
    const QFont font = FSMALL();
    const QFontMetrics fm(font);
    int n = 0;
    for (const Warning &w : all) {
        if (n == WARNINGS_SHOWN) break;
        ++n;
        QLabel *l = ui::label(warn_box, fm.elidedText(w.text, Qt::ElideRight, WARNING_MAX_WIDTH), font,
                              C(warning_color_role(w.level)), C("BG2"), ui::Live);
        l->setObjectName(QStringLiteral("warning:") + w.key);
        l->setAccessibleName(w.text);
        l->setAccessibleDescription(w.reason);
        // The tooltip carries the whole text too when the label had to cut it.
        l->setToolTip(w.reason.isEmpty() ? w.text : w.text + QStringLiteral("\n") + w.reason);
        row->addWidget(l);
    }
    if (all.size() > size_t(WARNINGS_SHOWN)) {
        QStringList rest;
        for (size_t i = WARNINGS_SHOWN; i < all.size(); ++i)
            rest << (all[i].reason.isEmpty() ? all[i].text : all[i].text + QStringLiteral(" — ") + all[i].reason);
        const QString more = QStringLiteral("+%1").arg(all.size() - WARNINGS_SHOWN);
        QLabel *l = ui::label(warn_box, more, font, C(warning_color_role(all[WARNINGS_SHOWN].level)), C("BG2"),
                              ui::Live);
        l->setObjectName(QStringLiteral("warnings:more"));
        l->setAccessibleName(rest.join(QStringLiteral("; ")));
        l->setToolTip(rest.join(QStringLiteral("\n")));
        row->addWidget(l);
    }
    warn_box->setVisible(!all.empty());
}

}  // namespace dj
