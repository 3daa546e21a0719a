// dj-tavrel-tagreader: reads track tags for the player in a process of its own, so
// that a file which crashes or hangs the tag reader costs only this process. One
// request line in, one answer line out (see analysis/tag_client.h).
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
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QByteArray crash_on, hang_on, slow_on;
    long slow_ms = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--crash-on") == 0) crash_on = argv[++i];
        else if (std::strcmp(argv[i], "--hang-on") == 0) hang_on = argv[++i];
        else if (std::strcmp(argv[i], "--slow-on") == 0 && i + 2 < argc) {
            slow_on = argv[++i];
            slow_ms = std::strtol(argv[++i], nullptr, 10);
        }
    }

    std::string line;
    char buf[4096];
    for (;;) {
        line.clear();
        bool got = false;
        while (std::fgets(buf, sizeof buf, stdin)) {
            got = true;
            line += buf;
            if (!line.empty() && line.back() == '\n') break;
        }
        if (!got) break;  // the player closed our input: leave

        quint64 id = 0;
        QByteArray path;
        QByteArray answer;
        if (dj::decode_tag_request(QByteArrayView(line.data(), qsizetype(line.size())), id, path)) {
            if (!crash_on.isEmpty() && path.contains(crash_on)) std::abort();
            if (!hang_on.isEmpty() && path.contains(hang_on)) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (!slow_on.isEmpty() && path.contains(slow_on))
                std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
            answer = dj::encode_tag_answer(id, dj::get_all_tags_local(path));
        } else {
            answer = "{\"error\":\"bad request\"}\n";  // keeps one answer per line
        }
        std::fwrite(answer.constData(), 1, std::size_t(answer.size()), stdout);
        std::fflush(stdout);
    }
    return 0;
}
