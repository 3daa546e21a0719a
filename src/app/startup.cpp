// The program's start-up, before and around the main window.
#include "app/startup.h"

#include "app/dj_app.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/lang_picker.h"

#include <QApplication>
#include <QStringList>

namespace dj {

Config prepare_startup(const std::function<std::optional<QString>()> &ask) {
    Config cfg = load_config();
    const auto it = cfg.find("language");
    const bool chosen = it != cfg.end() && !(it->is_string() && it->get<std::string>().empty()) && !it->is_null();
    if (!chosen) {
        std::optional<QString> lang = ask ? ask() : std::nullopt;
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
    auto *win = new DJApp();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    return app.exec();
}

}  // namespace dj
