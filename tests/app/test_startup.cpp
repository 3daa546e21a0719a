/*
 * Checks how a start of the player goes: choosing a language, applying the stored theme, holding
 * back services until the window has painted, wording the warning about missing libraries, and
 * giving way to a player that already runs. Most cases run inside the test process against the
 * config file of the test home, and the hand-over case launches two real player processes in a
 * temporary home. Language, theme and config file are shared by the whole process, so init() puts
 * them back to a known state before each run. Cases that promise to change no file take a snapshot
 * of the home folder before and after and compare the two.
 */
#include "support/test_env.h"

#include "app/dj_app.h"
#include "app/startup.h"
#include "audio/decoder.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "playback/mpris.h"
#include "playback/single_instance.h"
#include "support/scripted_dialogs.h"
#include "ui/first_frame.h"
#include "ui/lang_picker.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

using namespace dj;

namespace {
// The file is closed when this returns, so the bytes are on disk before the caller loads them. A
// failed QVERIFY leaves this helper only: the test is marked as failed, but the calling test
// function goes on.
void write_config(const QByteArray &bytes) {
    QFile f(config_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// Reads the language back from the file rather than from current_lang(), so a caller can tell that
// it was stored and not just switched in memory. A value that is no string gives "?", which
// matches no language code, so the comparison fails with a readable message instead of an
// exception from get().
QString stored_language() {
    Config c = load_config();
    return c["language"].is_string() ? QString::fromStdString(c["language"].get<std::string>()) : QString("?");
}

// A file that cannot be opened gives "(none)" and an empty one gives no bytes, so home_state() can
// tell a missing file from one that was created empty.
QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// What a later start must leave as it is in a home folder: every name in it, and the
// bytes of the record, the session file and a save's leftover.
QStringList home_state(const QString &home) {
    const QDir dir(home);
    // Hidden is needed because the names of interest start with a dot. Sorting by name makes two
    // snapshots comparable as plain lists. Subfolders are listed by name without looking inside,
    // so a running player may write into its own folders without changing the result.
    QStringList state = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Hex keeps arbitrary bytes intact inside a QString. A missing file still adds an entry, so
    // the list has the same shape in both snapshots and a file that appears, vanishes or changes
    // shows as one differing line.
    for (const char *name : {".dj_tavrel_v5.json", ".dj_tavrel_session.json", "..dj_tavrel_v5.json.saving"})
        state << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromUtf8(read_all(dir.filePath(name)).toHex());
    return state;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // The count belongs to the caller and is held by reference, so it must outlive this object.
    // The filter sits on the widget itself; paints of its child widgets are not counted.
    PaintCounter(QWidget *w, int &count) : count_(count) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        // The filter runs before the widget handles the event, so the count rises just ahead of
        // the painting. Returning false passes the event on; true would swallow it and the window
        // would never draw.
        if (e->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    int &count_;
};

// Blocks for up to a second per try. The socket is closed on return and nothing is sent, so the
// listener sees a connection without a message.
bool accepts_connections(const QString &name) {
    QLocalSocket s;
    s.connectToServer(name);
    return s.waitForConnected(1000);
}

// A player started from the build, in its own home and runtime folder.
void start_player(QProcess &p, const QString &home) {
    // Starts from the full environment so that library and search paths survive, then replaces the
    // folders. Two players given the same home get the same runtime folder too, which is what lets
    // the second find the first.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // Merging puts standard error into what readAll() returns, so the hand-over test finds the log
    // line whichever channel it was written to. start() does not wait for the process; callers
    // poll for its progress.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DJ_BUILD_DIR "/dj-tavrel"), {});
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every data row as well as every plain test, so a language stored by
    // one row is gone before the next.
    void init() {
        QFile::remove(config_path());
        set_lang("fr");
        apply_theme("dark_purple");
    }

    void first_run_asks_and_stores_at_once_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("answer_given");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("stored");
        // An empty file column means that no file is written at all. A record that is valid JSON
        // but not an object, such as [1] or 7, counts as a first run and asks. Closing the picker
        // also stores a language: French.
        QTest::newRow("no file, english") << QByteArray() << true << "en" << "en";
        QTest::newRow("no file, closed") << QByteArray() << false << "" << "fr";
        QTest::newRow("empty language") << QByteArray(R"({"language": ""})") << true << "de" << "de";
        QTest::newRow("top level list") << QByteArray("[1]") << true << "en" << "en";
        QTest::newRow("top level number") << QByteArray("7") << false << "" << "fr";
    }
    void first_run_asks_and_stores_at_once() {
        QFETCH(QByteArray, file);
        QFETCH(bool, answer_given);
        QFETCH(QString, answer);
        QFETCH(QString, stored);
        if (!file.isEmpty()) write_config(file);
        int asked = 0;
        // Stands in for the picker window: it counts the questions, and nullopt plays a window
        // closed without a choice. The checks follow directly with no event loop in between, so
        // the language must be in the file by the time prepare_startup() returns.
        prepare_startup([&]() -> std::optional<QString> {
            ++asked;
            return answer_given ? std::optional<QString>(answer) : std::nullopt;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(stored_language(), stored);
        QCOMPARE(current_lang(), stored);
    }

    void stored_language_skips_picker_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("lang");
        // A language that is present but unusable does not bring the question back: "xx" and the
        // number 12 both fall to French with no picker shown, unlike the records in the first-run
        // test.
        QTest::newRow("de") << QByteArray(R"({"language": "de", "theme": "neon"})") << "de";
        QTest::newRow("unknown code") << QByteArray(R"({"language": "xx"})") << "fr";
        QTest::newRow("wrong type") << QByteArray(R"({"language": 12})") << "fr";
    }
    void stored_language_skips_picker() {
        QFETCH(QByteArray, file);
        QFETCH(QString, lang);
        write_config(file);
        int asked = 0;
        // Answers "en", which no row expects, so a picker called by mistake shows in the language
        // as well as in the count.
        prepare_startup([&]() -> std::optional<QString> {
            ++asked;
            return QStringLiteral("en");
        });
        QCOMPARE(asked, 0);
        QCOMPARE(current_lang(), lang);
    }

    // What the window's first picture need not wait for comes right after it: keep-awake,
    // the media controls and, on a worker thread, the decoder's libraries. A window that
    // is not shown gets them when the event loop turns; one closed before that never does.
    void services_start_after_the_first_frame_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("shown: after its first paint") << QStringLiteral("shown");
        QTest::newRow("never shown: when the event loop turns") << QStringLiteral("hidden");
        QTest::newRow("closed at once: never") << QStringLiteral("closed");
    }
    void services_start_after_the_first_frame() {
        QFETCH(QString, window);
        test::install_scripted_dialogs();
        write_config(R"({"language": "en"})");
        auto a = std::make_unique<DJApp>();
        // Constructing the player must start neither service; both wait for the first frame or the
        // event loop.
        QVERIFY(!a->_keep_awake_id && !a->_mpris);
        // The value -1 means that the media controls have not been seen yet, which keeps "never
        // started" apart from "started after 0 paints".
        int paints = 0, paints_at_start = -1;
        PaintCounter counter(a.get(), paints);
        QTimer watch;  // every turn of the event loop
        watch.setInterval(0);
        // Samples on each turn of the event loop and keeps the paint count of the first turn on
        // which the media controls exist. If the window painted once before they started,
        // paints_at_start becomes 1; if they came first it is 0, and the check for the shown
        // window fails.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (paints_at_start < 0 && a->_mpris) paints_at_start = paints;
        });
        watch.start();
        if (window == QLatin1String("shown")) a->show();
        if (window == QLatin1String("closed")) {
            QVERIFY(a->close());
            // Waits 300 ms beyond the first-frame limit, so a start that was merely late would be
            // caught. The flag _started_after_first_frame is true here although neither service
            // exists: it must not be read as a sign that they are running.
            QTest::qWait(FIRST_FRAME_WAIT_MS + 300);
            QVERIFY(!a->_keep_awake_id && !a->_mpris && a->_started_after_first_frame);
            return;
        }
        QTRY_VERIFY(a->_keep_awake_id && a->_keep_awake_id->isActive());
        QTRY_VERIFY(paints_at_start >= 0);
        if (window == QLatin1String("shown")) QVERIFY2(paints_at_start >= 1, "started before the first paint");
#ifdef DJ_HAVE_DBUS
        QVERIFY(a->_inhibitor);
#endif
        // The libraries load on a worker thread, so this has to be polled for even after the other
        // services are up.
        QTRY_VERIFY(decoder_loaded());
    }

    void theme_applied_from_record() {
        write_config(R"({"language": "en", "theme": "neon"})");
        // No picker is passed, because a stored language means that none is called.
        prepare_startup({});
        QCOMPARE(C("BG"), QStringLiteral("#000000"));
    }

    // The warning names what is missing the way the platform gets it: packages after the
    // package manager's install command, and what ships beside the player (the tag helper,
    // and on Windows every library) after the advice to reinstall it.
    void deps_warning_text_data() {
        // The three bool columns say what is present, so false is what the warning has to name.
        // The platform travels as an int and is cast back in the test, which lets one machine
        // check the texts of all three platforms.
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("tags");
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("text");
        const QString apt = QStringLiteral("Install these packages then restart:\n\nsudo apt install ");
        const QString brew = QStringLiteral("Install these packages then restart:\n\nbrew install ");
        const QString again = QStringLiteral("Reinstall DJ Tavrel then restart; these files are missing beside the player:\n\n");
        const int deb = int(DepsPlatform::debian), mac = int(DepsPlatform::macos), win = int(DepsPlatform::windows);
        // With nothing missing the text is empty, with no lead-in left standing. The number in the
        // row name keeps the three rows apart.
        for (int p : {deb, mac, win}) {
            QTest::addRow("%d all present", p) << p << "en" << true << true << true << QString();
        }
        QTest::newRow("debian audio") << deb << "en" << false << true << true << apt + "libsdl2-2.0-0 libsdl2-mixer-2.0-0";
        QTest::newRow("debian tags") << deb << "en" << true << false << true << again + "dj-tavrel-tagreader";
        QTest::newRow("debian images") << deb << "en" << true << true << false << apt + "libqt6gui6";
        // Two routes give two paragraphs: packages first, in the order audio then images, then a
        // blank line and the tag helper under the reinstall advice. The Windows row with all three
        // missing has one route, so its files form a single list in the order audio, tags, images.
        QTest::newRow("debian all") << deb << "en" << false << false << false
                                    << apt + "libsdl2-2.0-0 libsdl2-mixer-2.0-0 libqt6gui6\n\n" + again +
                                           "dj-tavrel-tagreader";
        QTest::newRow("macos audio") << mac << "en" << false << true << true << brew + "sdl2 sdl2_mixer";
        QTest::newRow("macos tags") << mac << "en" << true << false << true << again + "dj-tavrel-tagreader";
        QTest::newRow("macos images") << mac << "en" << true << true << false << brew + "qt@6";
        QTest::newRow("macos all") << mac << "en" << false << false << false
                                   << brew + "sdl2 sdl2_mixer qt@6\n\n" + again + "dj-tavrel-tagreader";
        QTest::newRow("windows audio") << win << "en" << false << true << true << again + "SDL2.dll SDL2_mixer.dll";
        QTest::newRow("windows tags") << win << "en" << true << false << true << again + "dj-tavrel-tagreader.exe";
        QTest::newRow("windows images") << win << "en" << true << true << false << again + "Qt6Gui.dll";
        QTest::newRow("windows all") << win << "en" << false << false << false
                                     << again + "SDL2.dll SDL2_mixer.dll dj-tavrel-tagreader.exe Qt6Gui.dll";
        QTest::newRow("debian audio and tags, fr")
            << deb << "fr" << false << false << true
            << QStringLiteral("Installe ces packages puis relance :\n\nsudo apt install libsdl2-2.0-0 libsdl2-mixer-2.0-0\n\n"
                              "Réinstalle DJ Tavrel puis relance ; ces fichiers manquent à côté du lecteur :\n\n"
                              "dj-tavrel-tagreader");
        QTest::newRow("macos images, de")
            << mac << "de" << true << true << false
            << QStringLiteral("Installiere diese Pakete und starte neu:\n\nbrew install qt@6");
        QTest::newRow("windows tags, de")
            << win << "de" << true << false << true
            << QStringLiteral("Installiere DJ Tavrel neu und starte neu; diese Dateien fehlen neben dem Programm:\n\n"
                              "dj-tavrel-tagreader.exe");
    }
    void deps_warning_text() {
        QFETCH(int, platform);
        QFETCH(QString, lang);
        QFETCH(bool, audio);
        QFETCH(bool, tags);
        QFETCH(bool, images);
        QFETCH(QString, text);
        set_lang(lang);
        Components present;
        present.audio = audio;
        present.tags = tags;
        present.images = images;
        // The dj:: prefix is required: inside this class the plain name finds the test slot of the
        // same name, which hides the free function.
        QCOMPARE(dj::deps_warning_text(DepsPlatform(platform), present), text);
    }

    // The message table's own text is the lead-in of the platform the program runs on.
    void deps_msg_is_this_platforms() {
        for (const char *lang : {"fr", "en", "de"}) {
            set_lang(lang);
            // Anything that is neither Windows nor macOS takes the apt route, so a new platform
            // needs its own branch here.
            const InstallRoute here = build_platform() == DepsPlatform::windows ? InstallRoute::reinstall
                                      : build_platform() == DepsPlatform::macos ? InstallRoute::brew
                                                                                : InstallRoute::apt;
            QCOMPARE(T("deps_msg"), deps_msg_for(here));
        }
#if defined(Q_OS_LINUX)
        QCOMPARE(build_platform(), DepsPlatform::debian);
#endif
    }

    void picker_choice_and_close_box_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("result");
        QTest::newRow("english") << "lang_en" << "en";
        QTest::newRow("deutsch") << "lang_de" << "de";
        QTest::newRow("francais") << "lang_fr" << "fr";
        QTest::newRow("close box") << "" << "fr";
    }
    void picker_choice_and_close_box() {
        QFETCH(QString, button);
        QFETCH(QString, result);
        LangPickerWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("DJ Tavrel Player — Language / Sprache / Langue"));
        QCOMPARE(w.size(), QSize(480, 360));
        // Queued before run(), because run() blocks until the window is done. The click or close
        // happens on the first turn of the loop inside it. The close box yields French as a real
        // value, not an empty optional.
        QTimer::singleShot(0, &w, [&] {
            if (button.isEmpty())
                w.close();
            else
                QTest::mouseClick(w.findChild<QPushButton *>(button), Qt::LeftButton);
        });
        QCOMPARE(w.run(), std::optional<QString>(result));
        QVERIFY(!w.isVisible());
    }

    void picker_prompt_wraps_at_400px_unclipped() {
        LangPickerWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *ask = nullptr;
        for (QLabel *l : w.findChildren<QLabel *>())
            if (l->text().startsWith(QStringLiteral("Choisissez votre langue"))) ask = l;
        QVERIFY(ask);
        QCOMPARE(ask->text(), QStringLiteral("Choisissez votre langue / Choose your language / Sprache wählen"));
        QVERIFY(ask->wordWrap());
        QVERIFY(ask->width() <= 400);
        // Every wrapped line is shown: the label is as tall as its text needs at its width.
        QVERIFY2(ask->height() >= ask->heightForWidth(ask->width()),
                 qPrintable(QStringLiteral("%1x%2").arg(ask->width()).arg(ask->height())));
        // Both sides use whole-number division; in the 480 px wide window the label's middle has
        // to fall on x = 240.
        QCOMPARE(ask->x() + ask->width() / 2, w.width() / 2);  // centred
        // The buttons stay below it, 60 px from each side.
        auto *fr = w.findChild<LangButton *>("lang_fr");
        QVERIFY(fr->geometry().top() >= ask->geometry().bottom());
        QCOMPARE(fr->geometry().left(), 60);
        QCOMPARE(fr->geometry().width(), 480 - 120);
    }

    void picker_buttons_invert_under_pointer() {
        LangPickerWindow w;
        auto *en = w.findChild<LangButton *>("lang_en");
        QVERIFY(en);
        QCOMPARE(en->text(), QStringLiteral("🇬🇧  English"));
        QVERIFY(en->styleSheet().contains("background-color:#1c1c2e;color:#60a5fa;"));
        // The events are built by hand, so the test does not depend on where a real pointer is.
        // sendEvent() delivers at once, so the style sheet can be read on the next line.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(en, &enter);
        QVERIFY(en->styleSheet().contains("background-color:#60a5fa;color:#000;"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(en, &leave);
        QVERIFY(en->styleSheet().contains("background-color:#1c1c2e;color:#60a5fa;"));
    }

    // A second start of the program hands over to the first, which keeps running, and ends
    // at once with status 0, without touching the files of the home folder.
    void second_start_hands_over_to_the_first() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            // With a language on record the first player has no question to ask; a picker would
            // wait for a click that nobody makes. The block closes the file before any player
            // starts.
            QFile f(home.filePath(QStringLiteral(".dj_tavrel_v5.json")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"language": "en"})");
        }
        // The name is worked out under the same runtime folder that start_player() gives the
        // players, then the test's own environment is put back. A null value means the variable
        // was not set, so it is removed again rather than left as an empty one.
        const QByteArray runtime_before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
        const QString name = SingleInstance::name_for_home(home.path());
        if (runtime_before.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", runtime_before);

        QProcess first;
        start_player(first, home.path());
        // Runs on an early return from a failed check too. It is declared after the temporary
        // home, so the process is killed and waited for before that folder is deleted.
        auto stop_first = qScopeGuard([&] {
            first.kill();
            first.waitForFinished(10000);
        });
        // Up: its folders made, then listening with its start lock let go once its window
        // shows (only waited for, so that a player without the guard meets the same test).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.filePath(QStringLiteral("DJTavrel_Logs"))).isDir(), 60000);
        const bool guarded = QTest::qWaitFor(
            [&] { return accepts_connections(name) && !QFileInfo::exists(SingleInstance::lock_path(name)); }, 20000);
        if (!guarded) qInfo("no guard answers: the test goes on with a player that has none");
        QCOMPARE(first.state(), QProcess::Running);
        // A save's leftover, which a start of the whole program would clean up.
        {
            QFile f(home.filePath(QStringLiteral("..dj_tavrel_v5.json.saving")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"langu");
        }
        // Taken after the leftover is written and before the second player exists, so any
        // difference found later arose after the second start began.
        const QStringList before = home_state(home.path());

        QProcess second;
        start_player(second, home.path());
        auto stop_second = qScopeGuard([&] {
            second.kill();
            second.waitForFinished(10000);
        });
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        // Comes before the exit code, which means something only when the process ended normally
        // and did not crash.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());
        QByteArray said;
        // readAll() empties the buffer, and the macro evaluates this expression again on each try.
        // Collecting the pieces in one array finds the line even when it arrives split over two
        // reads.
        QTRY_VERIFY_WITH_TIMEOUT((said += first.readAll()).contains("[Start] another start asked for the player"),
                                 10000);
        QCOMPARE(first.state(), QProcess::Running);
        // Compared last, once the first player has reported the request, so changes it made up to
        // that point are covered as well.
        QCOMPARE(home_state(home.path()), before);
    }

    // A running player that does not answer: the start says so in the record's language,
    // read without a change to any file, and ends with status 1.
    void not_answering_player_is_reported_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("german record") << QByteArray(R"({"language": "de", "volume": 0.5})") << "Läuft bereits"
                                       << "Der Player läuft bereits, antwortet aber nicht.\nWarte auf ihn oder beende "
                                          "ihn, dann starte ihn erneut.";
        QTest::newRow("english record") << QByteArray(R"({"language": "en"})") << "Already running"
                                        << "The player is already running but does not answer.\nWait for it or close "
                                           "it, then start it again.";
        QTest::newRow("no record: French") << QByteArray() << "Déjà ouvert"
                                           << "Le lecteur est déjà ouvert mais ne répond pas.\nAttends qu'il "
                                              "réponde ou ferme-le, puis relance.";
    }
    void not_answering_player_is_reported() {
        QFETCH(QByteArray, file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (!file.isEmpty()) write_config(file);
        // A save's leftover with unfinished content: reading the record for its language must
        // neither clean it up nor finish the save.
        const QString leftover =
            QFileInfo(config_path()).absolutePath() + QStringLiteral("/..dj_tavrel_v5.json.saving");
        {
            QFile f(leftover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{");
        }
        const QStringList before = home_state(QDir::homePath());
        // Takes the connection (the system does, for a listener) and never answers: this
        // process does not turn its event loop while the start waits.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLocalServer hung;
        QVERIFY(hung.listen(dir.filePath(QStringLiteral("s"))));
        // The guard gets the full path of the socket in the temporary folder, so the test talks to
        // its own mute listener and not to a player that may be running on the machine.
        SingleInstance guard(hung.fullServerName());
        auto *d = dj::test::install_scripted_dialogs();
        // Blocks until the guard gives up on the listener, then reports through the scripted
        // dialog, so no real window waits for a click. The value 1 is the exit status for the
        // caller.
        QCOMPARE(hand_over_to_running_player(guard), std::optional<int>(1));
        QCOMPARE(d->calls.size(), 1);
        QCOMPARE(d->calls[0].kind, QStringLiteral("warning"));
        // init() set French, so a German or English title shows that the language came from the
        // record on disk.
        QCOMPARE(d->calls[0].title, title);
        QCOMPARE(d->calls[0].text, text);
        QCOMPARE(home_state(QDir::homePath()), before);
        // init() removes just the config file, so the leftover has to go here or the next row
        // would start with it.
        QFile::remove(leftover);
    }
};

DJ_TEST_MAIN(TestStartup)
#include "test_startup.moc"
