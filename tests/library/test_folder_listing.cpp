/*
 * Runs the folder listing against real temporary folders: what is listed, in which order, under
 * which name and path, and what is reported when a folder cannot be read. The direct call
 * list_folder comes first, and its result then serves as the yardstick for BackgroundListing,
 * which opens the folder in its constructor, reads it after start and hands the entries over
 * through take. Entries are compared mostly as short "D:" or "F:" strings, with paths checked
 * separately where bytes or extensions matter. Folders that must refuse access are opened inside
 * an UnprivilegedScope and get their mode back before the checks.
 */
#include "support/test_env.h"

#include "library/folder_listing.h"
#include "support/native_names.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dj;

namespace {

// Creates an empty file, or empties one that exists. A failing QVERIFY2 returns from this helper
// only: the failure is recorded, but the calling test goes on to its next line.
void touch(const QString &path) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

// Puts kind, name and position into one list, so a single QCOMPARE checks all three. A file's name
// comes without its extension: "c.mp3" gives "F:c", while a folder "x.mp3" gives "D:x.mp3".
QStringList kinds_and_names(const FolderListing &l) {
    QStringList out;
    for (const TrackPtr &e : l.entries) out << (e->is_folder() ? QStringLiteral("D:") : QStringLiteral("F:")) + e->name();
    return out;
}

}  // namespace

// Qt Test calls a slot ending in _data first, then runs the slot of the same name once for each
// row it added. A new data-driven test therefore needs both names declared here, spelled alike.
class TestFolderListing : public QObject {
    Q_OBJECT
private slots:
    void mixed_order_and_kinds();
    void entries_carry_creation_values();
    void sort_is_lowercase_codepoint_and_stable_data();
    void sort_is_lowercase_codepoint_and_stable();
    void awkward_names();
    void names_keep_their_bytes_data();
    void names_keep_their_bytes();
    void failures_data();
    void failures();
    void permission_denied();
    void background_listing_data();
    void background_listing();
    void background_open_failures_data();
    void background_open_failures();
    void folder_vanishes_before_reading();
    void disposal_destroys_off_the_caller();
    void parent_folder_data();
    void parent_folder();
    void file_stem_data();
    void file_stem();
};

void TestFolderListing::mixed_order_and_kinds() {
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkdir("A");
    d.mkdir("b");
    touch(d.filePath("c.mp3"));
    touch(d.filePath("B.wav"));
    touch(d.filePath("cover.jpg"));
    d.mkdir("x.mp3");            // a folder, whatever its name says
    touch(d.filePath(".hidden.flac"));  // dot names are listed
    touch(d.filePath("Valse.WAV"));
    touch(d.filePath("mix.mp3.bak"));

    const FolderListing l = list_folder(dir.path());
    QVERIFY(l.ok());
    // Files and folders are mixed in one order, and the order follows the lower-cased full name:
    // the folder "b" comes before "B.wav" because "b" is the beginning of "b.wav". cover.jpg and
    // mix.mp3.bak are left out, since only the last extension counts.
    QCOMPARE(kinds_and_names(l), QStringList({"F:.hidden", "D:A", "D:b", "F:B", "F:c", "F:Valse", "D:x.mp3"}));
}

