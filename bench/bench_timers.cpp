// The event countdown and the sleep timer inside the tick: what their two steps cost when
// the labels change (a new second every call, the case once a second) and when they do
// not (the other nine ticks of a second), and a whole tick with both running.
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"

#include "app/dj_app.h"
#include "core/config.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

using namespace dj;

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());

    Config cfg = DEFAULT_CFG;
    cfg["language"] = "en";
    cfg["event_duration"] = 600;
    cfg["sleep_timer_min"] = 180;
    save_config(cfg);

    DJApp app;
    app.show();
    QApplication::processEvents();
    auto now = std::make_shared<double>(1000.0);
    app._now = [now] { return *now; };
    app._init_sleep_timer();
    app._toggle_event_timer();

    bench::measure("countdown + sleep steps, labels change", 5000, [&] {
        *now += 1.0;
        app._tick_event_countdown();
        app._tick_sleep();
    });
    bench::measure("countdown + sleep steps, labels unchanged", 5000, [&] {
        app._tick_event_countdown();
        app._tick_sleep();
    });
    bench::measure("whole tick, both timers running, idle engine", 2000, [&] {
        *now += 0.1;
        app._tick();
    });
    return 0;
}
