#pragma once
// Fixtures for the playlist and track list tests: small WAV files written by code, and a
// main window whose track list is styled and wired, with scripted dialogs.
#include "support/scripted_dialogs.h"

#include "ui/dj_app.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <memory>

namespace dj::test {

// A mono 16-bit WAV of silence; its length is what the tag reader reports.
inline bool write_wav(const QString &path, double seconds, int rate = 8000) {
    const quint32 frames = quint32(std::llround(seconds * rate));
    const quint32 bytes = frames * 2;
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate) * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(bytes);
    wav.append(QByteArray(qsizetype(bytes), '\0'));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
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
