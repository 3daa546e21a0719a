#pragma once
// The main window's sizes and the rule that fits it to a screen: a pure function of the
// screen's free area, so it is tested without a screen.
#include <QMargins>
#include <QSize>

namespace dj {

// The main window's usual and smallest sizes.
inline constexpr QSize MAIN_WINDOW_SIZE{1300, 820};
inline constexpr QSize MAIN_WINDOW_MIN_SIZE{1020, 680};
// The size the main window opens at on a screen whose free area is `available`, its
// decorations adding `frame` around it: the usual size where that fits, otherwise the
// largest size that does, never below the smallest.
QSize initial_window_size(QSize available, QMargins frame = {});

}  // namespace dj
