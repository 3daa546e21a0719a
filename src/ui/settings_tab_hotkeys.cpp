// The settings window's Shortcuts tab: one key field for each of the player's shortcuts.
// Apart so that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/hotkeys.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- Shortcuts ----

void SettingsWindow::build_hotkeys_tab() {
    QWidget *page = _tab(tabs, "param_hotkeys");
    _section(page, QStringLiteral("TOUCHES CLAVIER"));
    hotkey_style_ = QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %1;"
                                   "selection-background-color:%3;selection-color:#fff;}"
                                   "QLineEdit:focus{border:1px solid %3;}")
                        .arg(C("BG4"), C("ACCENT2"), C("ACCENT"));
    // A refused name keeps its red outline, focused or not, until it is edited.
    hotkey_refused_style_ = QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %3;"
                                           "selection-background-color:%4;selection-color:#fff;}")
                                .arg(C("BG4"), C("ACCENT2"), C("RED"), C("ACCENT"));
    for (size_t i = 0; i < HOTKEY_ROWS.size(); ++i) {
        const HotkeyRow &r = HOTKEY_ROWS[i];
        auto *h = row(page, 10, 2, 10, 2);
        h->addSpacing(8);
        h->addWidget(row_label(page, hotkey_row_label(i), 24));
        auto *e = new KeyCaptureField(setting_text(work_, r.key, QString::fromLatin1(r.fallback)), page);
        e->setFont(FM());
        e->setFrame(false);
        e->setFixedWidth(chars_wide(FM(), 14) + 8);
        e->setStyleSheet(hotkey_style_);
        connect(e, &QLineEdit::textChanged, e, [this, e] {
            if (!e->property("refused").toBool()) return;
            e->setProperty("refused", false);
            e->setStyleSheet(hotkey_style_);
        });
        h->addWidget(e);
        h->addStretch(1);
        e_hotkeys.emplace_back(r.key, e);
    }
    lay(page)->addStretch(1);
}

}  // namespace dj