void TestFolderListing::entries_carry_creation_values() {
    QTemporaryDir dir;
    touch(dir.filePath("Jive.final.mp3"));
    QDir(dir.path()).mkdir("Sub");
    const FolderListing l = list_folder(dir.path());
    QCOMPARE(int(l.entries.size()), 2);
    // The file is first because "jive.final.mp3" sorts before "sub".
    const TrackEntry &f = *l.entries[0];
    QCOMPARE(f.path(), dir.path() + "/Jive.final.mp3");
    QCOMPARE(f.name(), QStringLiteral("Jive.final"));
    QVERIFY(f.is_file());
    QVERIFY(!f.tags_loaded());
    QVERIFY(!f.duration());
    for (const char *k : {"artist", "bpm", "category", "notes", "color"}) QCOMPARE(f.text(k), QString());
    // Collects the keys in the order the entry holds them, so the comparisons below check order as
    // well as presence. A container that sorted its keys would put "_tags_loaded" first and fail.
    const auto keys = [](const TrackEntry &e) {
        QStringList out;
        for (auto it = e.j.begin(); it != e.j.end(); ++it) out.append(QString::fromStdString(it.key()));
        return out;
    };
    // Setlist files store entries as held: the fields in this order, no length as null.
    QCOMPARE(keys(f), QStringList({"type", "path", "name", "artist", "bpm", "category", "notes", "duration",
                                   "color", "_tags_loaded"}));
    QVERIFY(f.j["duration"].is_null());
    // Reading the tags rewrites values in place, with or without a length.
    TrackEntry read = f;
    // No length is given here, so the duration must stay present as null; dropping the key would
    // make the list of keys differ from that of the untouched entry.
    read.apply_tags(TrackTags{QStringLiteral("T"), QStringLiteral("A"), std::nullopt, QStringLiteral("96")});
    QCOMPARE(keys(read), keys(f));
    QVERIFY(read.j["duration"].is_null());
    read.apply_tags(TrackTags{QStringLiteral("T"), QStringLiteral("A"), 61.5, QStringLiteral("96")});
    QCOMPARE(keys(read), keys(f));
    // An absent length becomes 0 here, so the comparison fails cleanly instead of reading an empty
    // optional.
    QCOMPARE(read.duration().value_or(0), 61.5);
    const TrackEntry &s = *l.entries[1];
    QVERIFY(s.is_folder());
    QCOMPARE(s.path(), dir.path() + "/Sub");
    QCOMPARE(s.name(), QStringLiteral("Sub"));
    QCOMPARE(keys(s), QStringList({"type", "path", "name", "duration"}));
    QVERIFY(s.j["duration"].is_null());
    QVERIFY(!s.duration());

    // The root already ends in a separator and gets no second one, which would give "//a.mp3".
    QCOMPARE(join_folder_path("/", "a.mp3"), QStringLiteral("/a.mp3"));
    QCOMPARE(join_folder_path("/music", "a.mp3"), QStringLiteral("/music/a.mp3"));
}

void TestFolderListing::sort_is_lowercase_codepoint_and_stable_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    // "b" and "B" are equal once lower-cased, so they stay as they came. A tie-break by raw code
    // would put "A" before "a" and fail this row.
    QTest::newRow("case-insensitive, ties keep listing order")
        << QStringList{"b", "B", "a", "A"} << QStringList{"a", "A", "b", "B"};
    // Together with the row above this rules out any fixed preference between the cases: here the
    // capital came first and stays first.
    QTest::newRow("ties the other way round") << QStringList{"B", "b"} << QStringList{"B", "b"};
    // é is U+00E9 and z is U+007A, so "été" goes last. A sort by the rules of a language would
    // place it among the e's.
    QTest::newRow("accents after z") << QStringList{"été", "zèbre", "Alpha"} << QStringList{"Alpha", "zèbre", "été"};
    // U+FF41 (fullwidth a, lower of U+FF21) is below U+1F3B5, though its UTF-16 unit is above the surrogate.
    QTest::newRow("code points, not UTF-16 units")
        << QStringList{QString::fromUtf8("🎵.mp3"), QString::fromUtf8("Ａ.mp3")}
        << QStringList{QString::fromUtf8("Ａ.mp3"), QString::fromUtf8("🎵.mp3")};
    // Lower-casing decides both pairs: Ω is U+03A9, below α at U+03B1, but its lower case ω is
    // U+03C9, above it. Likewise Б is U+0411, below а at U+0430, while б is U+0431.
    QTest::newRow("Greek and Cyrillic lower-cased")
        << QStringList{"Ω", "α", "Б", "а"} << QStringList{"α", "Ω", "а", "Б"};
    // Digits are compared as characters, not as numbers: "10" comes before "2" because "1" is
    // below "2".
    QTest::newRow("digits and punctuation before letters")
        << QStringList{"b", "_x", "10", "2", "(a)"} << QStringList{"(a)", "10", "2", "_x", "b"};
}

