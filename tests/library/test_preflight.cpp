// The pre-event check's rules over real files: a table of small playlists against the
// problems found, and a file that hangs the decoder being cut off.
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include "audio/decoder.h"
#include "core/i18n.h"
#include "library/preflight.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace dj;

namespace {

// The fade the table is judged against: tracks shorter than 6 s end before it is over.
const FadeTiming FADE{5.0, 1.0};

QByteArray tone_wav(double seconds) {
    return test::pcm16_wav(8000, 1, qint64(std::llround(seconds * 8000)),
                           [](qint64 n) { return 0.3 * std::sin(double(n) * 0.2); });
}

const char *kind_name(ProblemKind k) {
    switch (k) {
    case ProblemKind::missing: return "missing";
    case ProblemKind::undecodable: return "undecodable";
    case ProblemKind::unknown_length: return "unknown_length";
    case ProblemKind::too_short: return "too_short";
    case ProblemKind::wrong_tempo: return "wrong_tempo";
    case ProblemKind::duplicate: return "duplicate";
    }
    return "?";
}

// Runs a whole check and waits for its end.
std::vector<PreflightProblem> run_check(const Playlist &list, ProbeSettings settings = {}) {
    PreflightCheck check(list, FADE, settings);
    QSignalSpy done(&check, &PreflightCheck::finished);
    check.start();
    if (!done.wait(30000)) return {};
    return check.problems();
}

}  // namespace

class TestPreflight : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString path_of(const QString &name) const { return dir_.filePath(name); }

    // One entry per "kind;category;bpm" description; the same kind names the same file.
    //   long, short: a 7 s or 3 s tone whose tags have been read
    //   unread_long, unread_short: the same files, no tags read yet
    //   zero_long: the long file with a stored length of 0, which is no length
    //   missing: no such file; garbage: bytes that are no audio, named .mp3
    //   wav_as_mp3: a 7 s WAV named .mp3; nolength: a WAV named .flac (no tag length)
    //   folder: a folder row
    TrackPtr entry_of(const QString &desc) const {
        const QStringList f = desc.split(QLatin1Char(';'));
        const QString kind = f.value(0);
        if (kind == QLatin1String("folder")) return TrackEntry::make_folder(dir_.path(), QStringLiteral("sub"));
        static const QMap<QString, QString> files = {
            {"long", "long.wav"},       {"short", "short.wav"},         {"unread_long", "long.wav"},
            {"unread_short", "short.wav"}, {"zero_long", "long.wav"},   {"missing", "missing.wav"},
            {"garbage", "garbage.mp3"}, {"wav_as_mp3", "tone.mp3"},     {"nolength", "tone.flac"},
        };
        const QString path = path_of(files.value(kind));
        TrackPtr e = TrackEntry::make_file(path, kind);
        if (kind == QLatin1String("long") || kind == QLatin1String("wav_as_mp3")) e->set_duration(7.0);
        if (kind == QLatin1String("short")) e->set_duration(3.0);
        if (kind == QLatin1String("zero_long")) e->set_duration(0.0);
        if (kind == QLatin1String("long") || kind == QLatin1String("short") || kind == QLatin1String("zero_long"))
            e->set_tags_loaded(true);
        e->set_text("category", f.value(1));
        e->set_text("bpm", f.value(2));
        return e;
    }

