/*
 * Fits the main window's opening size to a screen, width and height each on their own.
 */
#include "ui/window_size.h"

#include <algorithm>

namespace dj {

QSize initial_window_size(QSize available, QMargins frame) {
    if (!available.isValid() || available.isEmpty()) return MAIN_WINDOW_SIZE;
    const int w = available.width() - frame.left() - frame.right();
    const int h = available.height() - frame.top() - frame.bottom();
    // Without a frame, 1280 by 720 is kept, while 900 by 600 becomes 1020 by 680.
    return {std::clamp(w, MAIN_WINDOW_MIN_SIZE.width(), MAIN_WINDOW_SIZE.width()),
            std::clamp(h, MAIN_WINDOW_MIN_SIZE.height(), MAIN_WINDOW_SIZE.height())};
}

}  // namespace dj