void TestFolderListing::sort_is_lowercase_codepoint_and_stable() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    sort_listing_names(names);
    QCOMPARE(names, sorted);
}

void TestFolderListing::awkward_names() {
    QTemporaryDir dir;
    const QString p = dir.path();
    touch(p + "/it's \"quoted\".mp3");
    touch(p + "/  spaced  name .ogg");
    touch(p + QString::fromUtf8("/Танго №1.flac"));
    touch(p + QString::fromUtf8("/探戈.m4a"));
    touch(p + "/empty.wma");  // empty files list like any other: listing reads no file
    // A name that is not valid UTF-8, made from raw bytes.
    const QByteArray raw = QFile::encodeName(p) + "/bad\xff\xfe name.mp3";
    // The path goes to open as bytes, so no conversion from a QString can alter 0xFF and 0xFE,
    // which never occur in valid UTF-8.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // A link loop, a dangling link and a link to the folder itself.
    QVERIFY(::symlink("loop.mp3", QFile::encodeName(p + "/loop.mp3").constData()) == 0);
    QVERIFY(::symlink("nowhere.wav", QFile::encodeName(p + "/dangling.mp3").constData()) == 0);
    // A relative link target is resolved from the link's own folder, so "." leads back to the
    // folder being listed.
    QVERIFY(::symlink(".", QFile::encodeName(p + "/self").constData()) == 0);

    const FolderListing l = list_folder(p);
    QVERIFY(l.ok());
    QStringList names = kinds_and_names(l);
    // Five ordinary files, the one with raw bytes and the three links make nine.
    QCOMPARE(int(l.entries.size()), 9);
    QVERIFY(names.contains(QStringLiteral("F:it's \"quoted\"")));
    QVERIFY(names.contains(QStringLiteral("F:  spaced  name ")));
    QVERIFY(names.contains(QString::fromUtf8("F:Танго №1")));
    QVERIFY(names.contains(QString::fromUtf8("F:探戈")));
    QVERIFY(names.contains(QStringLiteral("F:empty")));
    QVERIFY(names.contains(QStringLiteral("F:loop")));      // not a folder: it leads nowhere
    QVERIFY(names.contains(QStringLiteral("F:dangling")));
    QVERIFY(names.contains(QStringLiteral("D:self")));      // links are followed, once
    // Only the readable beginning is compared, because the two raw bytes after it have no text of
    // their own.
    QVERIFY(std::any_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith("F:bad"); }));
    // Every stored path is valid text, so a setlist holding these entries can be written.
    for (const TrackPtr &e : l.entries) QVERIFY(!e->j.dump().empty());

    // Entering the self link lists the same names again, without walking further.
    const FolderListing again = list_folder(p + "/self");
    QVERIFY(again.ok());
    // The link resolves to the same folder, so the count is the same nine, "self" included.
    QCOMPARE(int(again.entries.size()), 9);
    // Links and the raw name are removed by hand: the temporary folder's clean-up cannot name them.
    for (const char *link : {"/loop.mp3", "/dangling.mp3", "/self"}) ::unlink(QFile::encodeName(p + link).constData());
    ::unlink(raw.constData());
}

void TestFolderListing::names_keep_their_bytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("text");
    // The rows come from a shared table. Its text flag marks the names for which the stored path
    // must equal the native bytes exactly.
    for (const auto &c : test::awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown << c.text;
}

