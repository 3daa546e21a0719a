/*
 * Starts the whole player window on a prepared configuration file and checks what opening and
 * closing it do. On the way in, the stored record sets language, theme, volume and fade target,
 * and the last folder is loaded once the event loop runs; on the way out, the slider values go
 * back to the file and the engine stops. Most tests use AppFixture, while those that build DJApp
 * themselves install the scripted dialogs first. Language and theme are shared by the whole
 * process, so they must be set or reset around a test that changes them.
 */
#include "support/test_env.h"

#include "playback/playback_support.h"

#include "core/theme.h"

#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>

using namespace dj;
using namespace dj::test;

namespace {
// Reads the file again, so a check sees what was saved and not what the window holds in memory.
Config stored() { return load_config(); }
}  // namespace

class TestDJApp : public QObject {
    Q_OBJECT
private slots:
    void window_frame() {
        AppFixture f;
        QCOMPARE(f->windowTitle(), QStringLiteral("DJ Tavrel — Competition Player v5"));
        // 1300x820 where the screen's free area allows it; the test screen is smaller, so the
        // window opens at the largest size that fits it (test_layout covers other screens).
        QCOMPARE(f->size(), initial_window_size(f->screen()->availableGeometry().size()));
        QCOMPARE(initial_window_size(QSize(1920, 1080)), QSize(1300, 820));
        QCOMPARE(f->minimumSize(), QSize(1020, 680));
        QCOMPARE(f->palette().color(QPalette::Window), QColor("#0b0b12"));
        // No track is chosen at the start; 0 would already be the first one.
        QCOMPARE(f->current_idx, -1);
        QCOMPARE(f->fade_target, 90.0);
        QVERIFY(f->engine && f->engine->ready());
    }

    void construction_reads_record_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("bg");
        QTest::addColumn<double>("fade_target");
        QTest::newRow("german light") << QByteArray(R"({"language":"de","theme":"light","fade_target":105.0})") << "de"
                                      << "#f8fafc" << 105.0;
        QTest::newRow("unknown code keeps language") << QByteArray(R"({"language":"xx","theme":"nope"})") << "en"
                                                     << "#0b0b12" << 90.0;
        QTest::newRow("hand-edited nonsense") << QByteArray(R"({"language":"fr","fade_target":"soon","volume":9})")
                                              << "fr" << "#0b0b12" << 90.0;
    }
    void construction_reads_record() {
        QFETCH(QByteArray, record);
        QFETCH(QString, lang);
        QFETCH(QString, bg);
        QFETCH(double, fade_target);
        // The row with the unknown code "xx" expects the language to stay "en", but the row before
        // it leaves "de" behind.
        set_lang("en");
        install_scripted_dialogs();
        QFile f(config_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(record);
        // Closing flushes the record to disk before the window reads it.
        f.close();
        DJApp app;
        QCOMPARE(current_lang(), lang);
        QCOMPARE(C("BG"), bg);
        QCOMPARE(app.fade_target, fade_target);
        // The expected volume passes through the same bounded getter, so the row that stores 9 is
        // not compared with 9 itself.
        QCOMPARE(app.vol_value(), cfg_double(app.cfg, "volume", 0.0, 1.0));
        // Puts the dark theme back for the tests that follow, as the first row switches to the
        // light one.
        apply_theme("dark_purple");
    }

    void working_folders_created() {
        AppFixture f;
        for (const char *d : {SETLIST_DIR, LOG_DIR, BACKUP_DIR}) QVERIFY(QFileInfo(home_path(d)).isDir());
    }

    void vanished_last_folder_loads_nothing_silently() {
        AppFixture f(Playlist{}, Json{{"last_folder", "/no/such/folder/anywhere"}});
        // The folder is loaded from the event loop, so without this wait the checks would pass
        // before anything was tried.
        QTest::qWait(400);
        QVERIFY(f->playlist.empty());
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void last_folder_reloaded_after_start() {
        QTemporaryDir dir;
        QVERIFY(write_tone(dir.filePath("a.wav"), 1.0));
        QVERIFY(write_tone(dir.filePath("b.wav"), 1.0));
        AppFixture f(Playlist{}, Json{{"last_folder", dir.path().toStdString()}});
        QVERIFY(f->playlist.empty());  // not before the event loop ran
        QTRY_COMPARE(f->playlist.size(), size_t(2));
        QCOMPARE(f->playlist[0]->name(), QStringLiteral("a"));
    }

    void close_stores_sliders_and_stops_without_history() {
        QTemporaryDir dir;
        AppFixture f(make_list("FF", dir.path(), 5.0));
        f->current_idx = 0;
        f->_play();
        QVERIFY(f->engine->is_active());
        f->set_vol_value(0.5);
        f->fade_dur_var->setValue(f->fade_dur_var->maximum());
        // Counted while the track plays, so an entry added by closing in mid-track would show.
        const size_t history_before = f->_history.size();
        f->close();
        QVERIFY(!f->engine->ready());
        QCOMPARE(f->_history.size(), history_before);
        const Config c = stored();
        QCOMPARE(c["volume"].get<double>(), 0.5);
        // A whole number of seconds must stay a float in the record, and so "15.0" in the text,
        // not "15".
        QVERIFY(c["fade_duration"].is_number_float());
        QCOMPARE(c["fade_duration"].get<double>(), 15.0);
        QVERIFY(dump_config(c).find("\"fade_duration\": 15.0") != std::string::npos);
    }

    void no_dependency_warning_when_all_present() {
        // These three come first so that an absent component fails here by name, not later as a
        // warning box.
        QVERIFY(components().audio);
        QVERIFY(components().tags);
        QVERIFY(components().images);
        ScriptedDialogs *d = install_scripted_dialogs();
        write_home_config();
        DJApp app;
        // Only the box about missing components is refused; another box would not fail this test.
        for (const DialogCall &c : d->calls) QVERIFY2(c.title != T("deps_missing"), qPrintable(c.text));
    }
};

DJ_TEST_MAIN(TestDJApp)
#include "test_dj_app.moc"
