// Figures for the settings window: from a click on the ⚙ button to the first paint of the
// window, with the real device lister running on its worker (target: under 150 ms).
#include "bench_support.h"
#include "app/dj_app.h"
#include "core/theme.h"
#include "support/scripted_dialogs.h"
#include "ui/settings_window.h"
#include "ui/themed_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

// Notes the first paint of the window it watches.
class FirstPaint final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    test::install_scripted_dialogs();
    bench::save_window_bench_config();
    DJApp app;
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) std::printf("window not exposed\n");

    const int runs = 40;
    std::vector<double> ms;
    for (int i = 0; i < runs + 3; ++i) {
        FirstPaint watch;
        QElapsedTimer t;
        t.start();
        app.btn_settings->click();
        SettingsWindow *w = app._settings_win;
        if (!w) {
            std::printf("no settings window\n");
            return 1;
        }
        w->installEventFilter(&watch);
        while (!watch.painted && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double took = double(t.nsecsElapsed()) / 1e6;
        if (i >= 3) ms.push_back(took);  // the first openings warm the fonts and styles
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    double mean = 0.0;
    for (double m : ms) mean += m;
    mean /= double(ms.size());
    std::printf("%-46s mean %7.2f ms   median %7.2f ms   max %7.2f ms   (%d runs)\n",
                "click on the settings button -> first paint", mean, ms[ms.size() / 2], ms.back(), runs);
    return 0;
}
