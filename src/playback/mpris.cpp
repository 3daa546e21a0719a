// The MPRIS 2 adaptors: the root and player interfaces over the state and actions given.
#include "playback/mpris.h"

#include "core/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>

#ifdef DJ_HAVE_DBUS
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#endif

namespace dj {

namespace {
constexpr auto OBJECT_PATH = "/org/mpris/MediaPlayer2";
constexpr auto NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// MPRIS counts time in whole microseconds: 1.5 s becomes 1500000.
qlonglong to_us(double seconds) { return qlonglong(std::llround(seconds * 1e6)); }

// A file URL from the name's own bytes, so a name that is not UTF-8 still names its file.
QString file_url(const QString &path) {
    QByteArray out = "file://";
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : path_to_native(path)) {
        // Made unsigned first, because a byte above 127 in a signed char would give a negative
        // index into `hex`. A space (0x20) comes out as %20, and a percent sign in the name is
        // escaped too.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || QByteArrayView("-._~/").contains(ch)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return QString::fromLatin1(out);
}
}  // namespace

// A D-Bus object path allows only letters, digits and underscores between its slashes, so the file
// path cannot be used as it is. The first 16 hex digits of its hash always fit and stay the same
// for the same bytes.
QString media_track_id(const QString &path) {
    if (path.isEmpty()) return QLatin1String(NO_TRACK);
    const QByteArray h = QCryptographicHash::hash(path_to_native(path), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("/org/djtavrel/track/t") + QLatin1String(h);
}

QString media_status_name(MediaState::Status s) {
    switch (s) {
    case MediaState::Status::Playing: return QStringLiteral("Playing");
    case MediaState::Status::Paused: return QStringLiteral("Paused");
    case MediaState::Status::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// The track id is present even with no track in hand, as the NoTrack path; the other entries are
// added only when there is a track.
QVariantMap media_metadata(const MediaState &s) {
    QVariantMap m;
#ifdef DJ_HAVE_DBUS
    // Wrapped as an object path because MPRIS gives the track id that D-Bus type, not a plain
    // string.
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(media_track_id(s.track_path))));
#else
    m.insert(QStringLiteral("mpris:trackid"), media_track_id(s.track_path));
#endif
    if (s.track_path.isEmpty()) return m;
    m.insert(QStringLiteral("xesam:title"), s.title);
    if (!s.artist.isEmpty()) m.insert(QStringLiteral("xesam:artist"), QStringList{s.artist});
    // A missing, zero or negative length leaves the entry out, so clients are not told of a track
    // of no length.
    if (s.length && *s.length > 0) m.insert(QStringLiteral("mpris:length"), to_us(*s.length));
    m.insert(QStringLiteral("xesam:url"), file_url(s.track_path));
    return m;
}

#ifdef DJ_HAVE_DBUS

// Commands are run a moment later, not inside the D-Bus call: an operation may show a
// message box (the lock warning), and the caller must have its answer at once.
static void later(const MprisService *svc, const std::function<void()> &fn) {
    // An operation that was not supplied is ignored.
    if (!fn) return;
    // The zero timer fires on the next pass of the event loop, after the D-Bus call has returned.
    // The service is the context object, so a command still waiting when the service is destroyed
    // is dropped.
    QTimer::singleShot(0, const_cast<MprisService *>(svc), fn);
}

// Answers for the root interface. The service is its QObject parent, which lets ExportAdaptors
// find it and deletes it along with the service, so svc_ stays valid while it lives.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRootAdaptor(MprisService *svc) : QDBusAbstractAdaptor(svc), svc_(svc) {}
    // Quitting is left to the DJ at the window: closing may ask about an unsaved setlist.
    bool can_quit() const { return false; }
    // True only when a raise operation was supplied, which matches Raise() doing nothing without
    // one.
    bool can_raise() const { return bool(svc_->actions().raise); }
    bool has_track_list() const { return false; }
    QString identity() const { return QStringLiteral("DJ Tavrel"); }
    QString desktop_entry() const { return QStringLiteral("dj-tavrel"); }
    // Shared by both Supported properties: with no schemes and no types on offer, clients have no
    // reason to call OpenUri, which does nothing.
    QStringList none() const { return {}; }
public slots:
    void Raise() { later(svc_, svc_->actions().raise); }
    void Quit() {}

private:
    MprisService *svc_;
};

// Answers for the player interface. Reads ask the state function anew through svc_->state(), so a
// client polling Position gets the current value and not the one last published by refresh().
// Commands go through later().
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)
public:
    explicit MprisPlayerAdaptor(MprisService *svc) : QDBusAbstractAdaptor(svc), svc_(svc) {}
    QString playback_status() const { return media_status_name(svc_->state().status); }
    double rate() const { return 1.0; }
    void set_rate(double) {}  // one speed only
    QVariantMap metadata() const { return media_metadata(svc_->state()); }
    double volume() const { return svc_->state().volume; }
    void set_volume(double v) {
        // Non-finite values are dropped here because std::clamp would let a NaN through. A finite
        // 1.7 is set as 1.0.
        if (!std::isfinite(v) || !svc_->actions().set_volume) return;
        const double clamped = std::clamp(v, 0.0, 1.0);
        later(svc_, [svc = svc_, clamped] { svc->actions().set_volume(clamped); });
    }
    qlonglong position() const { return to_us(svc_->state().position); }
    bool can_go_next() const { return svc_->state().can_go_next; }
    bool can_go_previous() const { return svc_->state().can_go_previous; }
    bool can_play() const { return svc_->state().can_play; }
    // Stays true while already paused; only Stopped turns it off.
    bool can_pause() const { return svc_->state().status != MediaState::Status::Stopped; }
    // Seeking stays with the DJ at the progress bar, where the fade point is in view.
    bool can_seek() const { return false; }
    bool can_control() const { return true; }
