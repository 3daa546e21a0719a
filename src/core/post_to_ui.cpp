/*
 * Queues the callable on the application object, whose thread runs it later, provided ctx is still
 * alive then.
 */
#include "core/post_to_ui.h"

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
