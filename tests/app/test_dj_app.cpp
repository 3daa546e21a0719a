#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"

#include "app/startup.h"
#include "core/config_writer.h"
#include "core/i18n.h"
#include "core/theme.h"

#include "analysis/waveform.h"
#include "ui/track_list_model.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

using namespace dj;
using namespace dj::test;

namespace {
Config stored() { return load_config(); }

// The child of close_ends_the_program_while_reads_hang: the program itself, from its entry
// point, driven from inside. Once its folder is listed it selects the two rows whose reads
// hang, one per waveform worker, and closes the window when both reads have begun.
void drive_to_a_close_while_reads_hang() {
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, selected = false]() mutable {
        DJApp *app = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = dynamic_cast<DJApp *>(w)) app = a;
        if (!app || app->playlist.size() < 3 || !app->tree_model) return;
        if (!selected) {
            for (int i = 0; i < int(app->playlist.size()); ++i) {
                if (!app->playlist[size_t(i)]->name().startsWith(QLatin1String("hang"))) continue;
                app->tree->selectionModel()->select(app->tree_model->index(app->tree_model->row_of(i), 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            selected = true;
            return;
        }
        if (WAVEFORM().analyses_started() < 2) return;
        timer->stop();
        std::cout << "closing" << std::endl;
        app->close();
    });
    timer->start(50);
}

int close_while_reads_hang(int argc, char **argv) {
    qAddPreRoutine([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), drive_to_a_close_while_reads_hang, Qt::QueuedConnection);
    });
    return run_program(argc, argv);
}

