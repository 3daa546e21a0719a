#pragma once
// Holds the inhibitions that keep a Linux desktop from blanking the screen and from
// suspending. The screen: a cookie from org.freedesktop.ScreenSaver and one from GNOME's
// org.gnome.SessionManager (both asked, since a desktop may serve the first and not honour
// it); where neither answers, the X server's own saver is suspended on an X session, and
// the desktop portal's Inhibit is asked on a Wayland one. The sleep: an idle/sleep lock (an
// open file descriptor) from the login manager on the system bus.
// Every call is asynchronous and every failure silent: a desktop without these services
// simply goes without. It owns its own bus and X connections, so dropping it also drops
// anything the services tie to this client.
#include <QObject>
#include <QString>

#include <memory>

namespace dj {

class SleepInhibitor final : public QObject {
    Q_OBJECT
public:
    // app_name names the program to the freedesktop screensaver and the login manager;
    // app_id (its desktop entry's name) to the GNOME session manager.
    SleepInhibitor(const QString &app_name, const QString &app_id, const QString &reason, QObject *parent = nullptr);
    ~SleepInhibitor() override;  // releases whatever is held

    // Asks for whichever inhibition is not held yet; one already asked for is not asked
    // again. Cheap enough to repeat: a service that appears later is then used.
    void hold();
    // Gives back every inhibition; hold() may take them again.
    void release();

    // Something keeps the screen from blanking: any of the four below.
    bool screensaver_held() const;
    bool freedesktop_held() const;  // the org.freedesktop.ScreenSaver cookie
    bool gnome_held() const;        // the org.gnome.SessionManager cookie
    bool x_saver_held() const;      // the X server's saver suspended
    bool portal_held() const;       // the desktop portal's inhibit request
    bool sleep_held() const;        // the login manager's lock

private:
    // Where no screensaver service answered: the X saver or the portal.
    void hold_fallback();

    struct State;
    std::shared_ptr<State> d_;
};

}  // namespace dj
