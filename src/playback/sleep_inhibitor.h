#pragma once
// Holds the freedesktop inhibitions that keep a Linux desktop from blanking the screen
// and from suspending: a cookie from org.freedesktop.ScreenSaver on the session bus, and
// an idle/sleep lock (an open file descriptor) from the login manager on the system bus.
// Every call is asynchronous and every failure silent: a desktop without these services
// simply goes without. It owns its own bus connections, so dropping it also drops
// anything the services tie to this client.
#include <QObject>
#include <QString>

#include <memory>

namespace dj {

class SleepInhibitor final : public QObject {
    Q_OBJECT
public:
    SleepInhibitor(const QString &app_name, const QString &reason, QObject *parent = nullptr);
    ~SleepInhibitor() override;  // releases whatever is held

    // Asks for whichever inhibition is not held yet; one already asked for is not asked
    // again. Cheap enough to repeat: a service that appears later is then used.
    void hold();
    // Gives back both inhibitions; hold() may take them again.
    void release();

    bool screensaver_held() const;
    bool sleep_held() const;

private:
    struct State;
    std::shared_ptr<State> d_;
};

}  // namespace dj
