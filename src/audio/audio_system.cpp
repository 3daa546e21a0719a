#include "audio/audio_system.h"

#include <SDL.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace dj {

std::mutex &sdl_audio_mutex() {
    static std::mutex m;
    return m;
}

bool audio_output_available() {
    static const bool available = [] {
        std::lock_guard lk(sdl_audio_mutex());
        // Qt handles the program's signals; SDL must not install handlers of its own.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        // Released again so the engine's own start reads the driver settings afresh.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }();
    return available;
}

QStringList fixed_sound_devices() {
    return {
        QStringLiteral("Default / Système"),   QStringLiteral("Casque / Écouteurs"),
        QStringLiteral("Haut-parleurs"),       QStringLiteral("Interface audio USB"),
        QStringLiteral("Sortie DJ (Master)"),  QStringLiteral("Moniteurs de studio"),
        QStringLiteral("Retour scène"),        QStringLiteral("HDMI Audio"),
        QStringLiteral("Carte son interne"),
    };
}

void add_aplay_cards(QStringList &names, const QString &aplay_output) {
    const QStringList lines = aplay_output.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("card"), Qt::CaseInsensitive)) continue;
        const qsizetype first = line.indexOf(QLatin1Char(':'));
        if (first < 0) continue;
        const qsizetype second = line.indexOf(QLatin1Char(':'), first + 1);
        QString name = line.mid(first + 1, second < 0 ? -1 : second - first - 1);
        const qsizetype comma = name.indexOf(QLatin1Char(','));
        if (comma >= 0) name.truncate(comma);
        name = name.trimmed();
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
}

QStringList sdl_output_devices_locked() {
    QStringList names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char *name = SDL_GetAudioDeviceName(i, 0);
        if (name && *name) names.append(QString::fromUtf8(name));
    }
    return names;
}

std::optional<QString> device_to_open(const QString &chosen, const QStringList &sdl_names) {
    if (chosen.isEmpty() || chosen == QLatin1String("default") || fixed_sound_devices().contains(chosen))
        return std::nullopt;
    if (!sdl_names.contains(chosen)) return std::nullopt;  // unplugged since it was chosen
    return chosen;
}

namespace {

}  // namespace

// SDL's audio subsystem is started for the look when nobody holds it; while the engine
// holds it this only reads the list, so an open mixer is not disturbed.
QStringList system_output_devices() {
    if (!audio_output_available()) return {};
    std::lock_guard lk(sdl_audio_mutex());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
    QStringList names = sdl_output_devices_locked();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL keeps an error buffer per thread and frees it only for threads of its own; a
    // worker of ours that looked at the list would leave one behind at its end.
    if (QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        SDL_TLSCleanup();
    return names;
}

namespace {

void add_aplay_output(QStringList &names) {
    QProcess proc;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start(QStringLiteral("aplay"), {QStringLiteral("-l")}, QIODevice::ReadOnly);
    // One 2 s budget for starting and finishing together.
    const QDeadlineTimer deadline(2000);
    if (!proc.waitForStarted(int(deadline.remainingTime()))) return;  // no such command
    if (!proc.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        proc.kill();
        proc.waitForFinished(500);
        return;
    }
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) return;
    add_aplay_cards(names, QString::fromLocal8Bit(proc.readAllStandardOutput()));
}

}  // namespace

QStringList get_sound_devices() {
    QStringList names = fixed_sound_devices();
    add_aplay_output(names);
    for (const QString &name : system_output_devices())
        if (!names.contains(name)) names.append(name);
    return names;
}

}  // namespace dj