// A listed path names the very file or folder, whatever bytes its name holds; the name
// shown replaces the bytes that are not text.
void TestFolderListing::names_keep_their_bytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, text);
    test::ByteNamedDir dir;
    QVERIFY(dir.valid());
    DJ_NEED_BYTE_NAMES(dir);
    // The same awkward bytes go into a file name and a folder name, so both kinds of entry are
    // tested in each row.
    const QByteArray file = dir.native(bytes + ".wav");
    const QByteArray folder = dir.native(bytes + " dir");
    QVERIFY(test::write_native_file(file, {}));
    QVERIFY(test::make_native_dir(folder));
    QVERIFY(test::write_native_file(folder + "/inner.mp3", {}));

    const FolderListing l = list_folder(dir.path());
    QVERIFY(l.ok());
    QCOMPARE(int(l.entries.size()), 2);
    // The two are told apart by kind, not by position, since their order is not what is tested
    // here.
    const TrackPtr f = l.entries[0]->is_file() ? l.entries[0] : l.entries[1];
    const TrackPtr d = l.entries[0]->is_file() ? l.entries[1] : l.entries[0];
    // The round trip that matters: the listed path, turned back into native bytes, must be the
    // name the file was made with, even where the shown name has replaced some of them.
    QCOMPARE(path_to_native(f->path()), file);
    QCOMPARE(path_to_native(d->path()), folder);
    QVERIFY(path_is_file(f->path()));
    QCOMPARE(f->name(), test::as_stored(shown));
    QCOMPARE(d->name(), test::as_stored(shown + " dir"));
    // An unpaired surrogate has no UTF-8 form, so a shown name must not contain one.
    QVERIFY(!test::has_unpaired_surrogate(f->name()) && !test::has_unpaired_surrogate(d->name()));
    // Ordinary names are byte for byte what they were, in the entry as stored too.
    if (text) QCOMPARE(QByteArray::fromStdString(f->j["path"].get<std::string>()), file);
    QVERIFY(!f->j.dump().empty());  // valid UTF-8, or the strict dump would throw

    // Entering the folder lists what it holds, and its parent is the folder listed first.
    const FolderListing inside = list_folder(d->path());
    QVERIFY(inside.ok());
    QCOMPARE(int(inside.entries.size()), 1);
    QCOMPARE(path_to_native(inside.entries[0]->path()), folder + "/inner.mp3");
    // The dj:: is needed: inside a member function the plain name would find the test slot
    // parent_folder instead.
    QCOMPARE(dj::parent_folder(d->path()), dir.path());
    QCOMPARE(dj::parent_folder(inside.entries[0]->path()), d->path());
}

void TestFolderListing::failures_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("status");
    QTest::newRow("missing") << "missing" << int(FolderListing::Status::NotFound);
    QTest::newRow("a file") << "file" << int(FolderListing::Status::NotAFolder);
    // This row matches none of the branches in the test, so the target stays an empty string.
    QTest::newRow("empty path") << "empty" << int(FolderListing::Status::NotFound);
    QTest::newRow("link loop") << "loop" << int(FolderListing::Status::Failed);
}

void TestFolderListing::failures() {
    QFETCH(QString, what);
    QFETCH(int, status);
    QTemporaryDir dir;
    QString target;
    if (what == "missing") target = dir.filePath("gone");
    if (what == "file") {
        target = dir.filePath("song.mp3");
        touch(target);
    }
    if (what == "loop") {
        target = dir.filePath("loop");
        // The link names itself, so it can never be resolved. As an entry in a listing such a link
        // counts as a file, but as the folder to open it is a failure of its own, neither missing
        // nor a plain file.
        QVERIFY(::symlink("loop", QFile::encodeName(target).constData()) == 0);
    }
    const FolderListing l = list_folder(target);
    QCOMPARE(int(l.status), status);
    QVERIFY(l.entries.empty());
    // A system message is required only where a path was given.
    if (!target.isEmpty()) QVERIFY(!l.detail.isEmpty());
}

void TestFolderListing::permission_denied() {
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    // The file has to be made before the mode is taken away, as nothing can be created in the
    // folder afterwards by an ordinary user.
    touch(locked + "/a.mp3");
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    FolderListing l;
    {
        // The superuser reads any folder; list it as nobody for the moment.
        test::UnprivilegedScope as_nobody;
        l = list_folder(locked);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // The mode is restored before this check because a failing QCOMPARE returns at once, and the
    // temporary folder could then not be cleaned up by an ordinary user.
    QCOMPARE(l.status, FolderListing::Status::PermissionDenied);
    QVERIFY(l.entries.empty());
}

// Runs `l` and waits for its end; false when `done` did not come within 20 s.
bool run_listing(BackgroundListing &l) {
    // Atomic, so the count holds up if the callback comes from another thread than the one
    // waiting.
    std::atomic<int> done{0};
    l.start([&] { done.fetch_add(1); });
    // Both signs of the end are needed, the callback and finished(). The count must be exactly 1:
    // a second call before the check makes it 2, the wait runs out and the result is false.
    return QTest::qWaitFor([&] { return done.load() == 1 && l.finished(); }, 20000) && done.load() == 1;
}

void TestFolderListing::background_listing_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("mixed") << 7 << 3;
    // Two full slices and a part of a third, so entries must come out in one sorted order across
    // the slice borders.
    QTest::newRow("several slices") << int(LISTING_SLICE) * 2 + 77 << 12;
}

