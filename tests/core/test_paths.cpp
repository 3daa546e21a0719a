/*
 * Checks that a file name made of arbitrary bytes survives each form it is given here: the QString
 * path, the JSON text, the saved configuration and a URL. Several tests share one table of awkward
 * names and wrap a folder and an ending around each. They turn the bytes into a path, send it
 * through one of the forms, and compare the native bytes at the end, because names that differ in
 * bytes may look alike when displayed. The last test creates real files and folders under such
 * names and asks the path checks about them.
 */
#include "support/test_env.h"

#include "support/native_names.h"

#include "core/config.h"
#include "core/paths.h"

#include <QFile>
#include <QUrl>

using namespace dj;
using dj::test::has_unpaired_surrogate;

namespace {

// Leaves the verdict to the JSON library, so a string that passes here can also be written into a
// JSON document.
bool valid_utf8(const std::string &s) {
    // The strict dump throws on anything that is not UTF-8.
    try {
        (void)Json(s).dump();
        return true;
    } catch (const Json::exception &) {
        return false;
    }
}

// Fills the rows for the tests that share the table. QFETCH looks a column up by name and type, so
// a test may leave out columns it has no use for, but renaming or retyping one breaks each test
// that fetches it.
void add_name_rows() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("text");
    for (const auto &c : dj::test::awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown << c.text;
}

}  // namespace

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    // Bytes -> path -> bytes gives the same bytes; ordinary names are the text they spell.
    void native_round_trip_data() { add_name_rows(); }
    void native_round_trip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(bool, text);
        const QByteArray native = "/music/" + bytes + ".mp3";
        const QString path = path_from_native(native);
        QCOMPARE(path_to_native(path), native);
        QCOMPARE(display_name(path), "/music/" + shown + ".mp3");
        QVERIFY(!has_unpaired_surrogate(display_name(path)));
        // When the bytes are not text, the path must differ from what is displayed: the path still
        // carries the stray bytes, while the displayed name does not, so a displayed name must not
        // be used to open the file.
        if (text) QCOMPARE(path, "/music/" + shown + ".mp3");
        else QVERIFY(path != display_name(path));
    }

    // The JSON form is valid UTF-8, reads back to the same bytes, and leaves ordinary
    // names exactly as they are; through the configuration file as well.
    void json_round_trip_data() { add_name_rows(); }
    void json_round_trip() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, text);
        const QByteArray native = "/music/d" + bytes + "mo";
        const QString path = path_from_native(native);
        const std::string form = path_to_json(path);
        QVERIFY(valid_utf8(form));
        QCOMPARE(path_from_json(form), path);
        QCOMPARE(path_to_native(path_from_json(form)), native);
        if (text) QCOMPARE(QByteArray::fromStdString(form), native);
        else QVERIFY(form.starts_with("bytes:/music/d"));

        Config cfg = DEFAULT_CFG;
        set_cfg_path(cfg, "last_folder", path);
        save_config(cfg);
        QFile f(config_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        // The last argument turns exceptions off: a file that does not parse gives a discarded
        // value, which is not an object, so the check fails instead of throwing.
        QVERIFY(Json::parse(file.constData(), file.constData() + file.size(), nullptr, false).is_object());
        QCOMPARE(path_to_native(cfg_path(load_config(), "last_folder")), native);
    }

    // Texts that look like the form, or hold its escapes, are never taken for another path.
    void json_form_is_unambiguous_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("as_is");  // written unchanged
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("percent escapes in a real name") << QStringLiteral("/music/caf%E9 100%.wav") << true;
        // The marker counts only at the very start of a path, so further in it is ordinary text.
        QTest::newRow("marker inside the name") << QStringLiteral("/music/bytes:%E9.wav") << true;
        // Written unchanged, this would read back as "caf" followed by byte E9. The marked form is
        // needed here although the name is plain text.
        QTest::newRow("relative name that starts with the marker") << QStringLiteral("bytes:caf%E9.wav") << false;
        QTest::newRow("the marker alone") << QStringLiteral("bytes:") << false;
        // Once the marked form is used, a real percent sign has to be escaped too. Otherwise the
        // spelled-out %E9 would come back as a second byte E9, next to the real one.
        QTest::newRow("stray byte and a percent")
            << path_from_native("/music/50% caf\xe9%E9.wav") << false;
    }
    void json_form_is_unambiguous() {
        QFETCH(QString, path);
        QFETCH(bool, as_is);
        const std::string form = path_to_json(path);
        QVERIFY(valid_utf8(form));
        QCOMPARE(path_from_json(form), path);
        QCOMPARE(form == path.toStdString(), as_is);
    }

    // The name spelled with "%E9" and the name holding byte E9 stay two files.
    void spelled_escape_is_another_name() {
        const QString spelled = path_from_native("/music/caf%E9.wav");
        const QString raw = path_from_native("/music/caf\xe9.wav");
        QCOMPARE(path_to_json(spelled), std::string("/music/caf%E9.wav"));
        QCOMPARE(path_to_json(raw), std::string("bytes:/music/caf%E9.wav"));
        QCOMPARE(path_from_json(path_to_json(spelled)), spelled);
        QCOMPARE(path_from_json(path_to_json(raw)), raw);
    }

    // A hand-edited file may hold anything after the marker; reading never fails.
    void json_reading_is_lenient_data() {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("native");
        // "zz" is not hex and "%4" has one digit only, so neither is an escape and both stay as
        // written.
        QTest::newRow("bad hex stays") << QByteArray("bytes:/a%zz%4") << QByteArray("/a%zz%4");
        QTest::newRow("lower-case hex") << QByteArray("bytes:/caf%e9") << QByteArray("/caf\xe9");
        QTest::newRow("escaped UTF-8 is the character") << QByteArray("bytes:/caf%C3%A9") << QByteArray("/caf\xc3\xa9");
        QTest::newRow("percent at the end") << QByteArray("bytes:/a%") << QByteArray("/a%");
    }
    void json_reading_is_lenient() {
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, native);
        const QString path = path_from_json(form.toStdString());
        QCOMPARE(path_to_native(path), native);
        // Equal bytes are not enough. The path must be the very string path_from_native makes, or
        // one file would have two paths that compare as different.
        QCOMPARE(path, path_from_native(native));
    }

    // Dropped files and native dialogs hand over URLs that keep stray bytes percent-encoded.
    void urls_keep_the_bytes_data() { add_name_rows(); }
    void urls_keep_the_bytes() {
        QFETCH(QByteArray, bytes);
        // The space, "#" and "?" are there for the URL: left unescaped, "#" would begin the
        // fragment and "?" the query, and the name would be cut at that point.
        const QByteArray native = "/music/" + bytes + " #1?.wav";
        const QString path = path_from_native(native);
        QCOMPARE(path_to_native(path_from_url(path_to_url(path))), native);
        // As a file manager writes it into text/uri-list.
        const QUrl sent = QUrl::fromEncoded("file://" + native.toPercentEncoding("/"));
        QVERIFY(sent.isValid());
        QCOMPARE(path_to_native(path_from_url(sent)), native);
        // A web address gives the empty path, not its "/a.mp3" part.
        QCOMPARE(path_from_url(QUrl("https://example.org/a.mp3")), QString());
    }

    void checks_use_the_native_name_data() { add_name_rows(); }
    void checks_use_the_native_name() {
        QFETCH(QByteArray, bytes);
        dj::test::ByteNamedDir dir;
        QVERIFY(dir.valid());
        DJ_NEED_BYTE_NAMES(dir);
        const QByteArray file = dir.native(bytes + ".wav");
        // The folder takes the bare name and the file the name plus ".wav", so both fit in one
        // directory and the file and folder checks can be told apart.
        const QByteArray folder = dir.native(bytes);
        QVERIFY(dj::test::write_native_file(file, "RIFF"));
        QVERIFY(dj::test::make_native_dir(folder));
        QVERIFY(path_exists(path_from_native(file)));
        QVERIFY(path_is_file(path_from_native(file)));
        QVERIFY(!path_is_dir(path_from_native(file)));
        QVERIFY(path_is_dir(path_from_native(folder)));
        QVERIFY(!path_is_file(path_from_native(folder)));
        // This neighbour was never created, so a check that said yes to anything in the directory
        // would fail here.
        QVERIFY(!path_exists(path_from_native(dir.native(bytes + ".gone"))));
        QVERIFY(!path_exists(QString()));
    }
};

DJ_TEST_MAIN(TestPaths)
#include "test_paths.moc"
