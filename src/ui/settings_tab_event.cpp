// The settings window's Event tab: the event's name and length, the language and the
// automatic log. Apart so that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- Event ----

void SettingsWindow::build_event_tab() {
    QWidget *page = _tab(tabs, "param_event");
    _section(page, QStringLiteral("INFORMATIONS"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("event_name"), 26));
        // A missing name, or one stored as something other than text, starts the field empty.
        e_event_name = text_field(page, setting_text(work_, "event_name", QString()), 28, FM());
        h->addWidget(e_event_name);
        h->addStretch(1);
    }
    _section(page, QStringLiteral("TIMER"));
    sp_event_dur = spin_row(page, T("event_dur"), 26, 10, 600, "event_duration", 180, 6, 3);
    _section(page, QStringLiteral("LANGUE / LANGUAGE / SPRACHE"));
    // Read before the loop, since each radio button is handed the current choice along with its
    // own code.
    language_ = setting_text(work_, "language", QStringLiteral("fr"));
    // The codes are plain ASCII and are what gets compared and stored. The captions hold flags and
    // accents, so they must go through fromUtf8; fromLatin1 would garble them.
    const std::pair<const char *, const char *> langs[] = {
        {"fr", "🇫🇷  Français"}, {"en", "🇬🇧  English"}, {"de", "🇩🇪  Deutsch"}};
    // A button group is exclusive by default, so choosing one language clears the others. The
    // window owns it.
    auto *group = new QButtonGroup(this);
    for (const auto &[code, text] : langs)
        rb_lang.emplace_back(QString::fromLatin1(code), radio(lay(page), group, QString::fromUtf8(text), language_,
                                                              QString::fromLatin1(code), 2, FS(), 20));
    _note(page, QStringLiteral("⚠ La langue s'applique au prochain démarrage / Language applies on next launch."));
    _section(page, QStringLiteral("LOGGING"));
    // Logging counts as on unless the config holds a real boolean false: a missing key or the text
    // "false" both leave the box ticked.
    chk_auto_log = _chk(page, T("auto_log"), setting_bool(work_, "auto_log", true));
    lay(page)->addStretch(1);
}

}  // namespace dj
