#pragma once
// Fixtures for the playlist and track list tests: small WAV files written by code, and a
// main window whose track list is styled and wired, with scripted dialogs.
#include "support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <memory>

namespace dj::test {

// A mono 16-bit WAV of silence; its length is what the tag reader reports.
inline bool write_wav(const QString &path, double seconds, int rate = 8000) {
    const qint64 frames = qint64(std::llround(seconds * rate));
    return write_file_bytes(path, pcm16_wav(rate, 1, frames, [](qint64) { return 0.0; }));
}

inline bool touch_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

struct AppUnderTest {
    ScriptedDialogs *dlg = install_scripted_dialogs();
    std::unique_ptr<DJApp> app = std::make_unique<DJApp>();

    AppUnderTest() {
        app->_apply_tree_style();
        app->_connect_playlist();
        dlg->calls.clear();  // what the start-up asked is not the test's business
    }
    DJApp *operator->() { return app.get(); }
    DJApp &operator*() { return *app; }
};

}  // namespace dj::test
