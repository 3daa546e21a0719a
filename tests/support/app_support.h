#pragma once
// Fixtures for the suites that drive the main window: a configuration file in HOME before the window reads
// it, tone files written by code, playlists described by a layout string, and a main
// window with scripted dialogs.
#include "support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "core/i18n.h"
#include "library/track_entry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>

namespace dj::test {

// The configuration the window will read: English, so expected texts are fixed, plus
// whatever the test sets.
inline void write_home_config(const Json &overrides = Json::object()) {
    Config c = DEFAULT_CFG;
    c["language"] = "en";
    for (auto it = overrides.begin(); it != overrides.end(); ++it) c[it.key()] = it.value();
    save_config(c);
}

// The record the file holds now, read as it is: load_config would also remove the
// temporary file of a write that may be under way.
inline Config config_on_disk() {
    QFile f(config_path());
    return f.open(QIODevice::ReadOnly) ? parse_config(f.readAll()) : Config(DEFAULT_CFG);
}

// The record on disk once the window's configuration writer has written what it holds
// (it writes off the user-interface thread, coalescing changes).
inline Config written_config(DJApp &app) {
    app._flush_cfg();
    return load_config();
}

// A 16-bit stereo WAV holding a steady sine tone (1/3 of full scale by default).
inline bool write_tone(const QString &path, double seconds, double hz = 441.0, double amplitude = 1.0 / 3.0,
                       int rate = 44100) {
    const qint64 frames = qint64(std::llround(seconds * rate));
    return write_file_bytes(path, pcm16_wav(rate, 2, frames, [&](qint64 n) {
        return amplitude * std::sin(2.0 * std::numbers::pi * hz * double(n) / rate);
    }));
}

// One entry per letter: 'F' a file entry for dir/t<i>.wav (written when missing), 'D' a
// folder entry. Names are the file names without extension, as before tags are read.
// A file already in `dir` is kept as it is (tests write their own), so `seconds` holds only
// for files this call writes: a test that needs a length of its own uses a folder of its own.
inline Playlist make_list(const QString &layout, const QString &dir, double seconds = 3.0) {
    Playlist list;
    for (int i = 0; i < layout.size(); ++i) {
        if (layout[i] == QLatin1Char('D')) {
            list.push_back(TrackEntry::make_folder(dir + QStringLiteral("/sub%1").arg(i), QStringLiteral("sub%1").arg(i)));
            continue;
        }
        const QString path = dir + QStringLiteral("/t%1.wav").arg(i);
        if (!QFile::exists(path)) write_tone(path, seconds);
        list.push_back(TrackEntry::make_file(path, QStringLiteral("t%1").arg(i)));
    }
    return list;
}

// A folder's listing arrives over several turns of the event loop: runs it until the
// listing under way, if any, is whole in the playlist and the list's rows, or has failed.
inline bool listing_done(DJApp &app, int ms = 30000) {
    return QTest::qWaitFor([&] { return !app._listing_active(); }, ms);
}

// Waits without running the event loop, so no timer tick slips in between the test's own.
inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A fresh main window over `list` with scripted dialogs; the calls made while it was
// built are dropped so a test sees only its own.
struct AppFixture {
    ScriptedDialogs *dialogs = install_scripted_dialogs();
    std::unique_ptr<DJApp> app;

    // The configuration file is written afresh each time: operations save the record, and
    // one test's settings must not leak into the next.
    explicit AppFixture(Playlist list = {}, const Json &config = Json::object()) {
        write_home_config(config);
        app = std::make_unique<DJApp>();
        // Started as a running player is, without turning the event loop: what waits for
        // the window's first frame has run too.
        app->_start_after_first_frame();
        // What the window's construction will do once everything is wired; harmless twice.
        if (!app->tree_model) app->_apply_tree_style();
        if (!app->on_play_row) app->_connect_playback();
        app->playlist = std::move(list);
        app->_refresh_tree();
        dialogs->calls.clear();
    }
    DJApp &operator*() { return *app; }
    DJApp *operator->() { return app.get(); }
};

}  // namespace dj::test