signals:
    // Declared so that the exported interface lists the signal; refresh() sends it as a message of
    // its own instead of emitting it here.
    void Seeked(qlonglong position);
public slots:
    void PlayPause() { later(svc_, svc_->actions().play_pause); }
    void Play() { later(svc_, svc_->actions().play); }
    void Pause() { later(svc_, svc_->actions().pause); }
    void Stop() { later(svc_, svc_->actions().stop); }
    void Next() { later(svc_, svc_->actions().next); }
    void Previous() { later(svc_, svc_->actions().previous); }
    // The three calls below do nothing, in line with CanSeek being false and the empty scheme
    // list, but a client that makes them still gets a normal reply.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

private:
    MprisService *svc_;
};

// Each early return leaves bus_name_ empty, so registered() stays false and refresh() does
// nothing. The order matters: the adaptors must exist before the object is exported, and the
// object is exported before a name is claimed, so a client that sees the name appear finds the
// interfaces in place.
MprisService::MprisService(std::function<MediaState()> state, MediaActions actions, QObject *parent)
    : QObject(parent), state_(std::move(state)), actions_(std::move(actions)) {
    // Gives each service its own connection name. connectToBus returns the existing connection for
    // a name already in use, and one service's destructor would then cut off the other.
    static std::atomic<int> n{0};
    connection_name_ = QStringLiteral("dj-mpris-%1").arg(++n);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_);
    if (!bus.isConnected()) return;
    // Neither adaptor is stored or deleted here: both are children of this object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus.registerObject(QLatin1String(OBJECT_PATH), this, QDBusConnection::ExportAdaptors)) return;
    const QString first = QLatin1String(BUS_NAME);
    const QString second = first + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString &name : {first, second})
        if (bus.registerService(name)) {
            bus_name_ = name;
            break;
        }
    // The starting point for the first refresh(), which reads published_ without checking it: a
    // non-empty bus_name_ implies that this line has run.
    published_ = state_();
    published_at_ = std::chrono::steady_clock::now();
}

MprisService::~MprisService() {
    // Closing the connection also gives up the bus name.
    QDBusConnection::disconnectFromBus(connection_name_);
}

// Compares the current state with the last published one and sends at most two signals, one for
// changed properties and one for a jump. It has no timer of its own, so changes reach clients only
// when the owner calls it.
void MprisService::refresh() {
    if (!registered()) return;
    const MediaState now = state_();
    const MediaState before = *published_;
    const auto at = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(at - published_at_).count();
    // The baseline moves on at every call, changed or not, so a jump is announced once and the
    // next call measures from the new position.
    published_ = now;
    published_at_ = at;
    QVariantMap changed;
    if (now.status != before.status) changed.insert(QStringLiteral("PlaybackStatus"), media_status_name(now.status));
    // Metadata is one property, so a change in any of its parts sends the whole map again.
    if (now.track_path != before.track_path || now.title != before.title || now.artist != before.artist ||
        now.length != before.length)
        changed.insert(QStringLiteral("Metadata"), media_metadata(now));
    if (now.volume != before.volume) changed.insert(QStringLiteral("Volume"), now.volume);
    if (now.can_play != before.can_play) changed.insert(QStringLiteral("CanPlay"), now.can_play);
    // Playing to Paused changes PlaybackStatus but not CanPause, so only a change into or out of
    // Stopped counts here.
    if ((now.status == MediaState::Status::Stopped) != (before.status == MediaState::Status::Stopped))
        changed.insert(QStringLiteral("CanPause"), now.status != MediaState::Status::Stopped);
    if (now.can_go_next != before.can_go_next) changed.insert(QStringLiteral("CanGoNext"), now.can_go_next);
    if (now.can_go_previous != before.can_go_previous)
        changed.insert(QStringLiteral("CanGoPrevious"), now.can_go_previous);
    // Looks up the connection opened in the constructor by its name; no new one is made.
    QDBusConnection bus(connection_name_);
    if (!changed.isEmpty()) {
        QDBusMessage sig = QDBusMessage::createSignal(QLatin1String(OBJECT_PATH),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
        // The trailing empty list would name properties that changed without their value; here the
        // new values are all in `changed`.
        sig << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
        bus.send(sig);
    }
    // Same track still playing, but not where the clock alone would have taken it: a
    // seek, a cue jump or the A-B loop. Half a second spares the clock's own jitter.
    const bool same_track = now.track_path == before.track_path && !now.track_path.isEmpty();
    const bool ran = before.status == MediaState::Status::Playing && now.status == MediaState::Status::Playing;
    // Elapsed time counts only if the track was playing at both calls. From 10.0 s, half a second
    // later 10.5 is expected: 10.6 is within the tolerance, while 42.0 sends Seeked with 42000000.
    const double expected = before.position + (ran ? elapsed : 0.0);
    if (same_track && now.status != MediaState::Status::Stopped && std::abs(now.position - expected) > 0.5) {
        QDBusMessage sig = QDBusMessage::createSignal(QLatin1String(OBJECT_PATH),
                                                      QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                      QStringLiteral("Seeked"));
        sig << to_us(now.position);
        bus.send(sig);
    }
}

#else  // no D-Bus: the service exists and stays unregistered

// bus_name_ is never set in this build, so registered() is always false, while state() and
// actions() still work.
MprisService::MprisService(std::function<MediaState()> state, MediaActions actions, QObject *parent)
    : QObject(parent), state_(std::move(state)), actions_(std::move(actions)) {}
MprisService::~MprisService() = default;
void MprisService::refresh() {}

#endif

}  // namespace dj

#ifdef DJ_HAVE_DBUS
#include "mpris.moc"
#endif
