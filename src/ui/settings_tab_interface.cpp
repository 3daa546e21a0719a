// The settings window's Interface tab: the theme and the default music folder. Apart so
// that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/themed_button.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- Interface ----

void SettingsWindow::build_ui_tab() {
    QWidget *page = _tab(tabs, "param_ui");
    _section(page, T("theme"));
    // Only the type is checked here. A missing or non-text theme starts from dark_purple, the same
    // default _apply_settings() uses.
    theme_ = setting_text(work_, "theme", QStringLiteral("dark_purple"));
    const std::pair<const char *, const char *> themes[] = {
        {"dark_purple", "🟣  Violet sombre"}, {"dark_blue", "🔵  Bleu sombre"}, {"dark_green", "🟢  Vert sombre"},
        {"dark_red", "🔴  Rouge sombre"},     {"dark_gold", "🟡  Or sombre"},   {"neon", "💚  Néon"},
        {"light", "⬜  Clair"},
    };
    // A separate group makes the themes exclude one another. It belongs to the window rather than
    // the page.
    auto *group = new QButtonGroup(this);
    for (const auto &[value, text] : themes)
        rb_themes.emplace_back(QString::fromLatin1(value), radio(lay(page), group, QString::fromUtf8(text), theme_,
                                                                 QString::fromLatin1(value), 2, FS(), 20));
    _note(page, T("theme_warn"));
    _section(page, T("default_folder"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        // The field starts from the window's working copy of the settings.
        e_folder = text_field(page, cfg_path(work_, "last_folder"), 38, FS());
        h->addWidget(e_folder);
        h->addSpacing(4);
        // The handler reads e_folder when clicked, so the field created just above must stay in
        // place as long as this button does.
        btn_folder = make_btn(page, QStringLiteral("…"), [this] { _choose_folder(); }, C("BG4"), C("TEXT2"), 6, 2,
                              FSMALL());
        h->addWidget(btn_folder);
        h->addStretch(1);
    }
    lay(page)->addStretch(1);
}

void SettingsWindow::_choose_folder() {
    // The dialog is handed whatever the field holds now, including a path typed by hand and not
    // yet saved.
    const QString picked = dialogs().choose_folder(this, T("default_folder"), e_folder->text());
    // An empty result means nothing was picked, and the existing path stays. A chosen folder goes
    // into the field only; the settings themselves are not touched here.
    if (!picked.isEmpty()) e_folder->setText(picked);
}

}  // namespace dj
