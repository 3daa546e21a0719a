/*
 * Drives TagClient through a separate helper process and compares the results with tags read
 * in-process by get_all_tags_local, or with the fallback values of default_tags_local.
 * initTestCase has to run first: it synthesizes the tones that make() later copies under arbitrary
 * byte names and tags, so each case builds its own inputs in one shared temporary directory.
 * Crashes, hangs and slow reads are provoked by helper arguments that name a piece of the file
 * name, and other misbehaviour by a shell script put in the helper's place. The line encoding and
 * the rule for judging a late helper are checked directly, without a process.
 */
#include "support/native_names.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include "analysis/tag_client.h"
#include "analysis/tags.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace dj;

namespace {

using dj::test::run;

// Passes UTF-8 bytes and names the encoding, because TagLib takes a std::string as Latin-1 by
// default and would garble a title such as "Ça va".
TagLib::String tl(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

// Title, artist and tempo in the file's own tag kind (ID3v2 for MP3, comments for FLAC).
bool tag_file(const QByteArray &local, const QString &title, const QString &artist, const QString &bpm) {
    // The suffix alone picks the tag kind. Anything that does not end in .mp3 is opened as FLAC,
    // so callers may pass only these two kinds.
    if (local.endsWith(".mp3")) {
        TagLib::MPEG::File f(local.constData());
        // The argument true creates the tag if the file has none, as with a freshly copied tone;
        // without it the pointer could be null. The tag belongs to f and must not be deleted here.
        TagLib::ID3v2::Tag *t = f.ID3v2Tag(true);
        t->setTitle(tl(title));
        t->setArtist(tl(artist));
        // The tempo needs a frame of its own, since the common tag interface has setters for title
        // and artist but none for tempo. addFrame hands the frame over to the tag, which deletes
        // it.
        auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        tempo->setText(tl(bpm));
        t->addFrame(tempo);
        return f.save(TagLib::MPEG::File::ID3v2);
    }
    TagLib::FLAC::File f(local.constData());
    TagLib::Ogg::XiphComment *c = f.xiphComment(true);
    c->addField("TITLE", tl(title));
    c->addField("ARTIST", tl(artist));
    c->addField("BPM", tl(bpm));
    return f.save();
}

// Runs fn with this process's standard output going to a file, and returns what it wrote.
template <class Fn>
QByteArray capture_stdout(Fn fn) {
    // Text still in the stdio buffer has to reach the real output before the switch, or it would
    // land in the capture. The flush after fn is the counterpart: without it fn's last output
    // would appear after the restore and be missing from the result.
    std::fflush(stdout);
    QTemporaryFile out;
    if (!out.open()) return "<no capture>";
    // dup2 closes the descriptor it replaces, so a duplicate of the original is kept to put back
    // afterwards. Working on the descriptor rather than on a stream catches output whichever layer
    // writes it.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(out.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file position with out, so the position is at the end
    // of what fn wrote and must be rewound before reading.
    out.seek(0);
    return out.readAll();
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once per row
// of its _data partner. A failing QVERIFY or QCOMPARE returns from the slot at once, so size
// checks come before indexing, and threads are joined before the first check that follows them.
class TestTagClient : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Native paths of the untagged source tones, set once in initTestCase and only read after
    // that.
    QByteArray tone_mp3_, tone_flac_;
    // Filled by make() alone. A name used by several rows is listed several times; the later
    // unlink calls then just fail, and their result is ignored.
    QList<QByteArray> cleanup_;  // names Qt cannot list, removed by hand

    // The file need not exist: some cases use this to name a missing one.
    QByteArray local(const QString &name) const { return QFile::encodeName(dir_.filePath(name)); }

    // A tagged copy of a tone under the given (byte) file name.
    QByteArray make(const QByteArray &name, const QString &title, const QString &artist = "A",
                    const QString &bpm = "120.4") {
        // Joined as bytes because a name such as "Valse \xe9\xff.flac" is not valid UTF-8 and
        // might not survive a trip through QString.
        const QByteArray out = QFile::encodeName(dir_.path()) + "/" + name;
        // Every name without a .flac ending gets MP3 data, so a caller must use a suffix that fits
        // the content; a .wav name would hold MP3 data and then be tagged as FLAC.
        const QByteArray &src = name.endsWith(".flac") ? tone_flac_ : tone_mp3_;
        QFile in(QFile::decodeName(src));
        if (!in.open(QIODevice::ReadOnly)) return {};
        const QByteArray data = in.readAll();
        // Plain open() takes the name byte for byte, where QFile would want text. O_TRUNC matters
        // because rows reuse names: each starts again from the untagged tone instead of adding to
        // an earlier copy.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size()) return {};
        ::close(fd);
        // Null and empty differ here: QString() leaves the copy untagged, while an empty but
        // non-null title would still be written. The descriptor is closed by now, so TagLib
        // reopens a complete file. A failed step gives an empty path, which callers can test for.
        if (!title.isNull() && !tag_file(out, title, artist, bpm)) return {};
        cleanup_.append(out);
        return out;
    }

    // A fake helper made of a shell script.
    QString script(const QString &name, const QByteArray &body) {
        const QString p = dir_.filePath(name);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write("#!/bin/sh\n" + body + "\n");
        // Closed before it is ever started: this flushes the text, and Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return p;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString wav = dir_.filePath("tone.wav");
        // One second of mono sound: 22050 samples at 22050 Hz make a length of exactly 1.0, which
        // the WAV checks in failure_keeps_wav_length and missing_helper rely on. Changing the
        // duration here means changing them too.
        QVERIFY(run("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "330"}));
        // Needs a sox that can write MP3. A failure in this slot makes Qt Test skip all the cases,
        // which could not run without the tones.
        QVERIFY(run("sox", {wav, dir_.filePath("tone.mp3")}));
        QVERIFY(run("sox", {wav, dir_.filePath("tone.flac")}));
        tone_mp3_ = local("tone.mp3");
        tone_flac_ = local("tone.flac");
    }
    void cleanupTestCase() {
        // Runs while dir_ still exists, so that its own removal at destruction no longer meets
        // these names.
        for (const QByteArray &p : cleanup_) ::unlink(p.constData());
    }

    // Most cases below start the helper from this default path, so a failure here points to the
    // build layout rather than to the client.
    void helper_beside_executable() {
        const QFileInfo helper(TagClient::default_helper_path());
        QVERIFY2(helper.isExecutable(), qPrintable(helper.filePath()));
        QCOMPARE(helper.absolutePath(), QCoreApplication::applicationDirPath());
    }

    void protocol_round_trip_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("plain") << QByteArray("/m/a.mp3");
        QTest::newRow("newline and spaces") << QByteArray("/m/a b\nc .mp3");
        // These bytes can never be valid UTF-8, so the row fails if the path passes through text
        // on its way.
        QTest::newRow("not UTF-8") << QByteArray("/m/\xff\xfe\x80.flac");
        QTest::newRow("empty") << QByteArray();
    }
    void protocol_round_trip() {
        QFETCH(QByteArray, path);
        const QByteArray line = encode_tag_request(42, path);
        // A newline ends a message, so the only one may be the terminator. The path "/m/a b\nc
        // .mp3" would otherwise be taken for two requests.
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        quint64 id = 0;
        QByteArray back;
        QVERIFY(decode_tag_request(line, id, back));
        QCOMPARE(id, 42ull);
        QCOMPARE(back, path);

        TrackTags t;
        t.title = QString::fromUtf8("Line\nbreak \"q\" ☺");
        t.artist = "A";
        // 93.25 has an exact binary form, so this check does not depend on how many digits are
        // written; answer_texts_round_trip covers the harder case.
        t.duration = 93.25;
        // The tempo is carried as text, so a decimal comma has to come back unchanged rather than
        // be parsed.
        t.bpm = "120,5";
        const QByteArray answer = encode_tag_answer(7, t);
        QCOMPARE(answer.count('\n'), 1);
        const auto parsed = decode_tag_answer(answer);
        QVERIFY(parsed);
        QCOMPARE(parsed->id, 7ull);
        QCOMPARE(parsed->tags, t);
        // An unknown length has to stay unknown, and not return as 0 or as the previous value.
        t.duration.reset();
        QCOMPARE(decode_tag_answer(encode_tag_answer(8, t))->tags, t);
    }

    void protocol_rejects_data() {
        QTest::addColumn<QByteArray>("line");
        // Each row spoils one part of a request made of an id, a space and a path in hex, such as
        // "1 2f61" for the path /a.
        QTest::newRow("no id") << QByteArray(" 2f61\n");
        QTest::newRow("odd hex") << QByteArray("1 2f6\n");
        QTest::newRow("not hex") << QByteArray("1 2g61\n");
        QTest::newRow("id not a number") << QByteArray("x 2f61\n");
        QTest::newRow("no space") << QByteArray("12f61\n");
    }
    void protocol_rejects() {
        QFETCH(QByteArray, line);
        quint64 id;
        QByteArray path;
        QVERIFY(!decode_tag_request(line, id, path));
        // None of these lines has the tab-separated fields of an answer either, so the same rows
        // serve both decoders.
        QVERIFY(!decode_tag_answer(line));
    }

    // The answer's texts carry every character, the separators included.
    void answer_texts_round_trip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("tab") << QStringLiteral("a\tb");
        QTest::newRow("backslashes") << QStringLiteral("\\n is not \\\\ a newline\\");
        QTest::newRow("return and newline") << QStringLiteral("\r\n\r");
        QTest::newRow("empty") << QString();
        QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x8E\xB5 Tango");
    }
    void answer_texts_round_trip() {
        QFETCH(QString, text);
        TrackTags t;
        t.title = text;
        // Doubling the text makes the artist differ from the title unless the text is empty, so
        // swapped fields are noticed.
        t.artist = text + text;
        t.bpm = text;
        // The sum is 0.30000000000000004, not 0.3. Writing fewer than 17 significant digits would
        // lose the difference.
        t.duration = 0.1 + 0.2;  // read back to the last bit
        const QByteArray line = encode_tag_answer(3, t);
        QCOMPARE(line.count('\n'), 1);
        // Four tabs separate the five fields: id, length, title, artist and tempo. In the "tab"
        // row the texts hold 1 + 2 + 1 tabs of their own, so an encoder that let them through
        // would give 8.
        QCOMPARE(line.count('\t'), 4);
        const auto back = decode_tag_answer(line);
        QVERIFY(back);
        QCOMPARE(back->id, 3ull);
        QCOMPARE(back->tags, t);
    }

    void answer_rejects_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("length");  // of an accepted one; < 0: unknown
        QTest::newRow("well formed") << QByteArray("5\t93.5\tT\tA\t120\n") << true << 93.5;
        // A lone "-" stands for an unknown length and is valid, unlike the empty field further
        // down.
        QTest::newRow("no length") << QByteArray("5\t-\tT\tA\t\n") << true << -1.0;
        // A number that cannot be a length costs only the length: -4 is below zero and 1e999
        // overflows a double, yet title and artist are kept. Text that is not a number, such as
        // "9x", rejects the whole line instead.
        QTest::newRow("negative length") << QByteArray("5\t-4\tT\tA\t\n") << true << -1.0;
        QTest::newRow("length beyond a double") << QByteArray("5\t1e999\tT\tA\t\n") << true << -1.0;
        QTest::newRow("length not a number") << QByteArray("5\t9x\tT\tA\t\n") << false << 0.0;
        QTest::newRow("empty length") << QByteArray("5\t\tT\tA\t\n") << false << 0.0;
        QTest::newRow("field missing") << QByteArray("5\t1\tT\tA\n") << false << 0.0;
        QTest::newRow("field too many") << QByteArray("5\t1\tT\tA\t1\t2\n") << false << 0.0;
        QTest::newRow("unknown escape") << QByteArray("5\t1\tT\\x\tA\t\n") << false << 0.0;
        // The C++ literal ends in a backslash and a newline, so the last field holds an escape
        // with nothing after it.
        QTest::newRow("backslash at the end") << QByteArray("5\t1\tT\tA\t12\\\n") << false << 0.0;
        QTest::newRow("negative id") << QByteArray("-5\t1\tT\tA\t\n") << false << 0.0;
        QTest::newRow("old JSON answer") << QByteArray("{\"id\":5,\"title\":\"T\",\"artist\":\"\",\"duration\":1,\"bpm\":\"\"}\n")
                                         << false << 0.0;
    }
    void answer_rejects() {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(double, length);
        const auto a = decode_tag_answer(line);
        QCOMPARE(bool(a), accepted);
        // Rejected rows end here, so the 0.0 they carry as length is only a filler.
        if (!a) return;
        QCOMPARE(a->id, 5ull);
        QCOMPARE(a->tags.title, QStringLiteral("T"));
        // -1.0 stands for an absent length, matching the rows where the line is accepted but its
        // length is not.
        QCOMPARE(a->tags.duration.value_or(-1.0), length);
    }

    // Through the helper, every kind of file reads exactly as it does in-process.
    void same_as_in_process_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("title");  // what the tags say; null: untagged copy
        QTest::addColumn<int>("window");
        // With a window of 1 each request waits for the answer before it; with 16 all three
        // requests of this test can be under way together, which exercises the matching of answers
        // to files.
        for (int window : {1, 16}) {
            const QByteArray w = QByteArray::number(window);
            QTest::newRow("mp3 w" + w) << QByteArray("Samba.mp3") << "Samba Tag" << window;
            QTest::newRow("flac w" + w) << QByteArray("Tango.flac") << "Tango Tag" << window;
            QTest::newRow("untagged w" + w) << QByteArray("Jive.final.mp3") << QString() << window;
            QTest::newRow("newline w" + w) << QByteArray("two\nlines.mp3") << "Two Lines" << window;
            QTest::newRow("not UTF-8 w" + w) << QByteArray("Valse \xe9\xff.flac") << "Valse" << window;
            // Quotes, a question mark and an asterisk would be altered if the name ever passed
            // through a shell.
            QTest::newRow("quotes w" + w) << QByteArray("\"Ça\" 'va' ? *.mp3") << "Ça va" << window;
        }
    }
    void same_as_in_process() {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QFETCH(int, window);
        const QByteArray file = make(name, title);
        QVERIFY(!file.isEmpty());
        // Never created. It sits between two reads of the same good file, so an answer that
        // slipped by one place would show up in the third result.
        const QByteArray missing = local("gone.mp3");
        TagClient client;
        client.set_window(window);
        QList<TrackTags> got;
        client.read_many_local({file, missing, file}, [&](qsizetype, const TrackTags &t) {
            got.append(t);
            return true;
        });
        QCOMPARE(got.size(), 3);
        const TrackTags want = get_all_tags_local(file);
        // Checks the in-process reading itself against the known title; otherwise both ways could
        // agree on the same wrong value.
        QCOMPARE(want.title, title.isNull() ? default_tags_local(file).title : title);
        QCOMPARE(got[0], want);
        QCOMPARE(got[1], default_tags_local(missing));
        QCOMPARE(got[2], want);
        QCOMPARE(client.read_local(file), want);
        // A missing file is an ordinary answer, not a failure of the helper, so no restart may be
        // counted.
        QCOMPARE(client.restarts(), 0);
    }

