/*
 * Tests the setlist file from its bytes up to the window that saves and loads it. The lower tests
 * call the document, backup and CSV functions directly; the others drive a DJApp through
 * AppFixture, whose dialogs take their answers from queues filled beforehand and record each call.
 * An empty queue acts as a cancelled box, so a test must queue its answers before the action that
 * asks. Playlist, dancer names, current file and unsaved flag form the state that these tests
 * follow together. The program also serves as its own child process: started with a special
 * argument, it only saves in a loop until it is killed.
 */
#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"
#include "support/unprivileged.h"

#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/setlist.h"
#include "ui/themed_button.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace dj;
using dj::test::AppFixture;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same here; tests that care about the difference ask QFileInfo::exists.
QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates the file and writes it in place, without a backup. It plants content that the
// application did not write itself; the file is closed when f goes out of scope, before the caller
// goes on.
bool write_bytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A playlist with a folder row and annotated file rows: non-ASCII, a line break, a comma
// and quotes in the notes, a path whose bytes are not UTF-8.
Playlist annotated_list(const QString &dir) {
    Playlist pl;
    pl.push_back(TrackEntry::make_folder(dir + "/Latines", "Latines"));
    auto a = TrackEntry::make_file(dir + "/Été à Rio.mp3", "Été à Rio");
    a->set_text("artist", "Orquesta «Sol»");
    a->set_text("category", "Samba");
    a->set_text("bpm", "100");
    a->set_text("notes", "Entrée, puis \"pause\"\nDeuxième ligne 💃");
    a->set_text("color", "#ff8800");
    a->set_duration(183.4);
    // Marks this entry as read, in contrast to the last one, so the list carries both states
    // through a save and a load.
    a->set_tags_loaded(true);
    pl.push_back(a);
    // Saved while tags were still being read: file-name title, null duration, unread mark.
    pl.push_back(TrackEntry::make_file(path_from_native(QFile::encodeName(dir) + "/caf\xe9.wav"), "caf\xef\xbf\xbd"));
    return pl;
}

// Names are keyed by path. The last path has no row in annotated_list, so a save or load that kept
// only the names of listed tracks would fail the comparison in round_trip.
DancerTable annotated_dancers(const QString &dir) {
    return {{dir + "/Été à Rio.mp3", "Anna & Luc"},
            {path_from_native(QFile::encodeName(dir) + "/caf\xe9.wav"), "Zoë"},
            {dir + "/gone.mp3", "Kept though not listed"}};
}

// One file's content, written by a child process again and again until it is killed.
QByteArray kill_content(char which) {
    // The content depends on the letter alone, the time stamp being fixed. Parent and child
    // processes can thus each build it and get the same bytes, which the exact comparison in
    // kill_during_saves relies on. The 3000 entries make each write long enough to be interrupted.
    Playlist pl;
    for (int i = 0; i < 3000; ++i) {
        auto e = TrackEntry::make_file(QStringLiteral("/music/%1/track %2.mp3").arg(QChar(which)).arg(i),
                                       QStringLiteral("Track %1").arg(i));
        e->set_text("notes", QString(40, QChar(which)));
        pl.push_back(e);
    }
    return QByteArray::fromStdString(setlist_document(std::string(1, which), pl, {}, "2025-03-14T20:15:02"));
}

// The child of the kill test: saves B and A in turn, saying "saved" after each.
int save_loop(const QString &path) {
    // B comes first because the parent has put A in the file before the first round: already the
    // first save of a child changes the content.
    const QByteArray contents[2] = {kill_content('B'), kill_content('A')};
    // The exclusive or turns i from 0 to 1 and back, so the loop has no end of its own; it stops
    // by a failed write or by the kill.
    for (int i = 0;; i ^= 1) {
        // write_whole_file gives a value that is true on failure, hence the return without a
        // negation, and the QVERIFY(!write_whole_file(...)) in the tests below.
        if (write_whole_file(path, contents[i])) return 1;
        // std::endl flushes as well as ending the line. Without the flush the word could stay in
        // the buffer of the pipe's writer, and the parent would wait in waitForReadyRead although
        // files are being saved.
        std::cout << "saved" << std::endl;
    }
}

// The fraction is either absent or exactly six digits long: 20:15:02 and 20:15:02.000001 fit,
// 20:15:02.5 does not.
QString expected_stamp_shape() { return QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$)"); }

// The part of the window's state that a refused load, a failed save or a cancelled question must
// leave alone. It is a copy, taken before the action and compared with a second one afterwards.
struct SetlistState {
    QStringList paths;
    DancerTable dancers;
    // Empty while the list belongs to no setlist file; a save then has to ask for a name.
    std::optional<QString> current;
    bool dirty;
    QString label;
};

// Rows are reduced to their paths, so a comparison notices added, lost and reordered rows but not
// a changed title or note.
SetlistState state_of(DJApp &a) {
    SetlistState s{{}, a._dancers, a._current_setlist, a._setlist_dirty, a.lbl_sl_name->text()};
    for (const TrackPtr &e : a.playlist) s.paths << e->path();
    return s;
}

// A failing QCOMPARE returns from this helper only, not from the test that called it. The test is
// still recorded as failed, but its next lines run, so nothing after a call may depend on the
// states being equal.
void compare_state(const SetlistState &got, const SetlistState &want) {
    QCOMPARE(got.paths, want.paths);
    QVERIFY(got.dancers == want.dancers);
    QCOMPARE(got.current, want.current);
    QCOMPARE(got.dirty, want.dirty);
    QCOMPARE(got.label, want.label);
}

}  // namespace

