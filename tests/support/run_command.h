#pragma once
// Runs a Debian tool (sox, ffmpeg) that makes a fixture; says what it printed when it fails.
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace dj::test {

inline bool run(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAll();
        return false;
    }
    return true;
}

}  // namespace dj::test