// The same entries as list_folder, in the same order, with the files and their paths for
// the tag reading beside them.
void TestFolderListing::background_listing() {
    QFETCH(int, files);
    QFETCH(int, folders);
    QTemporaryDir dir;
    // The multiplication scatters the numbers so that files are not created in sorted order. 7919
    // is prime, so names stay distinct as long as files + 1 is not a multiple of it: with 7 files
    // the numbers are 0, 7, 6, 5, 4, 3, 2. Every third file gets the upper-case extension.
    for (int i = 0; i < files; ++i) touch(dir.filePath(QStringLiteral("%1 Track.%2").arg((i * 7919) % (files + 1)).arg(i % 3 ? "mp3" : "WAV")));
    for (int i = 0; i < folders; ++i) QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("%1 sub").arg(i * 13)));
    touch(dir.filePath("cover.jpg"));

    BackgroundListing l(dir.path());
    QVERIFY(l.opened().ok());
    // The constructor only opens the folder; entries appear after start.
    QVERIFY(l.opened().entries.empty());
    QVERIFY(run_listing(l));
    const FolderListing got = l.take();
    const FolderListing want = list_folder(dir.path());
    QVERIFY(got.ok());
    QCOMPARE(kinds_and_names(got), kinds_and_names(want));
    // cover.jpg is on disk but not counted: the mixed row gives 10 entries from 11 names.
    QCOMPARE(int(got.entries.size()), files + folders);
    // Paths are compared as well because the names above lack their extensions, so a mix-up of
    // .mp3 and .WAV would not show there.
    for (size_t i = 0; i < got.entries.size(); ++i) QCOMPARE(got.entries[i]->path(), want.entries[i]->path());
    QCOMPARE(int(got.files.size()), files);
    QCOMPARE(got.file_paths.size(), qsizetype(files));
    size_t f = 0;
    for (const TrackPtr &e : got.entries) {
        if (!e->is_file()) continue;
        // Compares shared pointers, so files must hold the very same objects as entries, not equal
        // copies. The index f moves on only for files, which checks that both lists keep the same
        // order.
        QCOMPARE(got.files[f], e);
        QCOMPARE(got.file_paths[qsizetype(f)], QFile::encodeName(e->path()));
        ++f;
    }
    QVERIFY(l.take().entries.empty());  // taken once
}

void TestFolderListing::background_open_failures_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("status");
    QTest::newRow("missing") << "missing" << int(FolderListing::Status::NotFound);
    QTest::newRow("a file") << "file" << int(FolderListing::Status::NotAFolder);
    QTest::newRow("locked") << "locked" << int(FolderListing::Status::PermissionDenied);
}

// A folder that cannot be opened is known from the constructor, before any thread runs.
void TestFolderListing::background_open_failures() {
    QFETCH(QString, what);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString target = dir.filePath(what);
    if (what == "file") touch(target);
    if (what == "locked") {
        QVERIFY(QDir(dir.path()).mkdir(what));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0) == 0);
    }
    // Held by pointer so that the object can be constructed inside the unprivileged scope and
    // still be used after it.
    std::unique_ptr<BackgroundListing> l;
    if (what == "locked") {
        test::UnprivilegedScope as_nobody;
        l = std::make_unique<BackgroundListing>(target);
    } else {
        l = std::make_unique<BackgroundListing>(target);
    }
    if (what == "locked") ::chmod(QFile::encodeName(target).constData(), 0755);
    QCOMPARE(int(l->opened().status), status);
    QVERIFY(!l->opened().detail.isEmpty());
    bool ran = false;
    l->start([&] { ran = true; });  // refused: nothing to read
    QVERIFY(l->finished());
    // Gives a callback that was wrongly started time to arrive before its absence is checked.
    QTest::qWait(50);
    QVERIFY(!ran);
}

