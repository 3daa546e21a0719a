// The waveform analyser hands its results to the UI thread through this call, which the
// player defines with its controller. The fuzz build leaves the controller out; the parsers
// under test never post, but the analyser's code must still link.
#include "ui/dj_app.h"

#include <QCoreApplication>

namespace dj {

void post_to_ui(QPointer<QObject> ctx, std::function<void()> fn) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [ctx, fn = std::move(fn)] {
            if (ctx) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace dj
