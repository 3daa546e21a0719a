/*
 * Finds out which optional components are present, keeps the answer in one process-wide record and
 * turns such a record into a warning text. The probe runs when the record is first touched, by
 * components() or set_components(), and later calls reuse the stored result. deps_warning_text
 * works only from its arguments, not from the stored record or build_platform(), so the text for
 * one platform can be produced on another.
 */
#include "playback/components.h"

#include "audio/audio_system.h"
#include "core/i18n.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

namespace dj {

namespace {
// The first call must come after the QCoreApplication exists, because applicationDirPath() depends
// on it. The reference is mutable so that set_components can overwrite the record in place.
Components &components_record() {
    static Components c = [] {
        Components r;
        r.audio = audio_output_available();
        // Tags are read by our helper program, which ships beside the player.
        const QString dir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
        r.tags = QFileInfo(dir + "/dj-tavrel-tagreader.exe").isExecutable();
#else
        r.tags = QFileInfo(dir + "/dj-tavrel-tagreader").isExecutable();
#endif
        r.images = QImageReader::supportedImageFormats().contains("png");
        return r;
    }();
    return c;
}
}  // namespace

const Components &components() { return components_record(); }

// If this is the first use, the probe still runs and its result is then replaced.
void set_components(const Components &c) { components_record() = c; }

DepsPlatform build_platform() {
#if defined(Q_OS_WIN)
    return DepsPlatform::windows;
#elif defined(Q_OS_MACOS)
    return DepsPlatform::macos;
#else
    return DepsPlatform::debian;
#endif
}

QString deps_warning_text(DepsPlatform platform, const Components &present) {
    QStringList packages, shipped;  // in the order audio output, tag reader, image decoder
    switch (platform) {
    case DepsPlatform::debian:
        if (!present.audio) packages << QStringLiteral("libsdl2-2.0-0") << QStringLiteral("libsdl2-mixer-2.0-0");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader");
        if (!present.images) packages << QStringLiteral("libqt6gui6");
        break;
    case DepsPlatform::macos:
        if (!present.audio) packages << QStringLiteral("sdl2") << QStringLiteral("sdl2_mixer");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader");
        if (!present.images) packages << QStringLiteral("qt@6");
        break;
    case DepsPlatform::windows:
        // The libraries are installed with the player, beside it.
        if (!present.audio) shipped << QStringLiteral("SDL2.dll") << QStringLiteral("SDL2_mixer.dll");
        if (!present.tags) shipped << QStringLiteral("dj-tavrel-tagreader.exe");
        if (!present.images) shipped << QStringLiteral("Qt6Gui.dll");
        break;
    }
    QString text;
    // On debian with audio and tags missing, this gives the apt advice with the two SDL packages,
    // a blank line, then the reinstall advice with dj-tavrel-tagreader. Windows never fills
    // `packages`, so the apt wording cannot reach it.
    if (!packages.isEmpty())
        text = deps_msg_for(platform == DepsPlatform::macos ? InstallRoute::brew : InstallRoute::apt) +
               packages.join(QLatin1Char(' '));
    if (!shipped.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += deps_msg_for(InstallRoute::reinstall) + shipped.join(QLatin1Char(' '));
    }
    return text;
}

}  // namespace dj