private slots:
    void initTestCase() {
        set_lang(QStringLiteral("en"));
        QVERIFY(dir_.isValid());
        QVERIFY(test::write_file_bytes(path_of("long.wav"), tone_wav(7.0)));
        QVERIFY(test::write_file_bytes(path_of("short.wav"), tone_wav(3.0)));
        QVERIFY(test::write_file_bytes(path_of("tone.mp3"), tone_wav(7.0)));
        QVERIFY(test::write_file_bytes(path_of("tone.flac"), tone_wav(7.0)));
        QByteArray junk(20000, '\0');
        for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) % 251);
        QVERIFY(test::write_file_bytes(path_of("garbage.mp3"), junk));
        // The mixer is open, as in the program: a file the decoder refuses is offered to it.
        QCOMPARE(SDL_Init(SDL_INIT_AUDIO), 0);
        QCOMPARE(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0);
    }

    void cleanupTestCase() {
        Mix_CloseAudio();
        SDL_Quit();
    }

    void problems_found_data() {
        QTest::addColumn<QString>("list");        // entry descriptions joined by "|"
        QTest::addColumn<QStringList>("expected");  // "number kind", in playlist order
        using L = QStringList;
        QTest::newRow("fine") << "long" << L{};
        QTest::newRow("missing") << "missing" << L{"1 missing"};
        QTest::newRow("garbage named .mp3") << "garbage" << L{"1 undecodable"};
        QTest::newRow("content decides, not the name") << "wav_as_mp3" << L{};
        QTest::newRow("short") << "short" << L{"1 too_short"};
        QTest::newRow("tags read now: long") << "unread_long" << L{};
        QTest::newRow("tags read now: short") << "unread_short" << L{"1 too_short"};
        QTest::newRow("a length of 0 is read again") << "zero_long" << L{};
        QTest::newRow("no length anywhere") << "nolength" << L{"1 unknown_length"};
        QTest::newRow("duplicates") << "long|short|long" << L{"1 duplicate", "2 too_short", "3 duplicate"};
        QTest::newRow("folder rows ignored, not numbered")
            << "folder|missing|folder|short" << L{"1 missing", "2 too_short"};
        QTest::newRow("missing and wrong tempo") << "missing;Jive;120" << L{"1 missing", "1 wrong_tempo"};

        // Each dance at, below, above, half and double its range.
        struct Case {
            const char *dance;
            int at, below, above, half, twice;
        };
        const Case dances[] = {
            {"Valse Lente", 84, 80, 94, 42, 180},     {"Tango", 128, 120, 136, 64, 260},
            {"Valse Viennoise", 180, 170, 184, 88, 350}, {"Slow Fox", 112, 108, 124, 58, 230},
            {"Quick Step", 204, 195, 212, 100, 400},  {"Samba", 100, 96, 108, 50, 208},
            {"Cha-Cha-Cha", 124, 116, 132, 60, 250},  {"Rumba", 108, 92, 112, 50, 200},
            {"Paso Doble", 122, 117, 127, 61, 248},   {"Jive", 176, 164, 180, 84, 340},
        };
        for (const Case &c : dances) {
            const auto row = [&](const char *what, int bpm, bool right) {
                QTest::addRow("%s %s", c.dance, what)
                    << QStringLiteral("long;%1;%2").arg(QString::fromUtf8(c.dance)).arg(bpm)
                    << (right ? L{} : L{"1 wrong_tempo"});
            };
            row("at", c.at, true);
            row("below", c.below, false);
            row("above", c.above, false);
            row("half", c.half, true);
            row("double", c.twice, true);
        }
        QTest::newRow("one beat of rounding") << "long;Jive;177" << L{};
        QTest::newRow("two beats off") << "long;Jive;178" << L{"1 wrong_tempo"};
        QTest::newRow("decimal tempo") << "long;Jive;172.5" << L{};
        QTest::newRow("not a number") << "long;Jive;abc" << L{};
        QTest::newRow("decimal comma") << "long;Jive;120,5" << L{};
        QTest::newRow("empty tempo") << "long;Jive;" << L{};
        QTest::newRow("not a dance") << "long;Libre / Autre;20" << L{};
        QTest::newRow("no category") << "long;;20" << L{};
    }

    void problems_found() {
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        Playlist playlist;
        for (const QString &desc : list.split(QLatin1Char('|'))) playlist.push_back(entry_of(desc));
        QStringList found;
        for (const PreflightProblem &p : run_check(playlist))
            found << QStringLiteral("%1 %2").arg(p.number).arg(QLatin1String(kind_name(p.kind)));
        QCOMPARE(found, expected);
    }

    // The texts carry the figures the DJ needs.
    void problem_texts() {
        const Playlist list = {entry_of("short;Jive;120"), entry_of("short")};
        const std::vector<PreflightProblem> p = run_check(list);
        QCOMPARE(int(p.size()), 5);
        QCOMPARE(p[0].text, QStringLiteral("Too short: 00:03, the fade ends at 00:06"));
        QCOMPARE(p[1].text, QStringLiteral("Tempo 120 BPM outside Jive (168–176 BPM)"));
        QCOMPARE(p[2].text, QStringLiteral("Same file as #2"));
        QCOMPARE(p[0].title, QStringLiteral("short"));
    }

#ifndef _WIN32
    // A pipe whose writer sends the start of a WAV file and then nothing more: the decoder
    // waits for data that never comes, and the check cuts it off after 5 s.
    void hanging_decode_is_cut_off() {
        const QString fifo = path_of("stalled.wav");
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // Opened for reading and writing, the pipe has its writer before the check
        // opens it, and that writer then stays silent.
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const QByteArray head = tone_wav(60.0).left(2000);
        QCOMPARE(::write(fd, head.constData(), size_t(head.size())), ssize_t(head.size()));
        TrackPtr e = TrackEntry::make_file(fifo, QStringLiteral("stalled"));
        e->set_duration(60.0);
        QElapsedTimer t;
        t.start();
        const std::vector<PreflightProblem> p = run_check({e});
        const qint64 ms = t.elapsed();
        ::close(fd);
        QCOMPARE(int(p.size()), 1);
        QCOMPARE(p[0].kind, ProblemKind::undecodable);
        QVERIFY2(ms >= 4500, qPrintable(QString::number(ms)));  // it did wait for the data
    }
#endif
};

DJ_TEST_MAIN(TestPreflight)
#include "test_preflight.moc"