    // Paths held as text reach the helper with a name's own bytes: the tags and the
    // length come back, and an untagged file's title shows its stray bytes as U+FFFD.
    void names_keep_their_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        for (const auto &c : dj::test::awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown;
    }
    void names_keep_their_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        dj::test::ByteNamedDir probe;
        DJ_NEED_BYTE_NAMES(probe);
        const QByteArray tagged = make(bytes + ".flac", "Tango Tag", "Band", "122.9");
        const QByteArray untagged = make(bytes + ".mp3", QString());
        QVERIFY(!tagged.isEmpty() && !untagged.isEmpty());
        // read_many and read take paths as text, while the _local calls take native bytes. The
        // test starts from bytes, converts them once and expects the client to recover the same
        // bytes.
        const QStringList paths = {path_from_native(tagged), path_from_native(untagged)};
        TagClient client;
        const QList<TrackTags> got = client.read_many(paths);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].title, QStringLiteral("Tango Tag"));
        QCOMPARE(got[0].artist, QStringLiteral("Band"));
        // The fraction is cut off, not rounded: "122.9" gives "122", where rounding would give
        // 123.
        QCOMPARE(got[0].bpm, QStringLiteral("122"));
        QVERIFY(got[0].duration);
        QCOMPARE(got[1].title, dj::test::as_stored(shown));  // the answer carries it as JSON text
        QVERIFY(got[1].duration);
        QCOMPARE(got[0], get_all_tags_local(tagged));
        QCOMPARE(got[1].duration, get_all_tags_local(untagged).duration);
        QCOMPARE(client.read(paths[1]), got[1]);
        QCOMPARE(client.restarts(), 0);
    }

    // A file that crashes or hangs the helper gets its defaults; the helper is started
    // again and the files after it read as usual.
    void broken_file_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("batch");
        for (const char *flag : {"--crash-on", "--hang-on"}) {
            QTest::addRow("%s one by one", flag) << flag << 1 << false;
            QTest::addRow("%s batch w1", flag) << flag << 1 << true;
            QTest::addRow("%s batch w16", flag) << flag << 16 << true;
        }
    }
    void broken_file() {
        QFETCH(QString, flag);
        QFETCH(int, window);
        QFETCH(bool, batch);
        // A good file follows each poisoned one, so every recovery is tested. With a window of 16
        // the requests for the later files may already be queued when file 1 brings the helper
        // down; they have to be asked again without counting as failures.
        const QList<QByteArray> files = {make("one.mp3", "One"), make("POISON two.mp3", "Two"),
                                         make("three.flac", "Three"), make("POISON four.flac", "Four"),
                                         make("five.mp3", "Five")};
        TagClient client;
        client.set_helper_arguments({flag, "POISON"});
        // Kept short because the hanging rows wait it out for both poisoned files.
        client.set_timeout_ms(400);
        client.set_window(window);
        QList<TrackTags> got;
        if (batch) {
            client.read_many_local(files, [&](qsizetype i, const TrackTags &t) {
                // Returning false ends the batch.
                if (i != got.size()) return false;  // out of order: shows as a size mismatch
                got.append(t);
                return true;
            });
        } else {
            for (const QByteArray &f : files) got.append(client.read_local(f));
        }
        QCOMPARE(got.size(), files.size());
        QCOMPARE(got[0].title, QString("One"));
        QCOMPARE(got[1], default_tags_local(files[1]));
        QCOMPARE(got[2].title, QString("Three"));
        QCOMPARE(got[2].bpm, QString("120"));
        QCOMPARE(got[3], default_tags_local(files[3]));
        QCOMPARE(got[4], get_all_tags_local(files[4]));
        // One restart for each poisoned file. A higher count would mean that a good file was
        // blamed, or a poisoned one tried again.
        QCOMPARE(client.restarts(), 2);
        QVERIFY(client.helper_available());
        // The arguments are still in force, but this name does not contain POISON, so it shows
        // that the client remains usable after two failures.
        QCOMPARE(client.read_local(files[0]).title, QString("One"));
    }

    // A file the helper fails on is reported as such; a WAV keeps the length its header
    // gives, read without the helper, and the files after it read as usual.
    void failure_keeps_wav_length_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<double>("length");  // 0: none
        for (const char *flag : {"--crash-on", "--hang-on"}) {
            QTest::addRow("%s wav", flag) << flag << QByteArray("POISON.wav") << 1.0;
            QTest::addRow("%s mp3", flag) << flag << QByteArray("POISON.mp3") << 0.0;
        }
    }
    void failure_keeps_wav_length() {
        QFETCH(QString, flag);
        QFETCH(QByteArray, name);
        QFETCH(double, length);
        // The WAV comes straight from the source tone, because make() would fill a .wav name with
        // MP3 data.
        const QByteArray bad = name.endsWith(".wav") ? local(name) : make(name, "Bad");
        // QFile::copy refuses to overwrite, and both WAV rows use the same name in the shared
        // directory, so the target has to be removed first.
        if (name.endsWith(".wav")) {
            QFile::remove(QFile::decodeName(bad));  // left by an earlier row that failed
            QVERIFY(QFile::copy(dir_.filePath("tone.wav"), QFile::decodeName(bad)));
        }
        const QList<QByteArray> files = {make("before.mp3", "Before"), bad, make("after.flac", "After")};
        TagClient client;
        client.set_helper_arguments({flag, "POISON"});
        client.set_timeout_ms(400);
        QList<TrackTags> got;
        QList<TagOutcome> outcomes;
        client.read_each_local(files, [&](qsizetype, const TrackTags &t, TagOutcome o) {
            got.append(t);
            outcomes.append(o);
            return true;
        });
        // Comparing the whole list also proves that there are three results before they are
        // indexed.
        QCOMPARE(outcomes, (QList<TagOutcome>{TagOutcome::read, TagOutcome::helper_failed, TagOutcome::read}));
        QCOMPARE(got[0].title, QString("Before"));
        QCOMPARE(got[1].title, default_tags_local(bad).title);
        // A missing length becomes 0 here, which is how the MP3 rows say that none is expected.
        QCOMPARE(got[1].duration.value_or(0), length);
        QCOMPARE(got[2].title, QString("After"));
        // The plain interface gives the same tags.
        QCOMPARE(client.read_local(bad), got[1]);
    }

    // A late helper is judged by its recent use of the CPU: busy means a parser loop, idle
    // means a slow medium, which may take up to the stall limit.
    void helper_wait_rule_data() {
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<double>("cpu");       // share of the time on the CPU; < 0: unknown
        QTest::addColumn<double>("runnable");  // share of looks wanting the CPU; < 0: unknown
        QTest::addColumn<int>("verdict");
        // The verdicts travel as int so that the enum need not be registered as a Qt meta type.
        const int wait = int(HelperWait::keep_waiting), busy = int(HelperWait::busy), stalled = int(HelperWait::stalled);
        QTest::newRow("busy before the time-out") << qint64(2900) << 1.0 << 1.0 << wait;
        // The limits are inclusive: 2900 ms of 3000 still waits while 3000 does not, and below
        // 29900 ms of 30000 waits while 30000 is stalled.
        QTest::newRow("busy at the time-out") << qint64(3000) << 1.0 << 1.0 << busy;
        QTest::newRow("loaded machine") << qint64(3100) << 0.3 << 1.0 << busy;
        // Either sign is enough. Here the helper got only 4% of the CPU but wanted it in 90% of
        // the looks, so it is starved rather than idle. The next row is the reverse: no look found
        // it runnable, but a share exactly at BUSY_CPU_SHARE already counts.
        QTest::newRow("very loaded machine") << qint64(3100) << 0.04 << 0.9 << busy;
        QTest::newRow("barely on the CPU") << qint64(3100) << BUSY_CPU_SHARE << 0.0 << busy;
        QTest::newRow("CPU time only (Windows)") << qint64(3100) << 0.5 << -1.0 << busy;
        QTest::newRow("slow medium") << qint64(3100) << 0.02 << 0.1 << wait;
        QTest::newRow("slow medium, CPU time only") << qint64(3100) << 0.02 << -1.0 << wait;
        QTest::newRow("slow medium, long") << qint64(29900) << 0.0 << 0.0 << wait;
        QTest::newRow("medium never answers") << qint64(30000) << 0.0 << 0.0 << stalled;
        // With neither share known there is no sign of a slow medium, so the longer limit is not
        // granted and the time-out applies.
        QTest::newRow("nothing known: the clock decides") << qint64(3000) << -1.0 << -1.0 << busy;
        QTest::newRow("nothing known, before the time-out") << qint64(2000) << -1.0 << -1.0 << wait;
    }
    void helper_wait_rule() {
        QFETCH(qint64, waited);
        QFETCH(double, cpu);
        QFETCH(double, runnable);
        QFETCH(int, verdict);
        HelperActivity recent;
        // A negative share leaves the field at its default, which stands for unknown; storing -1
        // would pass for a measured value.
        if (cpu >= 0) recent.cpu_share = cpu;
        if (runnable >= 0) recent.runnable_share = runnable;
        QCOMPARE(int(judge_helper_wait(waited, recent, 3000, 30000)), verdict);
    }

    // With the player's own limits: a file on a slow medium that takes longer than the
    // time-out is read in full, while a parser loop is still cut off within 5 s.
    void slow_medium_or_parser_loop_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("read");
        // 3600 ms lies 600 ms past the default time-out, so a client that went by the clock alone
        // would give the file up.
        QTest::newRow("slow medium") << QStringList{"--slow-on", "TARGET", "3600"} << true;
        QTest::newRow("parser loop") << QStringList{"--hang-on", "TARGET"} << false;
    }
    void slow_medium_or_parser_loop() {
        QFETCH(QStringList, args);
        QFETCH(bool, read);
        const QList<QByteArray> files = {make("first.mp3", "First"), make("TARGET.flac", "Target"),
                                         make("last.mp3", "Last")};
        TagClient client;
        // The limits are deliberately left untouched in this test; if the default changes, the
        // 3600 and 5000 ms figures have to be chosen anew.
        QCOMPARE(client.timeout_ms(), 3000);
        client.set_helper_arguments(args);
        // The target is requested only after the first answer, so the time measured between the
        // two callbacks belongs to the target alone.
        client.set_window(1);
        QList<TrackTags> got;
        QList<TagOutcome> outcomes;
        QElapsedTimer clock;
        qint64 target_ms = -1;
        client.read_each_local(files, [&](qsizetype i, const TrackTags &t, TagOutcome o) {
            if (i == 0) clock.start();  // the helper is up; the target's request is on its way
            if (i == 1) target_ms = clock.elapsed();
            got.append(t);
            outcomes.append(o);
            return true;
        });
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].title, QString("First"));
        QCOMPARE(got[2].title, QString("Last"));
        if (read) {
            QVERIFY2(target_ms >= 3600, qPrintable(QString::number(target_ms)));  // past the old 3 s
            QCOMPARE(outcomes[1], TagOutcome::read);
            QCOMPARE(got[1], get_all_tags_local(files[1]));
            QCOMPARE(got[1].title, QString("Target"));
            QCOMPARE(client.restarts(), 0);
        } else {
            QVERIFY2(target_ms < 5000, qPrintable(QString::number(target_ms)));
            // The parser loop uses the CPU, so it is cut off near the 3000 ms time-out and costs
            // one restart, without being given the longer limit for idle helpers.
            QCOMPARE(outcomes[1], TagOutcome::helper_failed);
            QCOMPARE(got[1], default_tags_local(files[1]));
            QCOMPARE(client.restarts(), 1);
        }
    }

    // A medium that never answers is given up at the stall limit; a raised stop flag ends
    // the wait at once, without reporting the file.
    void stalled_or_stopped_wait_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stall limit") << false;
        QTest::newRow("stop flag") << true;
    }
    void stalled_or_stopped_wait() {
        QFETCH(bool, stop);
        const QList<QByteArray> files = {make("ok.mp3", "Ok"), make("DEAD.mp3", "Dead"), make("next.mp3", "Next")};
        TagClient client;
        // 600000 ms is ten minutes, far beyond the 60 s allowed below, so the file can never be
        // answered within the test.
        client.set_helper_arguments({"--slow-on", "DEAD", "600000"});
        client.set_timeout_ms(300);
        // The stall limit lies well above the 300 ms time-out, so taking at least 1500 ms proves
        // that the idle helper got the longer wait. For the stop row it is raised to ten minutes,
        // leaving the flag as the only thing that can end the wait in time.
        client.set_stall_limit_ms(stop ? 600000 : 1500);
        // Shared ownership, because both the client and the stopper thread hold the flag.
        const auto flag = std::make_shared<std::atomic<bool>>(false);
        client.set_stop_flag(flag);
        QList<TrackTags> got;
        QList<TagOutcome> outcomes;
        std::thread stopper;
        QElapsedTimer clock;
        clock.start();
        client.read_each_local(files, [&](qsizetype, const TrackTags &t, TagOutcome o) {
            got.append(t);
            outcomes.append(o);
            // Starts the stopper once the first file is in and the client turns to the dead one.
            // The 800 ms delay goes past the time-out, so the flag arrives during the extended
            // wait.
            if (stop && got.size() == 1)
                stopper = std::thread([flag] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(800));
                    flag->store(true);
                });
            return true;
        });
        const qint64 took = clock.elapsed();
        // Only the stop row starts the thread, hence the test. It must be joined before the checks
        // below, since one that fails returns at once, and destroying a joinable std::thread ends
        // the program.
        if (stopper.joinable()) stopper.join();
        QVERIFY2(took < 60000, qPrintable(QString::number(took)));
        if (stop) {
            QCOMPARE(got.size(), 1);
            // Being stopped is not a failure of the helper, so it is not counted as a restart, and
            // the dead file is not reported.
            QCOMPARE(client.restarts(), 0);
            // The killed helper leaves nothing behind for the next read.
            client.set_stop_flag(nullptr);
            QCOMPARE(client.read_local(files[2]).title, QString("Next"));
        } else {
            QVERIFY2(took >= 1500, qPrintable(QString::number(took)));
            QCOMPARE(outcomes, (QList<TagOutcome>{TagOutcome::read, TagOutcome::helper_failed, TagOutcome::read}));
            QCOMPARE(got[1], default_tags_local(files[1]));
            QCOMPARE(got[2].title, QString("Next"));
            QCOMPARE(client.restarts(), 1);
        }
    }

    // Helpers that misbehave without crashing: every file still comes back, as defaults.
    void misbehaving_helper_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("exits at once") << QByteArray("exit 0");
        // The loop keeps the script alive and sends one line per request, so the client has to
        // judge the content, not an exit.
        QTest::newRow("garbage answers") << QByteArray("while read -r l; do echo 'not json'; done");
        QTest::newRow("wrong id") << QByteArray(
            "while read -r l; do echo '{\"id\":999,\"title\":\"X\",\"artist\":\"\",\"duration\":1,\"bpm\":\"\"}'; done");
        // Reads each request and says nothing, so only the time limits can end the wait.
        QTest::newRow("never answers") << QByteArray("while read -r l; do :; done");
        QTest::newRow("answers on stderr") << QByteArray("while read -r l; do echo oops >&2; done");
    }
    void misbehaving_helper() {
        QFETCH(QByteArray, body);
        const QString fake = script("fake.sh", body);
        const QList<QByteArray> files = {make("a.mp3", "A"), make("b.flac", "B"), make("c.mp3", "C")};
        TagClient client;
        client.set_helper_path(fake);
        client.set_timeout_ms(300);
        client.set_stall_limit_ms(300);  // one that never answers sits idle, as if its medium were slow
        // One client serves both passes, so its failures from the first must not keep the second
        // from trying again.
        for (int window : {1, 8}) {
            client.set_window(window);
            QList<TrackTags> got;
            client.read_many_local(files, [&](qsizetype, const TrackTags &t) {
                got.append(t);
                return true;
            });
            QCOMPARE(got.size(), 3);
            for (int i = 0; i < 3; ++i) QCOMPARE(got[i], default_tags_local(files[i]));
        }
        // Three files in each of two passes, each costing one restart. The count runs over the
        // life of the client and is not reset by a new batch or window.
        QCOMPARE(client.restarts(), 6);
        // Pointed back at the real helper, the same client reads properly again.
        client.set_helper_path(TagClient::default_helper_path());
        QCOMPARE(client.read_local(files[1]).title, QString("B"));
    }

    // No helper at all: defaults, no reading in-process, and one "[Tags] " line per run.
    void missing_helper() {
        const QByteArray file = make("lonely.mp3", "Lonely");
        TrackTags a, b, c;
        bool available_a = true, available_b = true;
        // The results are copied out and checked afterwards: inside the lambda a failed check
        // would leave only the lambda, and its message would go into the captured file.
        const QByteArray out = capture_stdout([&] {
            TagClient first;
            first.set_helper_path(dir_.filePath("no-such-helper"));
            a = first.read_local(file);
            b = first.read_local(file);
            available_a = first.helper_available();
            TagClient second;
            second.set_helper_path(dir_.filePath("no-such-helper"));
            c = second.read_local(file);
            available_b = second.helper_available();
        });
        QCOMPARE(a, default_tags_local(file));
        QCOMPARE(b, a);
        QCOMPARE(c, a);
        QVERIFY(!available_a);
        QVERIFY(!available_b);
        // Two clients and three reads give a single line, so the message is held back for the
        // whole process and not per client. An earlier case that used a missing helper would use
        // up the line and break this one.
        QCOMPARE(out.count("[Tags] "), 1);
        QVERIFY2(out.startsWith("[Tags] ") && out.endsWith('\n'), out.constData());

        // Only WAV files still get a length, from their header.
        TagClient third;
        third.set_helper_path(dir_.filePath("no-such-helper"));
        const TrackTags wav = third.read_local(local("tone.wav"));
        QCOMPARE(wav.title, QString("tone"));
        QVERIFY(wav.duration);
        QCOMPARE(*wav.duration, 1.0);
        // Without a helper an MP3 gets no length, which shows that the file is not quietly parsed
        // in-process.
        QVERIFY(!third.read_local(tone_mp3_).duration);
    }

    // Stopping a batch midway leaves no stale answers behind for the next read.
    void stop_midway() {
        QList<QByteArray> files;
        for (int i = 0; i < 10; ++i)
            files.append(make("s" + QByteArray::number(i) + ".mp3", "S" + QString::number(i)));
        TagClient client;
        // With a window of 8, requests beyond the third file may already be sent when the callback
        // stops the batch, which creates the leftovers this case is about.
        client.set_window(8);
        QStringList seen;
        client.read_many_local(files, [&](qsizetype, const TrackTags &t) {
            seen.append(t.title);
            return seen.size() < 3;
        });
        // The third title is included because the callback stores it before it returns false.
        QCOMPARE(seen, (QStringList{"S0", "S1", "S2"}));
        // Both files may have been requested before the stop. An answer left in the pipe would
        // show up here as the wrong title.
        QCOMPARE(client.read_local(files[9]).title, QString("S9"));
        QCOMPARE(client.read_local(files[4]).title, QString("S4"));
    }

    // With several helpers reading at once, results still come in the files' order, and a
    // file that crashes or hangs its helper costs only that file: the other helpers read on,
    // and what its helper had queued behind it is read again.
    void several_helpers_data() {
        QTest::addColumn<QString>("flag");  // empty: no broken file
        QTest::addColumn<int>("helpers");
        QTest::addColumn<int>("window");
        // An empty flag gives the healthy baseline, and *flag tests its first character to choose
        // the row's name.
        for (const char *flag : {"", "--crash-on", "--hang-on"})
            for (int helpers : {2, 4})
                for (int window : {1, 5})
                    QTest::addRow("%s %d helpers w%d", *flag ? flag : "all good", helpers, window)
                        << flag << helpers << window;
    }
    void several_helpers() {
        QFETCH(QString, flag);
        QFETCH(int, helpers);
        QFETCH(int, window);
        QList<QByteArray> files;
        QList<int> poisoned;
        for (int i = 0; i < 40; ++i) {
            // The positions cover different situations: 3 comes early, 17 and 18 follow each
            // other, and 39 is the last, with nothing behind it. File 17 is an MP3 and the others
            // are FLAC, since multiples of 3 get that suffix.
            const bool bad = !flag.isEmpty() && (i == 3 || i == 17 || i == 18 || i == 39);
            if (bad) poisoned << i;
            const QByteArray name = (bad ? "POISON p" : "p") + QByteArray::number(i) + (i % 3 ? ".mp3" : ".flac");
            files.append(make(name, "P" + QString::number(i)));
            QVERIFY(!files.back().isEmpty());
        }
        TagClient client;
        if (!flag.isEmpty()) client.set_helper_arguments({flag, "POISON"});
        client.set_timeout_ms(600);
        client.set_helpers(helpers);
        client.set_window(window);
        QCOMPARE(client.helpers(), helpers);
        QList<qsizetype> order;
        QList<TrackTags> got;
        QList<TagOutcome> outcomes;
        int most_running = 0;
        client.read_each_local(files, [&](qsizetype i, const TrackTags &t, TagOutcome o) {
            order << i;
            got << t;
            outcomes << o;
            // Sampled at each result, because the number of running helpers can change in the
            // course of the run.
            most_running = std::max(most_running, client.helpers_running());
            return true;
        });
        QCOMPARE(got.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(order[i], qsizetype(i));
            if (poisoned.contains(i)) {
                QCOMPARE(outcomes[i], TagOutcome::helper_failed);
                QCOMPARE(got[i], default_tags_local(files[i]));
            } else {
                // Holds also for files that were queued behind a poisoned one in the same helper:
                // losing their helper must not mark them as failed.
                QCOMPARE(outcomes[i], TagOutcome::read);
                QCOMPARE(got[i].title, "P" + QString::number(i));
                QVERIFY(got[i].duration);
            }
        }
        // Exactly one restart per poisoned file, and 0 in the healthy rows, however many requests
        // were lost along with a helper.
        QCOMPARE(client.restarts(), int(poisoned.size()));
        QVERIFY2(most_running >= 2, qPrintable(QString::number(most_running)));  // they did read side by side
        QVERIFY(most_running <= helpers);
    }

    // A short list needs one helper only; the count stays within its bounds, and the one
    // for this machine is one less than the cores, at least one and at most four.
    void helper_count_bound() {
        const int cores = QThread::idealThreadCount();
        // With a maximum of four, 8 cores give 7 and are cut to 4, while a single core gives 0 and
        // is raised to 1.
        QCOMPARE(TagClient::default_helper_count(), std::clamp(cores - 1, 1, TagClient::MAX_HELPERS));
        TagClient client;
        QCOMPARE(client.helpers(), 1);
        client.set_helpers(0);
        QCOMPARE(client.helpers(), 1);
        client.set_helpers(99);
        QCOMPARE(client.helpers(), TagClient::MAX_HELPERS);
        // The count is at its maximum here, so only the shortness of the list can keep the number
        // of running helpers down.
        const QList<QByteArray> files = {make("c1.mp3", "C1"), make("c2.flac", "C2"), make("c3.mp3", "C3")};
        QStringList titles;
        client.read_many_local(files, [&](qsizetype, const TrackTags &t) {
            titles << t.title;
            return true;
        });
        QCOMPARE(titles, (QStringList{"C1", "C2", "C3"}));
        QCOMPARE(client.helpers_running(), 1);  // three requests fit the first helper's window
        client.set_helpers(1);
        QCOMPARE(client.helpers_running(), 1);
    }

    // A raised stop flag ends a run of several helpers quickly, while one of them waits on a
    // medium that does not answer and the others have read ahead: nothing from the file on
    // is reported, and no answer is left behind for the next run.
    void stop_with_several_helpers() {
        QList<QByteArray> files;
        // Only file 6 is dead, so six good files come before it and there are plenty behind it for
        // the other helpers to read ahead.
        for (int i = 0; i < 30; ++i)
            files.append(make((i == 6 ? "DEAD q" : "q") + QByteArray::number(i) + ".mp3", "Q" + QString::number(i)));
        TagClient client;
        client.set_helper_arguments({"--slow-on", "DEAD", "600000"});
        client.set_timeout_ms(300);
        // As long as the medium's own delay, so neither the stall limit nor an answer can end the
        // run before the flag does.
        client.set_stall_limit_ms(600000);
        client.set_helpers(3);
        client.set_window(2);
        const auto flag = std::make_shared<std::atomic<bool>>(false);
        client.set_stop_flag(flag);
        QList<qsizetype> seen;
        // Started before the run, so the 1500 ms must be enough to start the helpers and read
        // files 0 to 5. They also exceed the 300 ms time-out, so the idle helper has by then been
        // granted more time.
        std::thread stopper([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            flag->store(true);
        });
        QElapsedTimer clock;
        clock.start();
        client.read_each_local(files, [&](qsizetype i, const TrackTags &, TagOutcome) {
            seen << i;
            return true;
        });
        const qint64 took = clock.elapsed();
        stopper.join();
        // Results are handed over in file order, so anything read beyond file 6 is held back and
        // dropped when the flag ends the run.
        QCOMPARE(seen, (QList<qsizetype>{0, 1, 2, 3, 4, 5}));
        QVERIFY2(took < 20000, qPrintable(QString::number(took)));  // the flag, not the medium, ended it
        QCOMPARE(client.restarts(), 0);
        // The flag is still raised, so it has to be taken away before the client can read again.
        client.set_stop_flag(nullptr);
        QStringList titles;
        // Picks files 20 to 23, none of them dead. An answer kept from the stopped run would
        // appear as a wrong title or out of place.
        client.read_many_local(files.mid(20, 4), [&](qsizetype, const TrackTags &t) {
            titles << t.title;
            return true;
        });
        QCOMPARE(titles, (QStringList{"Q20", "Q21", "Q22", "Q23"}));
    }

    // The tag worker creates its client in its own thread and reads there.
    void client_in_worker_thread() {
        QList<QByteArray> files;
        for (int i = 0; i < 12; ++i)
            files.append(make("w" + QByteArray::number(i) + (i % 2 ? ".flac" : ".mp3"), "W" + QString::number(i)));
        QStringList titles;
        // Stays at -1 unless the worker gets to the end, so 0 cannot be mistaken for a value that
        // was never set.
        int restarts = -1;
        std::thread worker([&] {
            TagClient client;
            for (const QByteArray &f : files) titles.append(client.read_local(f).title);
            restarts = client.restarts();
        });
        // The join makes the worker's writes visible here, so the plain list and int need no lock.
        // The checks run on the main thread, after the client has been destroyed in the thread
        // that created it.
        worker.join();
        QCOMPARE(titles.size(), 12);
        for (int i = 0; i < 12; ++i) QCOMPARE(titles[i], "W" + QString::number(i));
        QCOMPARE(restarts, 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below, after
// the definition; without it the meta-object code would be missing at link time.
DJ_TEST_MAIN(TestTagClient)
#include "test_tag_client.moc"