// Lets every read hanging on the pipe go on: it meets the end of the file at once.
void release(const QString &fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}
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
        set_lang("en");
        install_scripted_dialogs();
        QFile f(config_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(record);
        f.close();
        DJApp app;
        QCOMPARE(current_lang(), lang);
        QCOMPARE(C("BG"), bg);
        QCOMPARE(app.fade_target, fade_target);
        QCOMPARE(app.vol_value(), cfg_double(app.cfg, "volume", 0.0, 1.0));
        apply_theme("dark_purple");
    }

    void working_folders_created() {
        AppFixture f;
        for (const char *d : {SETLIST_DIR, LOG_DIR, BACKUP_DIR}) QVERIFY(QFileInfo(home_path(d)).isDir());
    }

    // The temporary files of writes cut short by a kill go at the next start, in all three
    // folders and whatever their target; the user's own files, look-alikes included, stay.
    void write_leftovers_removed_at_start() {
        ensure_dirs();
        const auto put = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("partial") == 7;
        };
        const QStringList gone = {home_path(BACKUP_DIR) + "/.backup_20250314_201502_final.djsl.saving",
                                  home_path(SETLIST_DIR) + "/.final.djsl.saving",
                                  home_path(LOG_DIR) + "/.night.csv.saving",
                                  QDir::homePath() + "/..dj_tavrel_session.json.saving"};
        const QStringList kept = {home_path(BACKUP_DIR) + "/backup_20250314_201502_final.djsl",
                                  home_path(SETLIST_DIR) + "/final.djsl.saving",
                                  home_path(SETLIST_DIR) + "/.saving",
                                  home_path(SETLIST_DIR) + "/.hidden.djsl",
                                  home_path(LOG_DIR) + "/.saving.csv"};
        for (const QString &p : gone + kept) QVERIFY2(put(p), qPrintable(p));
        const QString a_folder = home_path(BACKUP_DIR) + "/.folder.saving";
        QVERIFY(QDir().mkpath(a_folder));
        AppFixture f;
        for (const QString &p : gone) QVERIFY2(!QFileInfo::exists(p), qPrintable(p));
        for (const QString &p : kept) QVERIFY2(QFileInfo::exists(p), qPrintable(p));
        QVERIFY(QFileInfo(a_folder).isDir());
        for (const QString &p : kept) QFile::remove(p);
        QDir(a_folder).removeRecursively();
    }

    void vanished_last_folder_loads_nothing_silently() {
        AppFixture f(Playlist{}, Json{{"last_folder", "/no/such/folder/anywhere"}});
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

    // A folder whose name is not text is written in the escaped form and found again.
    void last_folder_not_text_reloaded_after_start() {
        ByteNamedDir root;
        QVERIFY(root.valid());
        DJ_NEED_BYTE_NAMES(root);
        const QByteArray folder = root.native("d\xe9mo");
        QVERIFY(make_native_dir(folder));
        QVERIFY(write_native_file(folder + "/caf\xe9.wav", pcm16_wav(8000, 1, 8000, [](qint64) { return 0.0; })));
        const std::string stored_form = path_to_json(path_from_native(folder));
        QVERIFY(stored_form.starts_with("bytes:"));
        AppFixture f(Playlist{}, Json{{"last_folder", stored_form}});
        QCOMPARE(path_to_native(f->current_folder.value_or(QString())), folder);
        QTRY_COMPARE(f->playlist.size(), size_t(1));
        QCOMPARE(path_to_native(f->playlist[0]->path()), folder + "/caf\xe9.wav");
        QCOMPARE(f->playlist[0]->name(), "caf" + fffd());
    }

    void close_stores_sliders_and_stops_without_history() {
        QTemporaryDir dir;
        AppFixture f(make_list("FF", dir.path(), 5.0));
        f->current_idx = 0;
        f->_play();
        QVERIFY(f->engine->is_active());
        f->set_vol_value(0.5);
        f->fade_dur_var->setValue(f->fade_dur_var->maximum());
        const size_t history_before = f->_history.size();
        f->close();
        QVERIFY(!f->engine->ready());
        QCOMPARE(f->_history.size(), history_before);
        const Config c = stored();
        QCOMPARE(c["volume"].get<double>(), 0.5);
        QVERIFY(c["fade_duration"].is_number_float());
        QCOMPARE(c["fade_duration"].get<double>(), 15.0);
        QVERIFY(dump_config(c).find("\"fade_duration\": 15.0") != std::string::npos);
    }

    // A drag of the volume slider, a movement every 8 ms, writes the file a few times in
    // all (at most once every 250 ms, off the user-interface thread) and its last value
    // soon after the last movement.
    void volume_drag_is_written_coalesced() {
        AppFixture f;
        auto *slider = qobject_cast<QSlider *>(f->vol_var);
        QVERIFY(slider);
        f->_flush_cfg();
        const quint64 before = f->_cfg_writer->writes();
        QElapsedTimer drag;
        drag.start();
        for (int i = 1; i <= 50; ++i) {
            slider->setValue(i);
            QTest::qWait(8);
        }
        QTRY_COMPARE_WITH_TIMEOUT(cfg_double(config_on_disk(), "volume"), 0.50, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->_cfg_writer->busy(), 10000);
        const qint64 writes = qint64(f->_cfg_writer->writes() - before);
        QVERIFY2(writes >= 1 && writes <= drag.elapsed() / 250 + 1,
                 qPrintable(QStringLiteral("%1 writes in %2 ms").arg(writes).arg(drag.elapsed())));
        QVERIFY(!f->_has_warning("config_write"));
    }

    // A change still waiting for its write is on disk once the window closes, is torn
    // down without a close, or the program's event loop ends.
    void waiting_change_is_written_at_the_end_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close") << "close";
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("flushed at quit") << "quit";
    }
    void waiting_change_is_written_at_the_end() {
        QFETCH(QString, how);
        AppFixture f;
        // An interval no test outlasts: the waiting change can only be written by the end.
        DJApp *app = f.app.get();
        f->_cfg_writer = std::make_unique<ConfigWriter>(
            [app](const std::optional<QString> &failure) { app->_show_cfg_write(failure); }, save_config,
            std::chrono::minutes(10));
        f->set_vol_value(0.3);
        f->_on_vol();
        QTRY_COMPARE(cfg_double(config_on_disk(), "volume"), 0.3);
        f->set_vol_value(0.6);
        f->_on_vol();
        QTest::qWait(50);
        QCOMPARE(cfg_double(config_on_disk(), "volume"), 0.3);  // still waiting
        if (how == "close") QVERIFY(f->close());
        else if (how == "destroyed") f.app.reset();
        else {
            // The event loop ends without a window closed (as when the session ends).
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        QCOMPARE(cfg_double(load_config(), "volume"), 0.6);
    }

    // A configuration file that cannot be written says so in the header, in the user's
    // language, with the reason in its tooltip, from the first failed write of any setting
    // until a write succeeds; nothing else is shown and the player goes on.
    void config_write_failure_is_shown_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("fr") << "fr";
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    void config_write_failure_is_shown() {
        QFETCH(QString, lang);
        // Whatever happens below, the next case finds a file place it can write.
        const auto restore = qScopeGuard([] {
            QDir().rmdir(config_path());
            set_lang("fr");
        });
        AppFixture f(Playlist{}, Json{{"language", lang.toStdString()}});
        QCOMPARE(current_lang(), lang);
        QVERIFY(!f->_has_warning("config_write"));
        // A folder where the file should be: no writer, root included, can replace it.
        QVERIFY(QFile::remove(config_path()));
        QVERIFY(QDir().mkdir(config_path()));
        f->set_vol_value(0.4);
        f->_on_vol();
        // Written off the user-interface thread; the outcome comes back to it.
        QTRY_VERIFY_WITH_TIMEOUT(f->_has_warning("config_write"), 10000);
        const Warning w = f->_warnings().front();
        QCOMPARE(w.key, QStringLiteral("config_write"));
        QCOMPARE(w.text, T("warn_config_write"));
        const QString lead = T("config_write_reason").arg(QDir::toNativeSeparators(config_path()), QString());
        QVERIFY2(w.reason.startsWith(lead) && w.reason.size() > lead.size(), qPrintable(w.reason));  // then the system's reason
        QVERIFY(f.dialogs->calls.isEmpty());
        // Every other save of a setting keeps it up; the first that works takes it away.
        f->_toggle_fade_out_enabled();
        f->_flush_cfg();
        QVERIFY(f->_has_warning("config_write"));
        QVERIFY(QDir().rmdir(config_path()));
        f->_toggle_fade_out_enabled();
        QTRY_VERIFY_WITH_TIMEOUT(!f->_has_warning("config_write"), 10000);
        QFile written(config_path());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(parse_config(written.readAll())["fade_out_enabled"], f->cfg["fade_out_enabled"]);
    }

    void no_dependency_warning_when_all_present() {
        QVERIFY(components().audio);
        QVERIFY(components().tags);
        QVERIFY(components().images);
        ScriptedDialogs *d = install_scripted_dialogs();
        write_home_config();
        DJApp app;
        for (const DialogCall &c : d->calls) QVERIFY2(c.title != T("deps_missing"), qPrintable(c.text));
    }

    // Started with a component missing, the window warns once, naming what is really
    // missing and how this platform gets it.
    void dependency_warning_names_what_is_missing_data() {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("tags");
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("linux_text");
        const QString apt = QStringLiteral("Install these packages then restart:\n\nsudo apt install ");
        const QString again = QStringLiteral("Reinstall DJ Tavrel then restart; these files are missing beside the player:\n\n");
        QTest::newRow("tag helper") << true << false << true << again + "dj-tavrel-tagreader";
        QTest::newRow("audio output") << false << true << true << apt + "libsdl2-2.0-0 libsdl2-mixer-2.0-0";
        QTest::newRow("audio and images") << false << true << false
                                          << apt + "libsdl2-2.0-0 libsdl2-mixer-2.0-0 libqt6gui6";
    }
    void dependency_warning_names_what_is_missing() {
        QFETCH(bool, audio);
        QFETCH(bool, tags);
        QFETCH(bool, images);
        QFETCH(QString, linux_text);
        // What the start-up probed comes back whatever happens below.
        struct Restore {
            Components probed = components();
            ~Restore() { set_components(probed); }
        } restore;
        Components forced;
        forced.audio = audio;
        forced.tags = tags;
        forced.images = images;
        set_components(forced);
        ScriptedDialogs *d = install_scripted_dialogs();
        write_home_config();
        DJApp app;
        QList<DialogCall> warnings;
        for (const DialogCall &c : d->calls)
            if (c.title == T("deps_missing")) warnings << c;
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].kind, QStringLiteral("warning"));
        QCOMPARE(warnings[0].text, deps_warning_text(build_platform(), forced));
