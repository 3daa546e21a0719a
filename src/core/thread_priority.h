#pragma once
// Background threads give way to the window's thread (its 100 ms tick) and to the audio.
// Under Linux's normal scheduler threads differ only by their own nice value, so QThread's
// priorities do nothing there; elsewhere this does nothing.

namespace dj {

// Sets the calling thread's nice value (0 normal, 19 the lowest) on Linux.
void lower_this_thread(int nice);

}  // namespace dj
