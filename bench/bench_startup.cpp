// From the start of the process to the main window's first frame, for the real player
// with and without a session bus, beside a bare Qt window of the same size that this
// benchmark's own build makes (startup_bare_window, linked with Qt Widgets alone).
//
// The first frame is seen through Qt's own painting log (category qt.widgets.painting),
// whose "Flushing" line is written as a top-level window's first picture goes to the
// platform: the same signal for the bare window, for this player and for any older build
// of it, with no change to the program. Every start gets a fresh home folder (on a memory
// file system when there is one, so a busy disk does not decide the figure) holding a
// record with the language chosen, so no dialog shows, a private runtime folder, and
// SDL's dummy audio driver. "With a session bus" is a private dbus-daemon this benchmark
// starts; "without" is the address unset, as on a machine without a desktop session.
// Platforms: offscreen always, xcb too when DISPLAY is set (a real X server, e.g. Xvfb
// with a window manager).
//
// Run: bench_startup [--runs N] [--exe PATH] [--bare PATH] [--platform offscreen|xcb]
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GOAL_OVER_BARE_MS = 40.0;
constexpr int FRAME_WAIT_MS = 15000;

struct Env {
    std::map<std::string, std::string> vars;

    static Env inherited() {
        Env e;
        for (char **p = environ; *p; ++p) {
            const std::string kv(*p);
            const auto eq = kv.find('=');
            if (eq != std::string::npos) e.vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        return e;
    }
    std::vector<std::string> flat() const {
        std::vector<std::string> out;
        for (const auto &[k, v] : vars) out.push_back(k + "=" + v);
        return out;
    }
};

// Starts argv with env, stdout to /dev/null and stderr to a pipe; -1 on failure.
pid_t spawn(const std::vector<std::string> &argv, const Env &env, int &err_fd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> flat = env.flat();
    for (const std::string &v : flat) envp.push_back(const_cast<char *>(v.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        return -1;
    }
    err_fd = fds[0];
    return pid;
}

void end_process(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A private session bus for the "with a bus" starts, ended with the benchmark.
struct SessionBus {
    pid_t pid = -1;
    std::string address;

    bool start() {
        int fd = -1;
        Env env = Env::inherited();
        pid = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=2"}, env, fd);
        if (pid < 0) return false;
        std::string got;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (got.find('\n') == std::string::npos && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        close(fd);
        // The daemon's warnings (an fd limit it may not raise) come before the address.
        for (size_t at = 0; at < got.size();) {
            const size_t nl = got.find('\n', at);
            const std::string line = got.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.rfind("unix:", 0) == 0) address = line;
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return !address.empty();
    }
    ~SessionBus() {
        if (pid > 0) end_process(pid);
    }
};

struct Frame {
    double ms = 0.0;
    QString size;  // "WxH" of the first flush
};

// One start: milliseconds from the spawn to the first flushed frame, or none.
std::optional<Frame> time_start(const QString &exe, const QStringList &args, const QString &base_dir,
                                const QString &platform, const std::optional<std::string> &bus) {
    QTemporaryDir home(QDir(base_dir).filePath(QStringLiteral("dj-startup-XXXXXX")));
    if (!home.isValid()) return std::nullopt;
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile cfg(home.filePath(QStringLiteral(".dj_tavrel_v5.json")));
        if (!cfg.open(QIODevice::WriteOnly) || cfg.write("{\n  \"language\": \"en\"\n}") < 0) return std::nullopt;
    }
    Env env = Env::inherited();
    env.vars["HOME"] = home.path().toStdString();
    env.vars["XDG_RUNTIME_DIR"] = runtime.toStdString();
    env.vars["SDL_AUDIODRIVER"] = "dummy";
    env.vars["QT_QPA_PLATFORM"] = platform.toStdString();
    env.vars["QT_LOGGING_RULES"] = "qt.widgets.painting=true";
    env.vars["QT_MESSAGE_PATTERN"] = "%{message}";
    env.vars.erase("DBUS_SESSION_BUS_ADDRESS");
    if (bus) env.vars["DBUS_SESSION_BUS_ADDRESS"] = *bus;
    std::vector<std::string> argv{exe.toStdString()};
    for (const QString &a : args) argv.push_back(a.toStdString());

    int fd = -1;
    const auto t0 = Clock::now();
    const pid_t pid = spawn(argv, env, fd);
    if (pid < 0) return std::nullopt;
    std::string got;
    std::optional<Frame> frame;
    static const QRegularExpression flush(QStringLiteral("^Flushing QRegion\\(\\d+,\\d+ (\\d+x\\d+)\\)"),
                                          QRegularExpression::MultilineOption);
    while (!frame) {
        const int left = FRAME_WAIT_MS - int(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        const auto at = Clock::now();
        got.append(buf, size_t(n));
        const QRegularExpressionMatch m = flush.match(QString::fromLocal8Bit(got.data(), qsizetype(got.size())));
        if (m.hasMatch()) frame = Frame{std::chrono::duration<double, std::milli>(at - t0).count(), m.captured(1)};
    }
    close(fd);
    end_process(pid);
    return frame;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

QString arg_value(const QStringList &args, const QString &name, const QString &fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, arg_value(args, QStringLiteral("--runs"), QStringLiteral("15")).toInt());
    const QDir here(QCoreApplication::applicationDirPath());
    const QString exe = arg_value(args, QStringLiteral("--exe"), here.filePath(QStringLiteral("dj-tavrel")));
    const QString bare = arg_value(args, QStringLiteral("--bare"), here.filePath(QStringLiteral("startup_bare_window")));
    QStringList platforms{QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) platforms << QStringLiteral("xcb");
    if (args.contains(QStringLiteral("--platform")))
        platforms = {arg_value(args, QStringLiteral("--platform"), QStringLiteral("offscreen"))};
    for (const QString &f : {exe, bare})
        if (!QFileInfo(f).isExecutable()) {
            std::fprintf(stderr, "bench_startup: %s is not an executable\n", qPrintable(f));
            return 2;
        }
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    SessionBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "bench_startup: no private session bus (dbus-daemon); is it installed?\n");
        return 2;
    }
    std::printf("start to the first frame of the main window, %d starts each (median)\n", runs);
    std::printf("  program: %s\n  bare window: %s\n  homes under %s\n", qPrintable(exe), qPrintable(bare), qPrintable(base));

    int failures = 0;
    for (const QString &platform : platforms) {
        // A start of each to warm the file cache, and the program's window size for the bare one.
        const std::optional<Frame> probe = time_start(exe, {}, base, platform, bus.address);
        if (!probe) {
            std::printf("[%s] the program showed no frame within %d s\n", qPrintable(platform), FRAME_WAIT_MS / 1000);
            ++failures;
            continue;
        }
        const QStringList bare_args{QStringLiteral("--size"), probe->size};
        time_start(bare, bare_args, base, platform, std::nullopt);
        time_start(exe, {}, base, platform, std::nullopt);
        std::vector<double> t_bare, t_bus, t_nobus;
        int lost = 0;
        // Interleaved, so that a slow spell of the machine weighs on all three alike.
        for (int i = 0; i < runs; ++i) {
            if (auto f = time_start(bare, bare_args, base, platform, std::nullopt)) t_bare.push_back(f->ms); else ++lost;
            if (auto f = time_start(exe, {}, base, platform, bus.address)) t_bus.push_back(f->ms); else ++lost;
            if (auto f = time_start(exe, {}, base, platform, std::nullopt)) t_nobus.push_back(f->ms); else ++lost;
        }
        const double b = median(t_bare);
        std::printf("[%s, window %s]\n", qPrintable(platform), qPrintable(probe->size));
        std::printf("  bare Qt window                 median %7.1f ms  (min %6.1f)\n", b,
                    t_bare.empty() ? 0.0 : *std::min_element(t_bare.begin(), t_bare.end()));
        for (const auto &[what, v] : {std::pair{"player, with a session bus   ", &t_bus},
                                      std::pair{"player, without a session bus", &t_nobus}}) {
            const double m = median(*v);
            std::printf("  %s  median %7.1f ms  (min %6.1f)  = bare %+6.1f ms (goal <= +%.0f ms)%s\n", what, m,
                        v->empty() ? 0.0 : *std::min_element(v->begin(), v->end()), m - b, GOAL_OVER_BARE_MS,
                        m - b <= GOAL_OVER_BARE_MS ? "" : "  over");
        }
        if (lost) std::printf("  %d starts showed no frame and are left out\n", lost);
        failures += lost;
    }
    return failures ? 1 : 0;
}
