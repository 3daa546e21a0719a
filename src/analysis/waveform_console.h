#pragma once
// The waveform's console lines, written by the reading and by the analyser's deadline watch.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <string>

namespace dj {

QByteArray console_text(const QString &path, const std::string &error);
void write_console(const QByteArray &line);
std::string seconds_text(std::chrono::milliseconds t);

}  // namespace dj
