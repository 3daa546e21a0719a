// Keep-awake: while the main window exists, the computer and its display stay awake.
#include "app/dj_app.h"
#include "playback/sleep_inhibitor.h"

#include <QProcess>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace dj {

namespace {
constexpr int KEEP_AWAKE_PERIOD_MS = 55000;
}

void DJApp::_start_keep_awake() {
    if (!_keep_awake_id) {
        _keep_awake_id = new QTimer(this);
        _keep_awake_id->setSingleShot(true);
        _keep_awake_id->setInterval(KEEP_AWAKE_PERIOD_MS);
        connect(_keep_awake_id, &QTimer::timeout, this, [this] { _keep_awake_step(); });
    }
#if defined(DJ_HAVE_DBUS)
    if (!_inhibitor)
        _inhibitor = std::make_unique<SleepInhibitor>(QStringLiteral("DJ Tavrel"), QStringLiteral("dj-tavrel"),
                                                      QStringLiteral("Playing music for a dance competition"));
#endif
    _keep_awake_step();
}

void DJApp::_keep_awake_step() {
    // Every failure here is ignored: keeping awake is a courtesy, never a reason to stop.
#if defined(Q_OS_WIN)
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
#elif defined(Q_OS_MACOS)
    // User activity for one second; an argument list, so no shell is involved.
    QProcess::startDetached(QStringLiteral("caffeinate"), {QStringLiteral("-u"), QStringLiteral("-t"), QStringLiteral("1")});
#endif
    // The inhibitions are held, not renewed; asking again takes back one a restarted
    // service forgot, or one from a service that appeared since.
    if (_inhibitor) _inhibitor->hold();
    if (_keep_awake_id) _keep_awake_id->start();
}

void DJApp::_stop_keep_awake() {
    if (_keep_awake_id) _keep_awake_id->stop();
#if defined(Q_OS_WIN)
    SetThreadExecutionState(ES_CONTINUOUS);
#endif
    _inhibitor.reset();
}

}  // namespace dj