class TestSetlist : public QObject {
    Q_OBJECT

private slots:
    // Fixes the written format to the byte: two blanks of indentation, the order of the members,
    // non-ASCII text left as it is, a line break in a note written as backslash and n. A file row
    // carries ten members, a folder row four, with null for a duration that is not known.
    void document_bytes() {
        Playlist pl;
        auto a = TrackEntry::make_file("/music/Été.mp3", "Été");
        a->set_text("category", "Samba");
        a->set_text("notes", "a\nb");
        a->set_duration(183.4);
        a->set_tags_loaded(true);
        pl.push_back(a);
        pl.push_back(TrackEntry::make_folder("/music/Sub", "Sub"));
        const DancerTable dancers{{"/music/Été.mp3", "Anna & Luc"}};
        const std::string expected = R"({
  "event": "Compétition de danse",
  "tracks": [
    {
      "type": "file",
      "path": "/music/Été.mp3",
      "name": "Été",
      "artist": "",
      "bpm": "",
      "category": "Samba",
      "notes": "a\nb",
      "duration": 183.4,
      "color": "",
      "_tags_loaded": true
    },
    {
      "type": "folder",
      "path": "/music/Sub",
      "name": "Sub",
      "duration": null
    }
  ],
  "dancers": {
    "/music/Été.mp3": "Anna & Luc"
  },
  "saved": "2025-03-14T20:15:02.123456"
})";
        QCOMPARE(setlist_document("Compétition de danse", pl, dancers, "2025-03-14T20:15:02.123456"), expected);
    }

    // The document is written straight out for speed; it is byte for byte what the JSON
    // library's own two-blank dump of the same tree gives, for every kind of member.
    void document_as_the_library_writes_it_data() {
        QTest::addColumn<QByteArray>("tracks");  // the `tracks` array, as JSON text
        QTest::addColumn<bool>("with_dancers");
        QTest::newRow("empty") << QByteArray("[]") << false;
        QTest::newRow("only dancers") << QByteArray("[]") << true;
        // The numbers sit at the edges of what a hand-made writer may get wrong:
        // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed one,
        // 90.0 and 0.0 must keep their decimal so that they stay floating-point numbers, and the
        // empty array and object inside other values must not be broken over lines.
        QTest::newRow("kinds of values")
            << QByteArray(R"([{"type": "file", "path": "/a", "name": "a", "duration": 183.4, "bpm": 120, "n": -7,
                            "big": 18446744073709551615, "tiny": 1e-7, "huge": 1.5e300, "whole": 90.0, "zero": 0.0,
                            "neg": -0.5, "t": true, "f": false, "z": null, "nested": {"k": [1, {"x": []}, {}]},
                            "list": ["a", 2, [3, []]], "empty_obj": {}}])")
            << true;
        // Holds the characters with a short JSON escape, two control characters without one (1 and
        // 1f), and 7f, which the library leaves unescaped when it is not asked for pure ASCII.
        QTest::newRow("texts to escape")
            << QByteArray("[{\"type\": \"file\", \"path\": \"/q\\\"uote\\\\back\", \"name\": "
                          "\"\\b\\f\\n\\r\\t\\u0001\\u001f \\u007f é 💃\", \"notes\": \"\"}]")
            << true;
    }
    void document_as_the_library_writes_it() {
        QFETCH(QByteArray, tracks);
        QFETCH(bool, with_dancers);
        Playlist pl;
        // The entries are filled member by member from the parsed text rather than by make_file,
        // so members of any name and kind reach the writer just as the row gives them. Each value
        // is moved out of the parsed array, which is not used again.
        for (Json &e : Json::parse(tracks.constData())) {
            auto t = std::make_shared<TrackEntry>();
            t->j = std::move(e);
            pl.push_back(t);
        }
        // A stray byte in a name, as a tag may bring it.
        if (!pl.empty()) pl[0]->j["artist"] = std::string("caf\xe9");
        // The names test escaping in keys as well as in values: a quote, a line break, a tab in a
        // path, an empty name, and two unpaired surrogates, which have no valid UTF-8 form.
        DancerTable dancers;
        if (with_dancers)
            dancers = {{"/a", "Anna \"& Luc\"\n"}, {"/b\tc", "Zoë 💃"}, {"/z", ""},
                       {"/h", QString(QChar(0xD800))}, {"/l", "x" + QString(QChar(0xDC00)) + "y"}};
        // The members are added in the order in which the document has them. What follows compares
        // bytes, so the same members in another order would fail.
        Json doc = Json::object();
        doc["event"] = "Gala \u00e9t\u00e9\n";
        doc["tracks"] = tracks_json(pl);
        doc["dancers"] = dancers_json(dancers);
        doc["saved"] = "2025-03-14T20:15:02";
        // With the replace handler the stray byte e9 set above becomes U+FFFD in the output; the
        // library's default handler would throw on it instead.
        const std::string expected = doc.dump(2, ' ', false, Json::error_handler_t::replace);
        QCOMPARE(setlist_document("Gala \u00e9t\u00e9\n", pl, dancers, "2025-03-14T20:15:02"), expected);
    }

    void saved_stamp_data() {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole second") << 0 << "2025-03-14T08:05:02";
        QTest::newRow("a microsecond") << 1 << "2025-03-14T08:05:02.000001";
        QTest::newRow("most of a second") << 999999 << "2025-03-14T08:05:02.999999";
    }
    void saved_stamp() {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        // QDateTime resolves milliseconds only, which is why the microseconds travel as a separate
        // number next to the whole second.
        const QDateTime t(QDate(2025, 3, 14), QTime(8, 5, 2));
        // The namespace has to be named: inside this class the plain name saved_stamp finds the
        // test slot, which hides the function under test.
        QCOMPARE(QString::fromStdString(dj::saved_stamp(t, micros)), expected);
        QVERIFY(QRegularExpression(expected_stamp_shape()).match(QString::fromStdString(saved_stamp_now())).hasMatch());
    }

    // Saved and loaded back: every entry member by member and in order, every dancer name.
    void round_trip() {
        QTemporaryDir dir;
        const Playlist original = annotated_list(dir.path());
        Playlist copy;
        // Each entry is copied, not just its pointer. The window works on the copies, so whatever
        // it does to its rows cannot change the original that the results are compared with.
        for (const TrackPtr &e : original) copy.push_back(std::make_shared<TrackEntry>(*e));
        AppFixture a(copy);
        a->_dancers = annotated_dancers(dir.path());
        a->_setlist_dirty = true;
        // Chosen without an extension: the save has to add .djsl itself, and the title label then
        // shows the full name.
        const QString fn = dir.filePath("Finale été 🎵");
        a.dialogs->saves.enqueue(fn);
        a->_save_setlist();  // no file yet: asks for one like save as
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("save_file"));
        QCOMPARE(a.dialogs->calls[0].title, QStringLiteral("Setlist"));
        QCOMPARE(a.dialogs->calls[0].text, QStringLiteral("Setlist (*.djsl);;JSON (*.json)"));
        const QString saved = fn + ".djsl";
        QCOMPARE(a->_current_setlist, std::optional<QString>(saved));
        QVERIFY(!a->_setlist_dirty);
        QCOMPARE(a->lbl_sl_name->text(), QStringLiteral("Finale été 🎵.djsl"));
        QCOMPARE(a->lbl_status->text(), T("setlist_saved"));
        // The message that the setlist was saved stands for a while only; the label has to return
        // to its ready text by itself within ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(a->lbl_status->text(), T("ready"), 10000);

        // The bytes are the format's, with this save's own time stamp.
        const QByteArray bytes = read_all(saved);
        // The time of this save cannot be known beforehand, so it is cut out of the file and put
        // into the expected document. The text searched for is 10 characters long, and after the
        // stamp come 3 more: the quote, the line break and the closing brace.
        const qsizetype cut = bytes.lastIndexOf("\"saved\": \"");
        QVERIFY(cut > 0);
        const QByteArray stamp = bytes.mid(cut + 10, bytes.size() - cut - 10 - 3);
        QVERIFY2(QRegularExpression(expected_stamp_shape()).match(QString::fromLatin1(stamp)).hasMatch(), stamp);
        QCOMPARE(bytes, QByteArray::fromStdString(setlist_document("Compétition de danse", original,
                                                                   annotated_dancers(dir.path()),
                                                                   stamp.toStdString())));

        // Puts the window in a state that differs from the file in each respect, so that the
        // checks after the load prove that list, names, current row, flag, file and label were all
        // set by it.
        a->playlist.clear();
        a->_dancers.clear();
        a->current_idx = 1;
        a->_setlist_dirty = true;
        a->_current_setlist.reset();
        a->_show_setlist_name();
        a.dialogs->calls.clear();
        a.dialogs->files.enqueue(saved);
        a->_load_setlist();
        // Only the file box and the closing information box appear. The unsaved flag is set, but
        // the list is empty, and no question about saving comes up.
        QCOMPARE(a.dialogs->calls.size(), 2);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("open_file"));
        QCOMPARE(a.dialogs->calls[0].text, QStringLiteral("Setlist (*.djsl);;JSON (*.json);;All (*.*)"));
        QCOMPARE(a.dialogs->calls[1].kind, QStringLiteral("info"));
        QCOMPARE(a.dialogs->calls[1].title, QStringLiteral("Setlist"));
        QCOMPARE(a.dialogs->calls[1].text, QStringLiteral("3 track(s) loaded."));
        QCOMPARE(a->playlist.size(), original.size());
        // Compared as dumped text, so the order of the members counts as well as their values.
        for (size_t i = 0; i < original.size(); ++i) QCOMPARE(a->playlist[i]->j.dump(), original[i]->j.dump());
        QVERIFY(a->_dancers == annotated_dancers(dir.path()));
        QCOMPARE(a->current_idx, -1);
        QVERIFY(!a->_setlist_dirty);
        QCOMPARE(a->_current_setlist, std::optional<QString>(saved));
        QCOMPARE(a->lbl_sl_name->text(), QStringLiteral("Finale été 🎵.djsl"));
        // The unread entry stays unread: loading starts no tag reading.
        QTest::qWait(200);
        QVERIFY(!a->playlist[2]->tags_loaded());
        QCOMPARE(a->playlist[2]->duration(), std::nullopt);
    }

    // A setlist file whose own name is not UTF-8 is saved, backed up and loaded under it.
    void setlist_name_not_utf8() {
        dj::test::ByteNamedDir dir;
        DJ_NEED_BYTE_NAMES(dir);
        AppFixture a(annotated_list(dir.path()));
        // The literal is split in two because a hex escape takes in all the hex digits that follow
        // it: written in one piece, the next letter e would become part of the escape.
        const QString fn = path_from_native(dir.native("soir\xe9" "e.djsl"));
        QVERIFY(a->_do_save(fn));
        QVERIFY(path_is_file(fn));
        // The replacement character belongs to the label only. A file under the displayed name
        // would mean that the save had turned the path into text and back and lost the byte e9.
        QVERIFY(!QFileInfo::exists(dir.path() + "/" + display_name(fn).section(u'/', -1)));
        QCOMPARE(a->lbl_sl_name->text(), "soir" + dj::test::fffd() + "e.djsl");
        QCOMPARE(backups_of(home_path(BACKUP_DIR), fn.section('/', -1)).size(), 1);
        a->playlist.clear();
        a.dialogs->files.enqueue(fn);
        a->_load_setlist();
        QCOMPARE(a->playlist.size(), size_t(3));
        for (const QString &b : backups_of(home_path(BACKUP_DIR), fn.section('/', -1)))
            ::unlink(path_to_native(home_path(BACKUP_DIR) + "/" + b).constData());
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");  // "file", "folder", "missing", "huge"
        QTest::addColumn<QString>("message");
        const QByteArray ok_entry = R"({"type": "file", "path": "/m/a.mp3", "name": "a"})";
        // Offsets count bytes from 0. The text before the bad byte, from the opening brace up to
        // the letter f, is 26 bytes long, at the positions 0 to 25, so ea stands at 26.
        QTest::newRow("Latin-1 byte in a string") << QByteArray("{\"tracks\": [], \"event\": \"f\xeate\"}") << "file"
                                                  << "This file is not UTF-8 text (invalid byte at offset 26).";
        // The bytes c0 af spell a slash in two bytes where UTF-8 demands the shortest form, so
        // they are invalid although a loose decoder would read them.
        QTest::newRow("overlong form in a name")
            << QByteArray(R"({"tracks": [{"type": "file", "path": "/m/a", "name": "a)" "\xc0\xaf" R"("}]})") << "file"
            << "This file is not UTF-8 text (invalid byte at offset 55).";
        // ed a0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("{\"event\": \"\xed\xa0\x80\"}") << "file"
                                           << "This file is not UTF-8 text (invalid byte at offset 11).";
        QTest::newRow("not JSON") << QByteArray("{\"tracks\": [") << "file" << "Invalid JSON: ";
        QTest::newRow("empty file") << QByteArray() << "file" << "Invalid JSON: ";
        QTest::newRow("a list") << QByteArray("[" + ok_entry + "]") << "file"
                                << "Not a setlist: the document is not a JSON object.";
        QTest::newRow("tracks an object") << QByteArray("{\"tracks\": " + ok_entry + "}") << "file"
                                          << "Not a setlist: \"tracks\" is not a list.";
        // Entries are numbered from 1 in the messages: the valid one is entry 1, and the number 7
        // after it is entry 2.
        QTest::newRow("entry a number") << QByteArray("{\"tracks\": [" + ok_entry + ", 7]}") << "file"
                                        << "Not a setlist: entry 2 of \"tracks\" is not an object.";
        QTest::newRow("entry without path") << QByteArray(R"({"tracks": [{"type": "file", "name": "a"}]})") << "file"
                                            << "Not a setlist: entry 1 of \"tracks\" has no text \"path\".";
        QTest::newRow("name a number") << QByteArray(R"({"tracks": [{"type": "file", "path": "/a", "name": 3}]})")
                                       << "file" << "Not a setlist: entry 1 of \"tracks\" has no text \"name\".";
        QTest::newRow("type null") << QByteArray(R"({"tracks": [{"type": null, "path": "/a", "name": "a"}]})")
                                   << "file" << "Not a setlist: entry 1 of \"tracks\" has no text \"type\".";
        QTest::newRow("dancers a list") << QByteArray(R"({"tracks": [], "dancers": ["Anna"]})") << "file"
                                        << "Not a setlist: \"dancers\" is not an object of names.";
        QTest::newRow("dancer a number") << QByteArray(R"({"dancers": {"/m/a.mp3": "Anna", "/m/b.mp3": 2}})")
                                         << "file" << "Not a setlist: \"dancers\" is not an object of names.";
        // The brackets are also never closed, yet the expected message is about the depth: the
        // nesting has to be noticed before the text is turned down as incomplete JSON.
        QTest::newRow("nested without end") << QByteArray(100000, '[') << "file" << "Not a setlist: nested too deeply.";
        QTest::newRow("a folder") << QByteArray() << "folder" << "This is a folder, not a file:\n";
        QTest::newRow("vanished folder") << QByteArray() << "missing" << "File not found:\n";
        QTest::newRow("200 MB") << QByteArray() << "huge" << "File too large for a setlist (over 64 MB):\n";
        // Opens, then every read fails: said as a setlist that cannot be read, not a track.
        QTest::newRow("read fails") << QByteArray() << "unreadable" << "Cannot read the setlist:\n";
    }
    // Refused with the error box and the failure's own text; nothing changed.
    void refused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        AppFixture a(annotated_list(dir.path()));
        a->_dancers = annotated_dancers(dir.path());
        // The file named here does not exist and does not need to: it only gives the window a
        // current setlist, a label and a flag that are not the defaults, so that a reset by the
        // refused load would show.
        a->_current_setlist = dir.filePath("before.djsl");
        a->_show_setlist_name();
        a->_setlist_dirty = true;
        a->current_idx = 1;
        const SetlistState before = state_of(*a);

        QString fn = dir.filePath("chosen.djsl");
        if (kind == "file") QVERIFY(write_bytes(fn, content));
        if (kind == "folder") QVERIFY(QDir().mkdir(fn));
        if (kind == "missing") fn = dir.filePath("gone/chosen.djsl");
        // On Linux this file can be opened, but it stands for the process's own memory, and
        // nothing is mapped at address 0, where reading starts.
        if (kind == "unreadable") fn = QStringLiteral("/proc/self/mem");
        if (kind == "huge") {
            QFile f(fn);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 200,000,000 bytes lie well over the limit, whether a megabyte is counted as
            // 1,000,000 or as 1,048,576 bytes.
            QVERIFY(f.resize(qint64(200) * 1000 * 1000));  // sparse: nothing is written
        }
        a.dialogs->files.enqueue(fn);
        a->_load_setlist();
        // The file box and the error box, and no question about the unsaved edits although the
        // flag is set: the file is read and judged before the present list is put at stake.
        QCOMPARE(a.dialogs->calls.size(), 2);
        QCOMPARE(a.dialogs->calls[1].kind, QStringLiteral("error"));
        QCOMPARE(a.dialogs->calls[1].title, QStringLiteral("Error"));
        // Only the beginning is compared, because some messages go on with the path or with the
        // JSON library's own words.
        QVERIFY2(a.dialogs->calls[1].text.startsWith(message), qPrintable(a.dialogs->calls[1].text));
        compare_state(state_of(*a), before);
        QCOMPARE(a->current_idx, 1);
    }

    // Written by other versions: loaded as stored, shown as best it can be, written back as it was.
    void tolerated() {
        QTemporaryDir dir;
        // Holds values of kinds that the window does not write itself: a number or null as bpm, a
        // text as duration, an unknown member in an entry and another in the document. None of
        // them is a reason to refuse the file.
        const QByteArray stored = R"({"saved": "2024-01-01T10:00:00", "tracks": [
            {"type": "file", "path": "/m/a.mp3", "name": "A", "bpm": 120, "duration": "3:05", "rating": 5},
            {"type": "file", "path": "/m/b.mp3", "name": "B", "bpm": null, "duration": 61.5, "category": "Jive"},
            {"type": "folder", "path": "/m/sub", "name": "sub"}
        ], "future": {"x": 1}})";
        const QString fn = dir.filePath("old.json");
        QVERIFY(write_bytes(fn, stored));
        AppFixture a;
        a->_dancers = {{"/m/x.mp3", "Replaced"}};
        a.dialogs->files.enqueue(fn);
        a->_load_setlist();
        QCOMPARE(a.dialogs->calls.last().text, QStringLiteral("3 track(s) loaded."));
        QVERIFY(a->_dancers.empty());  // no dancers member: an empty table
        QCOMPARE(a->playlist[0]->bpm(), QStringLiteral("120"));
        // "3:05" is a text and not a number, so the length counts as unknown; it is not converted.
        // The stored text stays in the entry, as the comparison after the save shows.
        QCOMPARE(a->playlist[0]->duration(), std::nullopt);
        QCOMPARE(a->playlist[1]->bpm(), QString());
        QCOMPARE(a->playlist[1]->duration(), std::optional<double>(61.5));
        QVERIFY(!a->playlist[0]->tags_loaded());
        const Json original = Json::parse(stored.constData());
        QVERIFY(a->_do_save(fn));
        const Json back = Json::parse(read_all(fn).constData());
        // Comparing the dumps shows that the rows went through load and save untouched: 120 is
        // still a number, "3:05" still a text, and rating is still there.
        QCOMPARE(back["tracks"].dump(), original["tracks"].dump());
        // The four are event, tracks, dancers and saved. Unknown members survive inside an entry
        // but not at the top level, where "future" is dropped.
        QCOMPARE(back.size(), size_t(4));  // the document's own members only
    }

    void tracks_missing() {
        QTemporaryDir dir;
        const QString fn = dir.filePath("empty.djsl");
        // A document without tracks is a valid, empty setlist: the rows of the list are replaced
        // by nothing, while the dancer names in it are taken over.
        QVERIFY(write_bytes(fn, R"({"event": "x", "dancers": {"/m/a.mp3": "Anna"}})"));
        AppFixture a(dj::test::make_list("FF", dir.path()));
        a.dialogs->files.enqueue(fn);
        a->_load_setlist();
        QVERIFY(a->playlist.empty());
        QCOMPARE(a->_dancers.at("/m/a.mp3"), QStringLiteral("Anna"));
        QCOMPARE(a.dialogs->calls.last().text, QStringLiteral("0 track(s) loaded."));
    }

    void load_cancelled() {
        AppFixture a;
        a->_setlist_dirty = true;
        // Nothing is queued in the dialogs, so the file box comes back without a name. The same
        // holds for the save and the export below, one box each, which makes three calls.
        a->_load_setlist();
        QCOMPARE(a.dialogs->calls.size(), 1);
        QVERIFY(a->_setlist_dirty);
        QCOMPARE(a->lbl_sl_name->text(), QStringLiteral("(new setlist)"));
        a->_save_setlist_as();
        a->_export_setlist();
        QCOMPARE(a.dialogs->calls.size(), 3);
        QVERIFY(!a->_current_setlist);
        // The folder for setlists exists by now, even though no box returned a file.
        QVERIFY(QDir(home_path(SETLIST_DIR)).exists());
    }

    void save_fails_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("vanished folder") << "gone/final.djsl";
        QTest::newRow("a folder of that name") << "taken";
    }
    // The error box; the flag, the current file and its label stay; the old file stays.
    void save_fails() {
        QFETCH(QString, where);
        QTemporaryDir dir;
        // For the second row the target exists as a folder, so no file can take its place; for the
        // first row the parent folder is missing.
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        AppFixture a(annotated_list(dir.path()));
        a->_current_setlist = dir.filePath("before.djsl");
        a->_show_setlist_name();
        a->_setlist_dirty = true;
        const SetlistState before = state_of(*a);
        // The backup folder is in the home folder that the tests of this program share, so the
        // count before the save is noted instead of expecting an empty folder.
        const int backups = int(QDir(home_path(BACKUP_DIR)).entryList(QDir::Files).size());
        QVERIFY(!a->_do_save(dir.filePath(where)));
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(a.dialogs->calls[0].title, QStringLiteral("Error"));
        QVERIFY2(a.dialogs->calls[0].text.startsWith("Cannot write:\n" + dir.filePath(where)),
                 qPrintable(a.dialogs->calls[0].text));
        compare_state(state_of(*a), before);
        QVERIFY(a->lbl_status->text() != T("setlist_saved"));
        // A save that did not happen must leave no backup either; one would hold content that was
        // never in the file.
        QCOMPARE(int(QDir(home_path(BACKUP_DIR)).entryList(QDir::Files).size()), backups);
    }

    // The file work of a save runs on the writer thread: while it is done, the UI thread's
    // timers (the tick, the fade steps, the stage) keep running; the DJ's input waits.
    void save_writes_off_the_ui_thread() {
        QTemporaryDir dir;
        Playlist pl;
        for (int i = 0; i < 10000; ++i) {
            auto e = TrackEntry::make_file(QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("Track %1").arg(i));
            e->set_text("notes", QString(200, QLatin1Char('n')));
            pl.push_back(e);
        }
        AppFixture a(pl);
        for (int i = 0; i < 10000; ++i) a->_dancers[QStringLiteral("/music/%1.mp3").arg(i)] = QStringLiteral("Couple %1").arg(i);
        const QString fn = dir.filePath("big.djsl");
        int fired = 0;
        QTimer beat;
        // With an interval of 0 the timer fires on each pass of the event loop. It can fire
        // between start and stop only if _do_save lets the loop run while it waits for the writer.
        beat.setInterval(0);
        connect(&beat, &QTimer::timeout, this, [&] { ++fired; });
        beat.start();
        QVERIFY(a->_do_save(fn));
        beat.stop();
        QVERIFY2(fired > 0, "no timer ran during the save");
        // read_setlist_file gives either the data or a text that says why it could not be read, so
        // the kind is checked before std::get, which would throw on the wrong one.
        const auto back = read_setlist_file(fn);
        QVERIFY(std::holds_alternative<SetlistData>(back));
        QCOMPARE(std::get<SetlistData>(back).tracks.size(), size_t(10000));
        QCOMPARE(std::get<SetlistData>(back).dancers.size(), size_t(10000));
        QCOMPARE(a->_current_setlist, std::optional<QString>(fn));
        QVERIFY(!a->_setlist_dirty);
    }

    // Eleven saves in different seconds keep the ten newest; other names keep their own.
    void backup_rotation() {
        QTemporaryDir dir, backups;
        // One name ends in the other, so a search for backups that only compared the end of the
        // file name would count those of semifinal.djsl among those of final.djsl.
        const QString final_fn = dir.filePath("final.djsl"), semi_fn = dir.filePath("semifinal.djsl");
        QVERIFY(write_bytes(final_fn, "{}") && write_bytes(semi_fn, "{}"));
        // Look-alikes that are not backups of final.djsl stay whatever happens.
        const QStringList strangers = {"backup_20250314_2015_final.djsl", "backup_20250314_201502_final.djsl.bak",
                                       "Backup_20250101_000000_final.djsl", "backup_2025031a_000000_final.djsl"};
        for (const QString &s : strangers) QVERIFY(write_bytes(backups.filePath(s), "x"));
        const QDateTime t0(QDate(2025, 3, 14), QTime(20, 15, 2));
        QVERIFY(backup_setlist(semi_fn, "semi", backups.path(), t0));
        // Steps of 61 seconds change the seconds as well as the minutes of the names. The eleven
        // copies run from 20:15:02 to 20:25:12, which is 10 times 61 or 610 seconds later; the
        // first is dropped, so the oldest one kept is from 20:16:03.
        for (int i = 0; i < 11; ++i)
            QVERIFY(backup_setlist(final_fn, QByteArray::number(i), backups.path(), t0.addSecs(i * 61)));
        const QStringList kept = backups_of(backups.path(), "final.djsl");
        QCOMPARE(kept.size(), 10);
        QCOMPARE(kept.first(), backup_file_name(t0.addSecs(61), "final.djsl"));
        QCOMPARE(kept.last(), QStringLiteral("backup_20250314_202512_final.djsl"));
        QCOMPARE(read_all(backups.filePath(kept.last())), QByteArray("10"));
        QCOMPARE(backups_of(backups.path(), "semifinal.djsl"),
                 QStringList{QStringLiteral("backup_20250314_201502_semifinal.djsl")});
        for (const QString &s : strangers) QVERIFY2(QFileInfo::exists(backups.filePath(s)), qPrintable(s));

        // Same second: one name, the second copy replaces the first.
        QVERIFY(backup_setlist(final_fn, "again", backups.path(), t0.addSecs(10 * 61)));
        QCOMPARE(backups_of(backups.path(), "final.djsl").size(), 10);
        QCOMPARE(read_all(backups.filePath(kept.last())), QByteArray("again"));
    }

    void backup_keeps_modification_time() {
        QTemporaryDir dir, backups;
        const QString fn = dir.filePath("final.djsl");
        QVERIFY(write_bytes(fn, "{}"));
        // A whole second, so that the comparison below does not depend on how finely the file
        // system stores times.
        const QDateTime then(QDate(2024, 6, 1), QTime(12, 0, 0));
        {
            // The file is opened in a block of its own, so it is closed and its time is settled
            // before the backup reads it.
            QFile f(fn);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(then, QFileDevice::FileModificationTime));
        }
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(backup_setlist(fn, "{}", backups.path(), now));
        const QFileInfo copy(backups.filePath(backup_file_name(now, "final.djsl")));
        QVERIFY(copy.exists());
        // The name of a backup tells when it was made, while its modification time is that of the
        // setlist file. The two moments lie far apart here, so they cannot be mistaken for each
        // other.
        QCOMPARE(copy.lastModified(), then);
    }

    // A save of the window leaves its backup in the home backup folder, named for this second.
    void save_makes_backup() {
        QTemporaryDir dir;
        AppFixture a(annotated_list(dir.path()));
        const QString fn = dir.filePath("gala.djsl");
        // The save takes its own time for the name. Noting the clock before and after allows for a
        // save during which the second changes; either name is then right.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(a->_do_save(fn));
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList found = backups_of(home_path(BACKUP_DIR), "gala.djsl");
        QCOMPARE(found.size(), 1);
        QVERIFY(found[0] == backup_file_name(before, "gala.djsl") || found[0] == backup_file_name(after, "gala.djsl"));
        QCOMPARE(read_all(home_path(BACKUP_DIR) + "/" + found[0]), read_all(fn));
    }

    // A child saving over and over is killed at random moments: the file is always the old
    // content or the new one, never a mixture or a cut.
    void kill_during_saves() {
        QTemporaryDir dir;
        const QString fn = dir.filePath("final.djsl");
        const QByteArray a = kill_content('A'), b = kill_content('B');
        // The starting content is complete, so even a child killed early in a save has a whole
        // file to leave behind.
        QVERIFY(!write_whole_file(fn, a));
        int seen_b = 0;
        for (int round = 0; round < 40; ++round) {
            QProcess child;
            // Runs this same executable again; main sees the argument and enters save_loop instead
            // of the tests.
            child.start(QCoreApplication::applicationFilePath(), {"--save-loop", fn});
            QVERIFY(child.waitForStarted(20000));
            // The first "saved" means that the child has built its contents and is now in its
            // loop, so the kill falls into the writing and not into the start of the process.
            QVERIFY2(child.waitForReadyRead(20000), "the child never saved");
            // From 0 to 24 milliseconds, different each round, so that over 40 rounds the kill
            // meets different stages of a save.
            dj::test::sleep_ms(int(QRandomGenerator::global()->bounded(25)));
            child.kill();
            QVERIFY(child.waitForFinished(20000));
            const QByteArray now = read_all(fn);
            QVERIFY2(now == a || now == b, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
            QVERIFY(std::holds_alternative<SetlistData>(read_setlist_file(fn)));
            // Only B is counted as proof. The parent wrote A itself, so finding A in the file
            // could also mean that no child had ever saved.
            seen_b += now == b ? 1 : 0;
        }
        QVERIFY(seen_b > 0);  // the child's saves did land
    }

    void dirty_flag_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("from");
        QTest::addColumn<bool>("expected");
        QTest::newRow("adding files") << "add" << false << true;
        QTest::newRow("adding, cancelled") << "add_cancel" << false << true;
        QTest::newRow("moving a row") << "move" << false << true;
        QTest::newRow("removing a row") << "remove" << false << true;
        QTest::newRow("loading a setlist") << "load" << true << false;
        QTest::newRow("saving") << "save" << true << false;
        QTest::newRow("a failed save") << "save_fail" << true << true;
        // An export is not a save: the CSV cannot be loaded back as a setlist, so the flag keeps
        // whatever value it had, as this row and the next one show.
        QTest::newRow("exporting CSV") << "export" << true << true;
        QTest::newRow("exporting CSV, clear") << "export" << false << false;
        QTest::newRow("loading a folder") << "folder" << false << false;
        // The flag follows the new list: a folder's listing and an empty list hold no edits.
        QTest::newRow("loading a folder, set") << "folder" << true << false;
        QTest::newRow("clearing") << "clear" << false << false;
        QTest::newRow("clearing, set") << "clear" << true << false;
        QTest::newRow("reading tags") << "tags" << false << false;
    }
    void dirty_flag() {
        QFETCH(QString, op);
        QFETCH(bool, from);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("FFF", dir.path()));
        const QString sl = dir.filePath("s.djsl");
        QVERIFY(!write_whole_file(sl, "{\"tracks\": []}"));
        a->_setlist_dirty = from;
        // Stands ready for the operations that ask yes or no; the others leave it in the queue.
        a.dialogs->yes_no.enqueue(true);
        if (op == "add") {
            a.dialogs->file_lists.enqueue({dir.filePath("new.wav")});
            a->_add_files();
        } else if (op == "add_cancel") {
            a->_add_files();
        } else if (op == "move") {
            a->_move_track(0, 1);
        } else if (op == "remove") {
            a->_remove_track(1);
        } else if (op == "load") {
            a.dialogs->files.enqueue(sl);
            a->_load_setlist();
        } else if (op == "save") {
            a->_do_save(sl);
        } else if (op == "save_fail") {
            a->_do_save(dir.filePath("gone/s.djsl"));
        } else if (op == "export") {
            a.dialogs->saves.enqueue(dir.filePath("s.csv"));
            a->_export_setlist();
        } else if (op == "folder") {
            a->_load_folder(dir.path());
            // The folder is listed in the background, so the flag has its final value only once
            // the listing has come in.
            QVERIFY(test::listing_done(*a));
        } else if (op == "clear") {
            a->_clear_playlist();
        } else if (op == "tags") {
            a->_start_metadata_loading(a->playlist);
            QTRY_VERIFY_WITH_TIMEOUT(a->playlist[0]->tags_loaded(), 20000);
            // The wait above ends with the first row. This pause lets the results of the other
            // rows arrive too, as they could also touch the flag.
            QTest::qWait(100);
        }
        QCOMPARE(a->_setlist_dirty, expected);
    }

    // Tick 1200 saves a changed setlist that has a file, once; not again until the next change.
    void autosave() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("FF", dir.path()));
        const QString fn = dir.filePath("auto.djsl");
        a->_current_setlist = fn;
        a->_setlist_dirty = true;
        const auto backups = [] { return backups_of(home_path(BACKUP_DIR), "auto.djsl").size(); };
        a->_autosave_counter = 0;
        // One tick short of the limit, to show that nothing is written early; the next call is the
        // 1200th, which saves and sets the counter back to 0.
        for (int i = 0; i < 1199; ++i) a->_tick();
        QVERIFY(!QFileInfo::exists(fn));
        a->_tick();
        QCOMPARE(a->_autosave_counter, 0);
        QTRY_VERIFY(QFileInfo::exists(fn));  // right after the tick
        QVERIFY(!a->_setlist_dirty);
        QCOMPARE(a->lbl_status->text(), T("setlist_saved"));
        QCOMPARE(backups(), 1);
        // With the file gone, a second autosave would show itself by creating it again. The next
        // 1200 ticks find the flag clear and write nothing; after the move below, the same number
        // of ticks brings the file back.
        QVERIFY(QFile::remove(fn));
        for (int i = 0; i < 1200; ++i) a->_tick();
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(fn));  // nothing changed since
        a->_move_track(0, 1);
        for (int i = 0; i < 1200; ++i) a->_tick();
        QTRY_VERIFY(QFileInfo::exists(fn));
        QVERIFY(a.dialogs->calls.isEmpty());
    }

    void autosave_without_file_or_failing() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("F", dir.path()));
        a->_setlist_dirty = true;
        // Puts the counter one short of the limit, so a single tick is enough to reach the
        // autosave.
        a->_autosave_counter = 1199;
        a->_tick();
        QCoreApplication::processEvents();
        QVERIFY(a.dialogs->calls.isEmpty());  // never saved under a name: not saved by itself
        QVERIFY(a->_setlist_dirty);
    }

    // A failed autosave opens no box (it would wait for an answer in the middle of a heat):
    // a warning stands in the header with the reason as its tooltip, the console hears of
    // each new reason once, and the first save that works takes the warning away.
    void autosave_failing_warns_in_the_header() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("F", dir.path()));
        a->_setlist_dirty = true;
        a->_current_setlist = dir.filePath("gone/auto.djsl");
        // The message handler is a plain function pointer, so its lambda cannot capture anything;
        // the list has to be static for the lambda to reach it. A static list outlives the call,
        // hence the clear on the next line.
        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (m.contains(QLatin1String("Autosave"))) printed << m;
        });
        for (int round = 0; round < 3; ++round) {
            a->_autosave_counter = 1199;
            a->_tick();
            QTRY_VERIFY(a->_has_warning(QStringLiteral("autosave")));
            // From the second round on, the warning already stands and the wait above ends at
            // once. This pause gives the write of the round time to fail and to report, so the
            // count of printed lines covers all three.
            QTest::qWait(20);
        }
        // Put back before the checks that follow, because a failing check leaves the function and
        // the handler would then stay for the other tests.
        qInstallMessageHandler(previous);
        QVERIFY(a.dialogs->calls.isEmpty());
        QVERIFY(a->_setlist_dirty);  // tried again two minutes later
        // Three autosaves failed for the same reason, and the console was told once.
        QCOMPARE(printed.size(), 1);
        const auto shown = a->_warnings();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].text, T("autosave_failed") + QStringLiteral("auto.djsl"));
        QCOMPARE(shown[0].level, WarningLevel::Warning);
        QVERIFY(!shown[0].reason.isEmpty());
        // The label is found by its object name, made of the word warning and the key under which
        // the warning was set.
        auto *label = a->warn_box->findChild<QLabel *>(QStringLiteral("warning:autosave"));
        QVERIFY(label);
        // isHidden tells whether the box itself was hidden. isVisible would also depend on whether
        // the window around it is on the screen.
        QVERIFY(!a->warn_box->isHidden());
        QVERIFY(label->toolTip().contains(shown[0].reason));
        QVERIFY(label->styleSheet().contains(C("ORANGE")));
        // The status label's state changes leave it standing.
        a->set_status(T("ready"), QStringLiteral("TEXT3"));
        QVERIFY(a->_has_warning(QStringLiteral("autosave")));

        // Creates the folder whose absence made the writes fail, so the next autosave succeeds
        // without any change to the window.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
        a->_autosave_counter = 1199;
        a->_tick();
        QTRY_VERIFY(QFileInfo::exists(dir.filePath("gone/auto.djsl")));
        QVERIFY(!a->_has_warning(QStringLiteral("autosave")));
        QVERIFY(a->warn_box->isHidden());
        QVERIFY(!a->_setlist_dirty);
    }

    // The autosave is handed to the writer and nobody waits for it: an edit made while it
    // writes stays unsaved (the file holds the list as it was), and the next autosave
    // writes it.
    void edit_during_an_autosave_stays_unsaved() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("FF", dir.path()));
        const QString fn = dir.filePath("auto.djsl");
        a->_current_setlist = fn;
        a->_setlist_dirty = true;
        const QString first = a->playlist[0]->path();
        // With true as second argument the save only hands its document to the writer and returns;
        // _autosaving stays set until the result has been taken in the event loop.
        QVERIFY(a->_do_save(fn, true));
        // No events are processed between the two calls, so this edit comes before the result is
        // taken, however fast the writer was. The flag must then survive a write that succeeded.
        a->_move_track(0, 1);  // before the write's result is taken
        QTRY_VERIFY(!a->_autosaving);
        QVERIFY(a->_setlist_dirty);
        auto read = read_setlist_file(fn);
        QVERIFY(std::holds_alternative<SetlistData>(read));
        // The file still has the old order, with the moved track in front; the second autosave
        // below puts it at index 1.
        QCOMPARE(std::get<SetlistData>(read).tracks[0]->path(), first);
        QVERIFY(a->_do_save(fn, true));
        QTRY_VERIFY(!a->_setlist_dirty);
        read = read_setlist_file(fn);
        QCOMPARE(std::get<SetlistData>(read).tracks[1]->path(), first);
    }

    // A save the DJ asks for still answers with a box when it fails.
    void asked_save_failing_answers_with_a_box() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("F", dir.path()));
        a->_setlist_dirty = true;
        a->_current_setlist = dir.filePath("gone/auto.djsl");
        a->_save_setlist();
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("error"));
        // The box has told the DJ already; the warning in the header is kept for saves that nobody
        // asked for.
        QVERIFY(!a->_has_warning(QStringLiteral("autosave")));
    }

    // A folder opened or the list cleared unbinds the setlist: the label shows the new
    // setlist, the flag follows the new list, and neither a save nor the autosave writes the
    // folder into the setlist's file. With unsaved edits the DJ is asked first.
    void replacing_the_list_unbinds_data() {
        QTest::addColumn<QString>("op");  // "folder", "parent", "clear"
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<int>("answer");  // an Answer, when asked
        // An unchanged list brings no question. The queued answer is cancel all the same: if the
        // question did come up, the list would stay and the checks would fail.
        QTest::newRow("folder, unchanged") << "folder" << false << int(Answer::cancel);
        QTest::newRow("folder, changed, cancel") << "folder" << true << int(Answer::cancel);
        QTest::newRow("folder, changed, discard") << "folder" << true << int(Answer::no);
        QTest::newRow("folder, changed, save") << "folder" << true << int(Answer::yes);
        QTest::newRow("parent, changed, cancel") << "parent" << true << int(Answer::cancel);
        QTest::newRow("parent, changed, save") << "parent" << true << int(Answer::yes);
        QTest::newRow("clear, unchanged") << "clear" << false << int(Answer::cancel);
        QTest::newRow("clear, changed, cancel") << "clear" << true << int(Answer::cancel);
        QTest::newRow("clear, changed, discard") << "clear" << true << int(Answer::no);
    }
    void replacing_the_list_unbinds() {
        QFETCH(QString, op);
        QFETCH(bool, dirty);
        QFETCH(int, answer);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("music/sub"));
        for (const char *n : {"music/sub/x.mp3", "music/y.mp3", "music/z.mp3"}) QVERIFY(write_bytes(dir.filePath(n), ""));
        const QString fn = dir.filePath("Finals.djsl");
        QVERIFY(!write_whole_file(fn, QByteArray::fromStdString(setlist_document(
                                          "Finale", annotated_list(dir.path()), annotated_dancers(dir.path()), "2025-03-14T20:15:02"))));
        AppFixture a;
        a.dialogs->files.enqueue(fn);
        a->_load_setlist();
        const QByteArray saved = read_all(fn);
        QCOMPARE(a->lbl_sl_name->text(), QStringLiteral("Finals.djsl"));
        // Moves row 1 down by one, the second argument being a step and not a target row. This is
        // the edit that the answer yes has to bring into the file.
        if (dirty) a->_move_track(1, 1);
        // Opening the parent of this folder and opening "music" itself lead to the same listing,
        // so both operations can share the checks that follow.
        a->current_folder = dir.filePath("music/sub");
        const SetlistState before = state_of(*a);
        a.dialogs->calls.clear();
        a.dialogs->answers.enqueue(Answer(answer));
        if (op == "folder") {
            a.dialogs->folders.enqueue(dir.filePath("music"));
            a->_open_folder();
            QVERIFY(test::listing_done(*a));
        } else if (op == "parent") {
            a->_go_parent();
            QVERIFY(test::listing_done(*a));
        } else {
            // Clearing has a yes or no question of its own, answered yes here, so that the outcome
            // depends on the answer about the unsaved edits alone.
            a.dialogs->yes_no.enqueue(true);
            a->_clear_playlist();
        }
        // Other boxes may have been recorded as well, the choice of a folder for example, so the
        // question is picked out by its kind.
        QList<dj::test::DialogCall> questions;
        for (const dj::test::DialogCall &c : a.dialogs->calls)
            if (c.kind == "save_discard_cancel") questions << c;
        QCOMPARE(questions.size(), dirty ? 1 : 0);
        if (dirty) {
            QCOMPARE(questions[0].title, QStringLiteral("Unsaved setlist"));
            QCOMPARE(questions[0].text, QStringLiteral("The setlist was modified and the list is about to be replaced.\n"
                                                       "Save the changes first?\n\nFinals.djsl"));
            // Enter and Escape both mean cancel, so a key pressed by accident keeps the list and
            // its edits.
            QCOMPARE(questions[0].default_answer, std::optional<Answer>(Answer::cancel));
            QCOMPARE(questions[0].escape_answer, std::optional<Answer>(Answer::cancel));
        }
        if (dirty && Answer(answer) == Answer::cancel) {
            compare_state(state_of(*a), before);
            QCOMPARE(a->current_folder, std::optional<QString>(dir.filePath("music/sub")));
            QCOMPARE(read_all(fn), saved);
            return;
        }
        // Saved: the setlist's own entries, in the moved order, went into its file.
        const std::variant<SetlistData, QString> back = read_setlist_file(fn);
        QVERIFY(std::holds_alternative<SetlistData>(back));
        QStringList in_file;
        for (const TrackPtr &e : std::get<SetlistData>(back).tracks) in_file << e->path();
        // After yes the file holds the moved order; after no, or without edits, it has not changed
        // by a single byte.
        if (dirty && Answer(answer) == Answer::yes)
            QCOMPARE(in_file, before.paths);
        else
            QCOMPARE(read_all(fn), saved);
        QVERIFY(!a->_current_setlist);
        QVERIFY(!a->_setlist_dirty);
        QCOMPARE(a->lbl_sl_name->text(), QStringLiteral("(new setlist)"));
        QVERIFY(state_of(*a).paths != before.paths);
        QVERIFY(a->_dancers == annotated_dancers(dir.path()));  // the names stay, by path

        // Edits of the new list and the autosave leave the setlist file alone; a save asks
        // for a name.
        const QByteArray now = read_all(fn);
        // An edit in the new list sets the flag, but the list has no file, so the autosave that
        // follows finds nothing to write to.
        a->_add_paths({dir.filePath("music/extra.mp3")});
        QVERIFY(a->_setlist_dirty);
        a->_autosave_counter = 1199;
        a->_tick();
        QTest::qWait(50);
        QCOMPARE(read_all(fn), now);
        a.dialogs->calls.clear();
        // Without a current file the save opens the file box; no name is queued, so it is given up
        // and returns false.
        QVERIFY(!a->_save_setlist());
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("save_file"));
        QCOMPARE(read_all(fn), now);
    }

    // Loading another setlist over a changed one asks the same question; Cancel keeps all.
    void loading_over_a_changed_setlist_asks() {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.djsl"), second = dir.filePath("second.djsl");
        AppFixture a(annotated_list(dir.path()));
        QVERIFY(a->_do_save(first));
        QVERIFY(!write_whole_file(second, R"({"tracks": []})"));
        a->_move_track(1, 1);
        const SetlistState before = state_of(*a);
        a.dialogs->calls.clear();
        a.dialogs->files.enqueue(second);
        // No answer is queued, which the dialogs treat as cancel. The file has been chosen by
        // then: the box for it is the first call, the question the second.
        a->_load_setlist();  // cancelled
        QCOMPARE(a.dialogs->calls.size(), 2);
        QCOMPARE(a.dialogs->calls[1].kind, QStringLiteral("save_discard_cancel"));
        compare_state(state_of(*a), before);
        a.dialogs->files.enqueue(second);
        a.dialogs->answers.enqueue(Answer::no);
        a->_load_setlist();
        QVERIFY(a->playlist.empty());
        QCOMPARE(a->_current_setlist, std::optional<QString>(second));
    }

    // A save over a file whose content no backup holds copies that content first, stamped
    // before the save's own copy; a file its newest backup already holds is not copied again.
    void save_backs_up_what_it_replaces() {
        QTemporaryDir dir;
        const QString fn = dir.filePath("gala.djsl");
        const QString backups = home_path(BACKUP_DIR);
        // Other tests save under the same name into this folder, and their copies would spoil the
        // counts below.
        for (const QString &b : backups_of(backups, "gala.djsl")) QFile::remove(backups + "/" + b);
        const QByteArray foreign = R"({"tracks": [], "event": "edited by hand"})";
        QVERIFY(write_bytes(fn, foreign));
        AppFixture a(annotated_list(dir.path()));
        QVERIFY(a->_do_save(fn));
        QStringList found = backups_of(backups, "gala.djsl");
        // Two copies from one save: first the content that was found in the file, then the new
        // one. They sort in that order, so the stamp of the first must be the earlier.
        QCOMPARE(found.size(), 2);
        QCOMPARE(read_all(backups + "/" + found[0]), foreign);
        QCOMPARE(read_all(backups + "/" + found[1]), read_all(fn));

        // The next save finds its content in the newest backup: only its own copy is added.
        QTest::qWait(1100);  // another second, another backup name
        a->_move_track(1, 1);
        QVERIFY(a->_do_save(fn));
        found = backups_of(backups, "gala.djsl");
        QCOMPARE(found.size(), 3);
        QCOMPARE(read_all(backups + "/" + found[2]), read_all(fn));

        // Taken over by a bad content: it is kept, before the save that replaces it.
        const QByteArray bad = R"({"tracks": [{"type": "file", "path": "/x", "name": "x"}]})";
        QVERIFY(write_bytes(fn, bad));
        QTest::qWait(1100);
        QVERIFY(a->_do_save(fn));
        found = backups_of(backups, "gala.djsl");
        // The three from before, the replaced content and the copy of this save. The move between
        // the saves does not add one, as the file then still matched its newest backup.
        QCOMPARE(found.size(), 5);
        QByteArrayList contents;
        for (const QString &b : found) contents << read_all(backups + "/" + b);
        QVERIFY(contents.contains(bad));
        QCOMPARE(contents.last(), read_all(fn));
        // False means that there was nothing to copy: the last save has just stored this content
        // as the newest backup.
        QVERIFY(backup_before_replacing(fn, backups, QDateTime::currentDateTime()) == false);
    }

    void on_close_data() {
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<QString>("where");  // the current setlist file: "" none, "ok", "gone"
        QTest::addColumn<int>("answer");     // an Answer
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("closed");
        QTest::newRow("unchanged") << false << "ok" << int(Answer::yes) << false << false << true;
        QTest::newRow("changed, no") << true << "ok" << int(Answer::no) << true << false << true;
        QTest::newRow("changed, yes") << true << "ok" << int(Answer::yes) << true << true << true;
        QTest::newRow("changed, cancel") << true << "ok" << int(Answer::cancel) << true << false << false;
        // With no current file, the answer yes leads on to the file box. That box is cancelled
        // here, so nothing has been saved and the window has to stay open.
        QTest::newRow("changed, yes, save as cancelled") << true << "" << int(Answer::yes) << true << false << false;
        QTest::newRow("changed, yes, the save fails") << true << "gone" << int(Answer::yes) << true << false << false;
    }
    // The question comes before anything is shut down; the window closes only after a save
    // that happened, or No. Otherwise it stays open with the player running as before.
    void on_close() {
        QFETCH(bool, dirty);
        QFETCH(QString, where);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, saved);
        QFETCH(bool, closed);
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("F", dir.path(), 30.0));
        a->show();
        const QString fn = where == "gone" ? dir.filePath("gone/close.djsl") : dir.filePath("close.djsl");
        if (!where.isEmpty()) a->_current_setlist = fn;
        a->_setlist_dirty = dirty;
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());
        a.dialogs->answers.enqueue(Answer(answer));
        QCOMPARE(a->close(), closed);
        // An unchanged window closes without a box, so the list of calls is checked for being
        // empty before its first element is read.
        const bool was_asked = !a.dialogs->calls.isEmpty() && a.dialogs->calls[0].kind == "yes_no_cancel";
        QCOMPARE(was_asked, asked);
        if (was_asked) {
            QCOMPARE(a.dialogs->calls[0].title, QStringLiteral("Unsaved setlist"));
            QCOMPARE(a.dialogs->calls[0].text, QStringLiteral("Setlist was modified.\nSave before quitting?"));
            QCOMPARE(a.dialogs->calls[0].default_answer, std::optional<Answer>(Answer::yes));
            QCOMPARE(a.dialogs->calls[0].escape_answer, std::optional<Answer>(Answer::cancel));
        }
        // The file does not exist before the close, so its presence alone tells whether a save
        // took place.
        QCOMPARE(QFileInfo::exists(fn), saved);
        if (where == "gone") QCOMPARE(a.dialogs->calls.last().kind, QStringLiteral("error"));
        QCOMPARE(a->isVisible(), !closed);
        // What the close would have stopped: the music, the keep-awake cycle, the tick.
        QCOMPARE(a->engine->is_active(), !closed);
        // The pointer may be null, hence the test before isActive; a missing timer counts as
        // stopped.
        QCOMPARE(a->_keep_awake_id && a->_keep_awake_id->isActive(), !closed);
        if (!closed) {
            QVERIFY(a->_setlist_dirty);
            const QString before = a->lbl_time->text();
            QTRY_VERIFY_WITH_TIMEOUT(a->lbl_time->text() != before, 5000);  // the tick goes on
        }
    }

    void csv() {
        QTemporaryDir dir;
        Playlist pl;
        // The folder row gets no line in the table and does not use up a number: the first track
        // is 1 although it is the second row of the list.
        pl.push_back(TrackEntry::make_folder("/m/sub", "sub"));
        auto a = TrackEntry::make_file("/m/a.mp3", "Rumba, lente");
        a->set_text("artist", "Les \"Amis\"");
        a->set_text("category", "Rumba");
        a->set_text("bpm", "100");
        a->set_text("notes", "ligne 1\nligne 2");
        // A length of zero is a known length and is written as 00:00. An unknown one gives --:--,
        // as the single track further down shows.
        a->set_duration(0.0);
        pl.push_back(a);
        auto b = TrackEntry::make_file("/m/b.mp3", "Jive");
        // Lengths are cut to whole seconds, not rounded: 125.7 becomes 125, or 02:05, where
        // rounding would give 02:06.
        b->set_duration(125.7);
        pl.push_back(b);
        // The headings stay the same whatever language the window uses, so files exported under
        // different settings have the same columns.
        set_lang("de");
        const QByteArray got = setlist_csv(pl, {{"/m/b.mp3", "Zoë"}, {"/m/sub", "not a file row"}});
        set_lang("en");
        // Rows end in CR LF, while the line break inside a note stays a single LF within quotes. A
        // field is quoted only if it holds a comma, a quote or a line break, and its own quotes
        // are doubled.
        const QByteArray expected = "#,Titre,Artiste,Danseur/Groupe,Catégorie,BPM,Durée,Notes\r\n"
                                    "1,\"Rumba, lente\",\"Les \"\"Amis\"\"\",,Rumba,100,00:00,\"ligne 1\nligne 2\"\r\n"
                                    "2,Jive,,Zoë,,,02:05,\r\n";
        QCOMPARE(got, expected);
        // Cut at LF, the row keeps its CR, which is why the expected text ends in one.
        QCOMPARE(setlist_csv({TrackEntry::make_file("/m/c.mp3", "c")}, {}).split('\n').at(1), QByteArray("1,c,,,,,--:--,\r"));

        AppFixture app(pl);
        app->_dancers = {{"/m/b.mp3", "Zoë"}};
        app->_setlist_dirty = true;
        // Queued without an extension; the export adds .csv, and the closing box names the full
        // path.
        app.dialogs->saves.enqueue(dir.filePath("night"));
        app->_export_setlist();
        QCOMPARE(read_all(dir.filePath("night.csv")), expected);
        QCOMPARE(app.dialogs->calls[0].title, QStringLiteral("Export CSV"));
        QCOMPARE(app.dialogs->calls[0].text, QStringLiteral("CSV (*.csv);;All (*.*)"));
        QCOMPARE(app.dialogs->calls[1].kind, QStringLiteral("info"));
        QCOMPARE(app.dialogs->calls[1].title, QStringLiteral("OK"));
        QCOMPARE(app.dialogs->calls[1].text, "Exported:\n" + dir.filePath("night.csv"));
        QVERIFY(app->_setlist_dirty);
        QVERIFY(!app->_current_setlist);
    }

    // Title, artist, dancer, category, tempo and notes that a spreadsheet would take for a
    // formula are written as text; the number and the length columns stay as they are.
    void csv_formulas_written_as_text() {
        QTemporaryDir dir;
        auto e = TrackEntry::make_file("/m/x.mp3", "=HYPERLINK(\"http://x\",\"y\")");
        e->set_text("artist", "+33 Orchestra");
        e->set_text("category", "-Samba");
        e->set_text("bpm", "@120");
        e->set_text("notes", "\tcmd");
        AppFixture app({e});
        app->_dancers = {{"/m/x.mp3", "=1+1"}};
        app.dialogs->saves.enqueue(dir.filePath("formulas.csv"));
        app->_export_setlist();
        // The apostrophe goes in front of the text first, then the usual quoting applies: the
        // title holds quotes and a comma, so it is wrapped and its quotes are doubled, with the
        // apostrophe inside. The unknown length starts with a minus sign and still gets no
        // apostrophe.
        const QByteArray expected =
            "1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+33 Orchestra,'=1+1,'-Samba,'@120,--:--,'\tcmd\r";
        QCOMPARE(read_all(dir.filePath("formulas.csv")).split('\n').at(1), expected);
    }

    // An existing export that may not be written: the error box, and the old file stays.
    void csv_over_read_only_file() {
        QTemporaryDir dir;
        // Everyone may write in the folder, so a new file could be put in place of the old one
        // there. The refusal must come from the mode of the file itself.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString fn = dir.filePath("locked.csv");
        QVERIFY(write_bytes(fn, "old"));
        QVERIFY(::chmod(QFile::encodeName(fn).constData(), 0444) == 0);
        AppFixture app(dj::test::make_list("F", dir.path()));
        app.dialogs->saves.enqueue(fn);
        {
            // Root is not held back by the mode 0444, so the export runs with lower rights; the
            // scope ends before the results are read.
            dj::test::UnprivilegedScope nobody;
            app->_export_setlist();
        }
        QCOMPARE(app.dialogs->calls.size(), 2);
        QCOMPARE(app.dialogs->calls[1].kind, QStringLiteral("error"));
        QVERIFY2(app.dialogs->calls[1].text.startsWith("Cannot write:\n" + fn), qPrintable(app.dialogs->calls[1].text));
        QCOMPARE(read_all(fn), QByteArray("old"));
    }

    void buttons() {
        QTemporaryDir dir;
        AppFixture a(dj::test::make_list("F", dir.path()));
        // One name for four buttons: the first click takes it, because no file is set yet. The
        // other three open their boxes and get nothing back, which is enough to see that each
        // button is connected to its action.
        a.dialogs->saves.enqueue(dir.filePath("b.djsl"));
        a->btn_sl_save->click();
        QVERIFY(QFileInfo::exists(dir.filePath("b.djsl")));
        a->btn_sl_save_as->click();
        a->btn_sl_load->click();
        a->btn_sl_export->click();
        QStringList kinds;
        for (const auto &c : a.dialogs->calls) kinds << c.kind + ":" + c.title;
        QCOMPARE(kinds, (QStringList{"save_file:Setlist", "save_file:Setlist", "open_file:Setlist",
                                     "save_file:Export CSV"}));
    }
};

int main(int argc, char **argv) {
    // Comes before any set-up, as the child only writes files and needs neither a window system
    // nor the test environment. The number of arguments is checked first, so argv[1] and argv[2]
    // exist when they are read.
    if (argc == 3 && QByteArray(argv[1]) == "--save-loop") return save_loop(QString::fromLocal8Bit(argv[2]));
    // Runs before the QApplication is made, since that reads its environment while it is being
    // constructed.
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestSetlist tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_setlist.moc"
