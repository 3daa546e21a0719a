#pragma once
// Work that the first picture of a window need not wait for: it runs once that picture has
// gone out (the window's first paint, then the event loop's next turn). A window that is
// not shown when the event loop first turns has no first frame to wait for, and one that
// is shown but not painted within FIRST_FRAME_WAIT_MS (minimised, on no screen) waits no
// longer: the work then runs at once. Runs at most once, and never after the window is gone.
#include <QObject>

#include <functional>

class QWidget;

namespace dj {

inline constexpr int FIRST_FRAME_WAIT_MS = 1000;

void after_first_frame(QWidget *window, std::function<void()> work);

}  // namespace dj