// Opened, then removed with everything in it before the thread read it: reported as gone,
// with the system's words, and no entries.
void TestFolderListing::folder_vanishes_before_reading() {
    QTemporaryDir dir;
    const QString target = dir.filePath("music");
    QVERIFY(QDir(dir.path()).mkdir("music"));
    for (int i = 0; i < 50; ++i) touch(target + QStringLiteral("/%1.mp3").arg(i));
    BackgroundListing l(target);
    QVERIFY(l.opened().ok());
    // The listing still holds the folder open here; POSIX systems allow an open folder to be
    // removed, so the removal succeeds and the loss shows only when the reading starts.
    QVERIFY(QDir(target).removeRecursively());
    QVERIFY(run_listing(l));
    const FolderListing got = l.take();
    QCOMPARE(got.status, FolderListing::Status::NotFound);
    QVERIFY(!got.detail.isEmpty());
    QVERIFY(got.entries.empty() && got.files.empty());
}

// Entries handed over are destroyed on the disposal's thread; one still held elsewhere
// lives on.
void TestFolderListing::disposal_destroys_off_the_caller() {
    Playlist entries;
    for (int i = 0; i < 1000; ++i) entries.push_back(TrackEntry::make_file(QStringLiteral("/m/%1.mp3").arg(i), "t"));
    // A weak pointer watches entry 10 without keeping it alive, whereas the next line takes a real
    // share in entry 20.
    const std::weak_ptr<TrackEntry> gone = entries[10];
    const TrackPtr kept = entries[20];
    {
        EntryDisposal disposal;
        // The whole list is moved, so this function keeps no share in the entries except through
        // kept.
        disposal.dispose(std::move(entries));
        QVERIFY(QTest::qWaitFor([&] { return gone.expired(); }, 10000));
    }
    QCOMPARE(kept->path(), QStringLiteral("/m/20.mp3"));
    // Entry 10 being gone does not show that entry 20 was let go too. This count is read after the
    // disposal itself has ended, and 1 means that kept is the only owner left.
    QCOMPARE(kept.use_count(), 1);
}

void TestFolderListing::parent_folder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    // The rows fix a rule on the text alone: cut after the last separator, then drop separators at
    // the end, but never the root's. "/a//b" becomes "/a/" and then "/a"; "/a/b/" loses only its
    // empty last part.
    QTest::newRow("nested") << "/a/b" << "/a";
    QTest::newRow("below root") << "/a" << "/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("trailing separator") << "/a/b/" << "/a/b";
    QTest::newRow("doubled separators") << "/a//b" << "/a";
    QTest::newRow("relative") << "a/b" << "a";
    QTest::newRow("bare name") << "a" << "";
}

void TestFolderListing::parent_folder() {
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(dj::parent_folder(path), parent);
}

void TestFolderListing::file_stem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "song.mp3" << "song";
    QTest::newRow("last dot only") << "Jive.final.mp3" << "Jive.final";
    // A dot at the very start does not begin an extension, so ".mp3" is all stem, while
    // ".hidden.flac" still loses its ending.
    QTest::newRow("leading dot") << ".mp3" << ".mp3";
    QTest::newRow("hidden with extension") << ".hidden.flac" << ".hidden";
    QTest::newRow("no dot") << "README" << "README";
    QTest::newRow("trailing dot") << "a." << "a";
}

void TestFolderListing::file_stem() {
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(dj::file_stem(name), stem);
    // The folder "y.z" has a dot on purpose: for "README", a search for the last dot in the whole
    // path would cut inside the folder's name.
    QCOMPARE(stem_of_path("/x/y.z/" + name), stem);
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included at the end,
// after the class it refers to.
DJ_TEST_MAIN(TestFolderListing)
#include "test_folder_listing.moc"
