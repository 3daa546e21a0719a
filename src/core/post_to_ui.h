#pragma once
// The one-way post from a worker thread to the user-interface thread. It lives here, at the
// bottom, so the workers of every folder can hand their results up without knowing the
// window that takes them.
#include <QPointer>
#include <QObject>

#include <functional>

namespace dj {

// Runs fn on the user-interface thread as soon as its event loop gets to it. Safe from
// any thread; take `ctx` on the UI thread and nothing runs when it is gone by then.
void post_to_ui(QPointer<QObject> ctx, std::function<void()> fn);

}  // namespace dj
