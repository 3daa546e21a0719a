/*
 * Brings the program up: the Qt application object first, then the record with its language and
 * theme, then the main window and the event loop. The language picker runs inside the preparation
 * step, ahead of the main window, so the language is settled before that window is built. The code
 * also words the warning about missing components, from a platform and a set of flags passed in
 * rather than from the system it runs on.
 */
#include "core/startup.h"

#include "core/i18n.h"
#include "core/lang_picker.h"
#include "core/theme.h"
#include "ui/dj_app.h"

#include <QApplication>
#include <QStringList>

namespace dj {

DepsPlatform build_platform() {
#if defined(Q_OS_WIN)
    return DepsPlatform::windows;
#elif defined(Q_OS_MACOS)
    return DepsPlatform::macos;
#else
    return DepsPlatform::debian;
#endif
}

QString deps_warning_text(DepsPlatform platform, const Components &present) {
    QStringList packages, shipped;  // in the order audio output, tag reader, image decoder
    switch (platform) {
    case DepsPlatform::debian:
        if (!present.audio) packages << QStringLiteral("libsdl2-2.0-0") << QStringLiteral("libsdl2-mixer-2.0-0");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader");
        if (!present.images) packages << QStringLiteral("libqt6gui6");
        break;
    case DepsPlatform::macos:
        if (!present.audio) packages << QStringLiteral("sdl2") << QStringLiteral("sdl2_mixer");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader");
        if (!present.images) packages << QStringLiteral("qt@6");
        break;
    case DepsPlatform::windows:
        // The libraries are installed with the player, beside it.
        if (!present.audio) shipped << QStringLiteral("SDL2.dll") << QStringLiteral("SDL2_mixer.dll");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader.exe");
        if (!present.images) shipped << QStringLiteral("Qt6Gui.dll");
        break;
    }
    QString text;
    // The Windows case fills only `shipped`, so two routes are enough here.
    if (!packages.isEmpty())
        text = deps_msg_for(platform == DepsPlatform::macos ? InstallRoute::brew : InstallRoute::apt) +
               packages.join(QLatin1Char(' '));
    if (!shipped.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += deps_msg_for(InstallRoute::reinstall) + shipped.join(QLatin1Char(' '));
    }
    return text;
}

Config prepare_startup(const std::function<std::optional<QString>()> &ask) {
    Config cfg = load_config();
    const auto it = cfg.find("language");
    // A missing key, null and "" count as not chosen; a value of another type, such as a number,
    // counts as chosen and does not open the picker.
    const bool chosen = it != cfg.end() && !(it->is_string() && it->get<std::string>().empty()) && !it->is_null();
    if (!chosen) {
        std::optional<QString> lang = ask ? ask() : std::nullopt;
        // No answer, or no `ask` at all, is stored as "fr" just like a real choice.
        cfg["language"] = lang.value_or(QStringLiteral("fr")).toStdString();
        save_config(cfg);
    }
    set_lang(cfg_str(cfg, "language"));
    apply_theme(cfg_str(cfg, "theme"));
    return cfg;
}

int run_program(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DJ Tavrel"));
    // Ties the window to the installed dj-tavrel.desktop, for its icon in the task bar.
    QGuiApplication::setDesktopFileName(QStringLiteral("dj-tavrel"));
    prepare_startup([] {
        LangPickerWindow picker;
        return picker.run();
    });
    // On the heap, because WA_DeleteOnClose makes Qt delete the window when it closes.
    auto *win = new DJApp();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    return app.exec();
}

}  // namespace dj