#if defined(Q_OS_LINUX)
        QCOMPARE(warnings[0].text, linux_text);
#endif
        QVERIFY(!warnings[0].text.contains(QLatin1String("libtag")));
    }
    // Two WAV rows whose reads hang (named pipes nobody writes to) hold both waveform
    // workers; closing the window still ends the program, at once, with no read returned.
    void close_ends_the_program_while_reads_hang() {
        QTemporaryDir home, music;
        QVERIFY(home.isValid() && music.isValid());
        const QStringList fifos{music.filePath("hang 1.wav"), music.filePath("hang 2.wav")};
        const auto release_all = qScopeGuard([&] {
            for (const QString &f : fifos) release(f);
        });
        for (const QString &f : fifos) QVERIFY(::mkfifo(QFile::encodeName(f).constData(), 0644) == 0);
        QVERIFY(write_tone(music.filePath("ok.wav"), 1.0));
        QFile cfg(home.filePath(".dj_tavrel_v5.json"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QByteArray::fromStdString(Json{{"language", "en"}, {"last_folder", music.path().toStdString()}}.dump()));
        cfg.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto kill_child = qScopeGuard([&] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(10000);
            }
        });
        child.start(QCoreApplication::applicationFilePath(), {"--close-while-reads-hang"});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        QVERIFY2(QTest::qWaitFor([&] {
                     out += child.readAllStandardOutput();
                     return out.contains("closing\n") || child.state() == QProcess::NotRunning;
                 }, 60000),
                 out.constData());
        QVERIFY2(out.contains("closing\n"), out.constData());
        QElapsedTimer since_close;
        since_close.start();
        // The pipes are never written to while it runs: only an end that waits for no read
        // gets here.
        const bool ended = child.waitForFinished(20000);
        const qint64 ms = since_close.elapsed();
        out += child.readAllStandardOutput();
        QVERIFY2(ended, out.constData());
        qInfo("the program ended %lld ms after the close", ms);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv) {
    if (argc == 2 && QByteArray(argv[1]) == "--close-while-reads-hang") return close_while_reads_hang(argc, argv);
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestDJApp tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_dj_app.moc"
