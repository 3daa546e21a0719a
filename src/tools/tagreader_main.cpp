// dj-tavrel-tagreader: reads track tags for the player in a process of its own, so
// that a file which crashes or hangs the tag reader costs only this process. One
// request line in, one answer line out (see analysis/tag_client.h). Each answer is
// written before the next file is opened: when this process dies or hangs, the player
// knows the file it died on is the first one left unanswered.
//
// --low-priority: the player runs its readers below its own threads, so that reading a
// collection never delays the tick.
//
// --crash-on <bytes> and --hang-on <bytes> make the helper crash, or spin on the CPU
// forever as a parser caught in a loop does, when a requested name contains <bytes>;
// --slow-on <bytes> <ms> makes it sleep that long first, using no CPU, as a read from
// a slow network share does. The tests use them to play a broken or a slow file.
#include "analysis/tag_client.h"
#include "analysis/tags.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

void lower_priority() {
#ifdef _WIN32
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
#else
    // Nice 10: well below the player's threads, yet not starved on a busy machine, where
    // a reader that never gets the CPU would look like one caught in a loop.
    setpriority(PRIO_PROCESS, 0, 10);
#endif
}

// Standard input in large reads: the player sends its requests several at a time.
qsizetype read_input(char *buf, qsizetype size) {
#ifdef _WIN32
    return _read(0, buf, unsigned(size));
#else
    for (;;) {
        const ssize_t n = ::read(0, buf, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
#endif
}

bool write_output(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        const int n = _write(1, bytes.constData() + done, unsigned(bytes.size() - done));
#else
        const ssize_t n = ::write(1, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QByteArray crash_on, hang_on, slow_on;
    long slow_ms = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--low-priority") == 0) lower_priority();
        else if (i + 1 >= argc) break;
        else if (std::strcmp(argv[i], "--crash-on") == 0) crash_on = argv[++i];
        else if (std::strcmp(argv[i], "--hang-on") == 0) hang_on = argv[++i];
        else if (std::strcmp(argv[i], "--slow-on") == 0 && i + 2 < argc) {
            slow_on = argv[++i];
            slow_ms = std::strtol(argv[++i], nullptr, 10);
        }
    }

    QByteArray input;
    qsizetype taken = 0;  // bytes of `input` already answered
    char buf[64 * 1024];
    for (;;) {
        const qsizetype end = input.indexOf('\n', taken);
        if (end < 0) {
            input.remove(0, taken);
            taken = 0;
            const qsizetype n = read_input(buf, qsizetype(sizeof buf));
            if (n <= 0) break;  // the player closed our input: leave
            input.append(buf, n);
            continue;
        }
        const QByteArrayView line(input.constData() + taken, end + 1 - taken);
        taken = end + 1;

        quint64 id = 0;
        QByteArray path;
        QByteArray answer;
        if (dj::decode_tag_request(line, id, path)) {
            if (!crash_on.isEmpty() && path.contains(crash_on)) std::abort();
            if (!hang_on.isEmpty() && path.contains(hang_on)) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (!slow_on.isEmpty() && path.contains(slow_on))
                std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
            answer = dj::encode_tag_answer(id, dj::get_all_tags_local(path));
        } else {
            answer = "error\tbad request\n";  // keeps one answer per line
        }
        if (!write_output(answer)) break;  // the player is gone
    }
    return 0;
}
