#include "analysis/process_cpu.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>
#endif

namespace dj {

#if defined(_WIN32)

std::optional<ProcessUsage> process_usage(qint64 pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h) return std::nullopt;
    FILETIME created, exited, kernel, user;
    const BOOL ok = GetProcessTimes(h, &created, &exited, &kernel, &user);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    const auto units = [](const FILETIME &f) { return (quint64(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    ProcessUsage u;
    u.cpu_ms = qint64((units(kernel) + units(user)) / 10000);  // 100 ns units
    return u;
}

#elif defined(__linux__)

std::optional<ProcessUsage> process_usage(qint64 pid) {
    if (pid <= 0) return std::nullopt;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = f.read(4096);
    // The command name sits in parentheses and may itself hold blanks and ')': the fields
    // that follow start after the last ')'. From there the state is the 1st, utime and
    // stime (in clock ticks) the 12th and 13th: fields 3, 14 and 15 of the whole line.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 13 || fields[0].size() != 1) return std::nullopt;
    bool ok_user = false, ok_system = false;
    const qint64 user = fields[11].toLongLong(&ok_user);
    const qint64 system = fields[12].toLongLong(&ok_system);
    const long ticks_per_s = ::sysconf(_SC_CLK_TCK);
    if (!ok_user || !ok_system || ticks_per_s <= 0) return std::nullopt;
    ProcessUsage u;
    u.cpu_ms = (user + system) * 1000 / ticks_per_s;
    // Waiting for a disk or a network share shows as D or S; only R wants the CPU.
    u.runnable = fields[0] == "R";
    return u;
}

#else

std::optional<ProcessUsage> process_usage(qint64) { return std::nullopt; }

#endif

}  // namespace dj
