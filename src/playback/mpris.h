#pragma once
// The MPRIS 2 media-player interface on the session bus (org.mpris.MediaPlayer2 and its
// .Player), so desktop media keys, panel widgets and phone remotes drive the player.
// It knows nothing of the main window: it is given a function that reports the state
// and the operations to run, and it publishes a change when refresh() sees one. Without
// D-Bus, or when no bus answers, it stays unregistered and does nothing.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace dj {

struct MediaState {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    QString track_path;  // empty: no track in hand
    QString title;
    QString artist;
    std::optional<double> length;  // seconds
    double position = 0.0;         // seconds, the engine clock
    double volume = 1.0;           // 0..1
    bool can_play = false;
    bool can_go_next = false;
    bool can_go_previous = false;

    bool operator==(const MediaState &) const = default;
};

struct MediaActions {
    std::function<void()> play_pause, play, pause, stop, next, previous, raise;
    std::function<void(double)> set_volume;
};

// The object path of a track's id, the same for the same path.
QString media_track_id(const QString &path);
// The MPRIS names of a state and its metadata (a{sv}).
QString media_status_name(MediaState::Status s);
QVariantMap media_metadata(const MediaState &s);

class MprisService final : public QObject {
    Q_OBJECT
public:
    // The well-known name asked for first; a second player in the same session takes
    // BUS_NAME + ".instance<pid>".
    static constexpr const char *BUS_NAME = "org.mpris.MediaPlayer2.djtavrel";

    MprisService(std::function<MediaState()> state, MediaActions actions, QObject *parent = nullptr);
    ~MprisService() override;

    bool registered() const { return !bus_name_.isEmpty(); }
    QString bus_name() const { return bus_name_; }  // empty when not registered

    // Sends PropertiesChanged for what differs from the last state published. Position
    // is not announced (clients read it); a jump of the position is sent as Seeked.
    void refresh();

    MediaState state() const { return state_(); }
    const MediaActions &actions() const { return actions_; }

private:
    std::function<MediaState()> state_;
    MediaActions actions_;
    QString connection_name_;
    QString bus_name_;
    std::optional<MediaState> published_;
    std::chrono::steady_clock::time_point published_at_;
};

}  // namespace dj
