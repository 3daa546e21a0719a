// Suspends the X server's screensaver with XScreenSaverSuspend (libXss).
#include "playback/sleep_inhibitor_x11.h"

#ifdef DJ_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>
#endif

namespace dj {

#ifdef DJ_HAVE_XSS

namespace {

// Xlib ends the process when a connection breaks; a display that went away must not take
// the player with it, so this connection's breakage only leaves it dead.
void keep_running(Display *, void *) {}

// True when the server has hung up on this connection: any call on it would then fail.
bool hung_up(Display *d) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

}  // namespace

std::unique_ptr<XSaverSuspension> XSaverSuspension::start(const QByteArray &display_name) {
    if (display_name.isEmpty()) return {};
    Display *d = XOpenDisplay(display_name.constData());
    if (!d) return {};
    XSetIOErrorExitHandler(d, keep_running, nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Suspension came with version 1.1 of the extension; an older server would answer the
    // request with an error, which Xlib turns into the end of the process.
    if (!XScreenSaverQueryExtension(d, &event_base, &error_base) || !XScreenSaverQueryVersion(d, &major, &minor) ||
        major < 1 || (major == 1 && minor < 1)) {
        XCloseDisplay(d);
        return {};
    }
    XScreenSaverSuspend(d, True);
    XSync(d, False);
    return std::unique_ptr<XSaverSuspension>(new XSaverSuspension(d));
}

XSaverSuspension::~XSaverSuspension() {
    auto *d = static_cast<Display *>(display_);
    if (hung_up(d)) return;  // the server has gone, and the suspension with it
    XScreenSaverSuspend(d, False);
    XCloseDisplay(d);  // flushes the request first
}

#else  // built without libXss: no X saver to hold off

std::unique_ptr<XSaverSuspension> XSaverSuspension::start(const QByteArray &) { return {}; }
XSaverSuspension::~XSaverSuspension() = default;

#endif

}  // namespace dj
