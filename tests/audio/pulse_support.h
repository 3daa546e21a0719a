#pragma once
// A private PulseAudio server for one test run: its own runtime folder and socket, no
// modules but the ones the test loads, null sinks standing in for sound cards. SDL's
// pulseaudio driver lists every sink as an output device, under its description, and
// unloading a sink's module is a real removal of that device.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

namespace dj::test {

class PrivatePulse {
public:
    PrivatePulse() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        _pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        if (daemon.isEmpty() || _pactl.isEmpty()) {
            _why = QStringLiteral("pulseaudio or pactl is not installed");
            return;
        }
        if (!_dir.isValid()) {
            _why = QStringLiteral("no temporary folder");
            return;
        }
        const QString runtime = _dir.filePath(QStringLiteral("rt"));
        QDir().mkpath(runtime + QStringLiteral("/pulse"));
        _server = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + QStringLiteral("/pulse"));
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("PULSE_SERVER"), _server);
        _env = env;
        _daemon.setProcessEnvironment(env);
        _daemon.setProcessChannelMode(QProcess::MergedChannels);
        _daemon.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                               QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                               QStringLiteral("--load=module-native-protocol-unix")});
        if (!_daemon.waitForStarted(5000)) {
            _why = QStringLiteral("pulseaudio did not start");
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (pactl({QStringLiteral("info")})) {
                _up = true;
                return;
            }
            if (_daemon.state() == QProcess::NotRunning) break;
            QThread::msleep(100);
        }
        _why = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(_daemon.readAll()).left(300);
    }
    ~PrivatePulse() {
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            if (!_daemon.waitForFinished(3000)) {
                _daemon.kill();
                _daemon.waitForFinished(2000);
            }
        }
    }
    PrivatePulse(const PrivatePulse &) = delete;
    PrivatePulse &operator=(const PrivatePulse &) = delete;

    bool up() const { return _up; }
    QString why_not() const { return _why; }
    // For the process under test: where SDL's driver finds this server.
    QByteArray server() const { return _server.toUtf8(); }

    // A null sink; the module's index, none on failure. With `formats` (such as
    // "ac3-iec61937", a pass-through-only sink) it refuses every PCM stream: a listed
    // device that will not open, as a sound card held by another program.
    std::optional<int> add_sink(const QString &name, const QString &description, const QString &formats = {}) {
        QString out;
        QStringList args{QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                         QStringLiteral("sink_properties='device.description=\"") + description + QStringLiteral("\"'")};
        if (!formats.isEmpty()) args << QStringLiteral("formats=") + formats;
        if (!pactl(args, &out)) return std::nullopt;
        bool ok = false;
        const int index = out.trimmed().toInt(&ok);
        return ok ? std::optional<int>(index) : std::nullopt;
    }
    bool remove_module(int index) { return pactl({QStringLiteral("unload-module"), QString::number(index)}); }
    bool set_default(const QString &sink) { return pactl({QStringLiteral("set-default-sink"), sink}); }
    // The state pactl reports for a sink: "RUNNING" while a stream plays into it.
    QString sink_state(const QString &sink) {
        QString out;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &out)) return {};
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() >= 5 && f[1] == sink) return f[4].trimmed();
        }
        return {};
    }
    // Polls until `sink` is in `state` or `ms` have passed.
    bool wait_state(const QString &sink, const QString &state, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (sink_state(sink) == state) return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    bool pactl(const QStringList &args, QString *out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(_env);
        p.start(_pactl, args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir _dir;
    QProcess _daemon;
    QProcessEnvironment _env;
    QString _pactl, _server, _why;
    bool _up = false;
};

}  // namespace dj::test
