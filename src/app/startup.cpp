// The program's start-up, before and around the main window.
#include "app/startup.h"

#include "app/dj_app.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "playback/single_instance.h"
#include "ui/dialogs.h"
#include "ui/lang_picker.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace dj {

namespace {

// The record as the file holds it, for a start that must not change anything: load_config
// would remove a save's leftover, which belongs to the running player.
Config read_config_untouched() {
    QFile f(config_path());
    return f.open(QIODevice::ReadOnly) ? parse_config(f.readAll()) : DEFAULT_CFG;
}

// Exit status of a start whose running player did not answer.
constexpr int STATUS_NOT_ANSWERING = 1;

}  // namespace

std::optional<int> hand_over_to_running_player(SingleInstance &guard) {
    switch (guard.claim()) {
    case SingleInstance::Outcome::first:
        return std::nullopt;
    case SingleInstance::Outcome::raised:
        return 0;
    case SingleInstance::Outcome::not_answering:
        break;
    }
    const Config cfg = read_config_untouched();
    const QString lang = cfg_str(cfg, "language");
    set_lang(is_known_lang(lang) ? lang : QStringLiteral("fr"));
    apply_theme(cfg_str(cfg, "theme"));
    dialogs().warning(nullptr, T("already_running_title"), T("already_running_msg"));
    return STATUS_NOT_ANSWERING;
}

void bring_to_front(QWidget *window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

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
    SingleInstance guard;
    if (const std::optional<int> status = hand_over_to_running_player(guard)) return *status;
    // Another start asks for the player: the main window comes forward, and a question it
    // asks above it; before the window exists, the language picker.
    QPointer<DJApp> win;
    QObject::connect(&guard, &SingleInstance::raise_requested, [&win] {
        std::printf("[Start] another start asked for the player: brought to the front\n");
        std::fflush(stdout);
        if (win) bring_to_front(win);
        else
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible()) bring_to_front(w);
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != win) bring_to_front(modal);
    });
    prepare_startup([] {
        LangPickerWindow picker;
        return picker.run();
    });
    win = new DJApp();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    // Up: a start from now on gets its answer at once.
    QTimer::singleShot(0, &guard, &SingleInstance::ready);
    return app.exec();
}

}  // namespace dj
