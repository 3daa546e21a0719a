#pragma once
// The X server's own screensaver (and with it DPMS), held off through its screensaver
// extension: the last resort of SleepInhibitor on an X session that no screensaver service
// looks after. Xlib stays inside the .cpp, so its macros reach no other file.
#include <QByteArray>

#include <memory>

namespace dj {

class XSaverSuspension {
public:
    // Opens a connection of its own to the display and suspends the saver on it; empty
    // when there is no such display, no screensaver extension, or no Xlib in this build.
    // A connection of its own because the server ends the suspension when that connection
    // closes: a crashed player leaves no saver held off behind it.
    static std::unique_ptr<XSaverSuspension> start(const QByteArray &display_name);
    ~XSaverSuspension();  // resumes the saver and closes the connection

    XSaverSuspension(const XSaverSuspension &) = delete;
    XSaverSuspension &operator=(const XSaverSuspension &) = delete;

private:
    explicit XSaverSuspension(void *display) : display_(display) {}
    void *display_;  // the Display, opaque here
};

}  // namespace dj
