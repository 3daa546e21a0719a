// Coming back after the player died: a real player process is killed with SIGKILL, and a
// new window started on the same home folder offers to resume where it was.
#include "support/test_env.h"

#include "support/app_support.h"

#include "core/paths.h"
#include "core/theme.h"
#include "library/meta_loader.h"
#include "library/session.h"
#include "library/setlist.h"
#include "ui/notes_window.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <thread>
#include <sys/types.h>

using namespace dj;
using namespace dj::test;

namespace {

const char *CHILD_ENV = "DJ_SESSION_CHILD";
const QString DANCER = QStringLiteral("Anna & Paul");
const double KILL_AT = 42.0;

QString home() { return QDir::homePath(); }
QString session_path() { return home_path(SESSION_FILE); }
QString music_dir() { return home() + QStringLiteral("/music"); }
QString tone(int i) { return music_dir() + QStringLiteral("/t%1.wav").arg(i); }

// Long enough to stand at 0:42, small enough to write quickly: 50 s of mono at 8 kHz.
void write_tones() {
    QDir().mkpath(music_dir());
    for (int i = 0; i < 3; ++i)
        if (!QFile::exists(tone(i))) write_file_bytes(tone(i), pcm16_wav(8000, 1, 50 * 8000, [](qint64 n) {
                                                          return 0.3 * std::sin(double(n) * 0.3);
                                                      }));
}

void clear_sessions() {
    QFile::remove(session_path());
    QFile::remove(session_position_path(session_path()));
    for (const QString &f : sessions_aside(session_path())) QFile::remove(f);
}

std::optional<SessionData> read_session() {
    QFile f(session_path());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    auto parsed = parse_session(f.readAll());
    if (auto *d = std::get_if<SessionData>(&parsed)) return std::move(*d);
    return std::nullopt;
}

QStringList paths_of(const Playlist &list) {
    QStringList out;
    for (const TrackPtr &e : list) out << e->path();
    return out;
}

int yes_no_calls(const ScriptedDialogs &d) {
    int n = 0;
    for (const DialogCall &c : d.calls) n += c.kind == QLatin1String("yes_no") ? 1 : 0;
    return n;
}

// The player the test kills: a real window driven through its own operations, then left
// running until the signal comes. `state` is what it holds at the kill.
int child_main(int argc, char **argv, const QByteArray &state) {
    QApplication qapp(argc, argv);
    ScriptedDialogs *d = install_scripted_dialogs();
    write_home_config();
    write_tones();
    DJApp app;
    if (state != "empty_playlist") {
        app._add_paths({tone(0), tone(1), tone(2)});
        // The tags are in before the save: tags landing while the file is written change the
        // list, which then stays unbound (what was written is no longer what it holds).
        QElapsedTimer tags;
        tags.start();
        QTest::qWait(80);
        while (app._meta_pool->running() > 0 && tags.elapsed() < 30000) QTest::qWait(20);
        QTest::qWait(100);
        app._move_track(2, -1);  // t0 t2 t1
        if (DancerWindow *w = app._set_dancer(0)) {
            w->e_name->setText(DANCER);
            w->_save();
        }
        QDir().mkpath(home_path(SETLIST_DIR));
        app._do_save(home_path(SETLIST_DIR) + QStringLiteral("/final.djsl"));
        app._move_track(0, 1);  // t2 t0 t1, changed since the save
        app.current_idx = 1;
        if (state == "playing" || state == "paused" || state == "playing_on") {
            app._play();
            app.engine->seek(tone(0), KILL_AT);
            app._after_seek(KILL_AT);
            if (state == "paused") app._pause();
        } else if (state == "loaded") {
            app._load_only();
        }
    } else {
        app._add_paths({tone(0), tone(1)});
        d->yes_no.enqueue(true);
        app._clear_playlist();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Says where the track has got, ten times a second, for the test to compare the resume with.
    QTimer said_pos;
    if (state == "playing_on") {
        QObject::connect(&said_pos, &QTimer::timeout, [&app] {
            std::printf("pos %.3f\n", app.engine->get_pos());
            std::fflush(stdout);
        });
        said_pos.start(100);
    }
    return qapp.exec();
}

struct Killed {
    bool ok = false;
    QString why;
    SessionData at_kill;  // the session file as the kill left it
    double reached = -1.0;  // the last position the child said, for "playing_on"
};

double last_said_position(const QByteArray &said) {
    const qsizetype at = said.lastIndexOf("pos ");
    if (at < 0) return -1.0;
    const qsizetype end = said.indexOf('\n', at);
    if (end < 0) return last_said_position(said.left(at));  // a line cut by the kill
    return said.mid(at + 4, end - at - 4).toDouble();
}

// Starts the player as a child process on this test's home, waits until its session file
// holds `state` (and, while a track is in hand, the track at its position), then kills it.
// With `linger`, the child plays on that long after the file showed the state.
Killed run_and_kill(const QString &state, int tracks, double linger = 0.0) {
    Killed out;
    clear_sessions();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), state);
    env.insert(QStringLiteral("HOME"), home());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(30000)) {
        out.why = QStringLiteral("child did not start");
        return out;
    }
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("ready") && clock.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        said += child.readAllStandardOutput();
    }
    const HeldState want = state == "playing" || state == "playing_on" ? HeldState::playing
                           : state == "paused" ? HeldState::paused
                           : state == "loaded" ? HeldState::loaded
                                               : HeldState::none;
    bool seen = false;
    while (!seen && clock.elapsed() < 90000 && child.state() == QProcess::Running) {
        if (const auto s = read_session())
            seen = !s->held.clean && s->held.state == want && int(s->tracks.size()) == tracks &&
                   (want == HeldState::none || want == HeldState::loaded || s->held.position >= KILL_AT) &&
                   // The last change made (the order after the save) is in: a snapshot
                   // written while the save waited for its file is not the one to kill at.
                   (tracks == 0 || (s->held.setlist_dirty && s->tracks[0]->path() == tone(2)));
        if (!seen) QThread::msleep(50);
        said += child.readAllStandardOutput();
    }
    QElapsedTimer playing_on;
    playing_on.start();
    while (seen && playing_on.elapsed() < qint64(linger * 1000) && child.state() == QProcess::Running) {
        child.waitForReadyRead(50);
        said += child.readAllStandardOutput();
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
    said += child.readAllStandardOutput();
    out.reached = last_said_position(said);
    if (!seen) {
        out.why = QStringLiteral("the session file never showed the state: ") + QString::fromUtf8(said);
        return out;
    }
    if (child.exitStatus() != QProcess::CrashExit) {
        out.why = QStringLiteral("the child ended by itself");
        return out;
    }
    // As the next start will read it, with the position record beside it.
    SessionFound found = read_session_file(session_path());
    if (found.kind != SessionFound::Kind::resumable && found.kind != SessionFound::Kind::empty) {
        out.why = QStringLiteral("the kill left no readable session file");
        return out;
    }
    out.ok = true;
    out.at_kill = std::move(found.data);
    return out;
}

// A session file of an unfinished run over `list`, written as the player writes it.
QByteArray unclean_session(const Playlist &list, HeldState state, const QString &track, double pos) {
    SessionHeld held;
    held.current_idx = 0;
    held.track = track;
    held.state = state;
    held.position = pos;
    return session_bytes(list, {}, held);
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { write_tones(); }
    void init() {
        clear_sessions();
        QFile::remove(config_path());
    }

    // The player dies holding one of several states; the next start offers to resume, and
    // Yes gives back the list, the dancer, the setlist and the track paused 2 s earlier.
    void kill_and_resume_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("tracks");
        QTest::addColumn<bool>("asked");
        QTest::newRow("playing") << "playing" << 3 << true;
        QTest::newRow("paused") << "paused" << 3 << true;
        QTest::newRow("loaded") << "loaded" << 3 << true;
        QTest::newRow("nothing in hand") << "nothing" << 3 << true;
        QTest::newRow("empty playlist") << "empty_playlist" << 0 << false;
    }
    void kill_and_resume() {
        QFETCH(QString, state);
        QFETCH(int, tracks);
        QFETCH(bool, asked);
        Killed killed;
        // A machine so loaded that the player wrote its periodic position before the kill
        // could land: start afresh rather than widen the margin.
        for (int attempt = 0; attempt < 3; ++attempt) {
            killed = run_and_kill(state, tracks);
            if (!killed.ok || state != "playing" || killed.at_kill.held.position < KILL_AT + 0.5) break;
        }
        QVERIFY2(killed.ok, qPrintable(killed.why));

        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        write_home_config();
        DJApp app;
        if (!asked) {
            QTest::qWait(600);
            QCOMPARE(yes_no_calls(*d), 0);
            QVERIFY(app.playlist.empty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 10000);
        QCOMPARE(d->calls.first().title, QStringLiteral("Resume"));
        QCOMPARE(d->calls.first().text,
                 QStringLiteral("The player did not close normally.\nResume the playlist and the track where they were?"));

        QCOMPARE(paths_of(app.playlist), (QStringList{tone(2), tone(0), tone(1)}));
        QCOMPARE(app._get_dancer(tone(0)), DANCER);
        QCOMPARE(app.lbl_sl_name->text(), QStringLiteral("final.djsl"));
        QVERIFY(app._setlist_dirty);
        QCOMPARE(app.current_idx, 1);

        if (state == "nothing") {
            QVERIFY(!app.engine->is_active());
            return;
        }
        QVERIFY(app.engine->is_active());
        QVERIFY(app.engine->is_paused());
        QCOMPARE(app.loaded_path.value_or(QString()), tone(0));
        // 2 s before where the killed player's files said it stood: on a slow machine (the
        // sanitizer build) the kill can land after KILL_AT even on the last attempt.
        QVERIFY(state == "loaded" || killed.at_kill.held.position >= KILL_AT - 0.1);
        const double want = state == "loaded" ? 0.0 : killed.at_kill.held.position - 2.0;
        QVERIFY2(qAbs(app.engine->get_pos() - want) <= 0.5, qPrintable(QString::number(app.engine->get_pos())));
        QCOMPARE(app.lbl_track->text(), QStringLiteral("t0"));
        QCOMPARE(app.lbl_status->text(), T("paused"));
        QVERIFY(app.lbl_time->text().startsWith(fmt_time(resume_position(killed.at_kill.held.position))));

        // Play goes on from there rather than from the start.
        app._play();
        QVERIFY(app.engine->is_active() && !app.engine->is_paused());
        QVERIFY(app.engine->get_pos() >= want - 0.1);
    }

    // Killed a few seconds after the last full write of the session, the track comes back
    // about 2 s before where it had got: [reached - 3 s, reached - 1 s].
    void resume_lands_two_seconds_back() {
        Killed killed = run_and_kill(QStringLiteral("playing_on"), 3, 3.0);
        QVERIFY2(killed.ok, qPrintable(killed.why));
        QVERIFY2(killed.reached > KILL_AT + 2.5, qPrintable(QString::number(killed.reached)));
        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        write_home_config();
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 10000);
        QVERIFY(app.engine->is_active() && app.engine->is_paused());
        QCOMPARE(app.loaded_path.value_or(QString()), tone(0));
        const double at = app.engine->get_pos();
        QVERIFY2(at >= killed.reached - 3.0 && at <= killed.reached - 1.0,
                 qPrintable(QStringLiteral("reached %1, resumed at %2").arg(killed.reached).arg(at)));
    }

    // Closing in order marks the file clean: the next start asks nothing.
    void orderly_close_asks_nothing() {
        write_home_config();
        {
            ScriptedDialogs *first_dialogs = install_scripted_dialogs();
            DJApp first;
            first._add_paths({tone(0)});
            QTRY_VERIFY_WITH_TIMEOUT(read_session() && !read_session()->held.clean, 5000);
            first_dialogs->answers.enqueue(Answer::no);  // the list is not to be saved
            QVERIFY(first.on_close());
            const auto s = read_session();
            QVERIFY(s && s->held.clean);
        }
        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        DJApp second;
        QTest::qWait(600);
        QCOMPARE(yes_no_calls(*d), 0);
        QVERIFY(second.playlist.empty());
    }

    // The answer decides: No sets the file aside and reloads the last folder; Yes does not reload.
    void answer_decides_the_reload_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void answer_decides_the_reload() {
        QFETCH(bool, yes);
        const QString folder = home() + QStringLiteral("/last_folder");
        QDir().mkpath(folder);
        write_file_bytes(folder + QStringLiteral("/a.wav"), pcm16_wav(8000, 1, 8000, [](qint64) { return 0.0; }));
        Config c;
        c["last_folder"] = folder.toStdString();
        write_home_config(c);
        // One entry whose tags were read (with a length the file does not have), one not yet.
        const TrackPtr read = TrackEntry::make_file(tone(1), QStringLiteral("Kept title"));
        read->set_duration(99.0);
        read->set_tags_loaded(true);
        const Playlist list{read, TrackEntry::make_file(tone(2), QStringLiteral("t2"))};
        const QByteArray bytes = unclean_session(list, HeldState::none, QString(), 0.0);
        QVERIFY(write_file_bytes(session_path(), bytes));

        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(yes);
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 5000);
        QTest::qWait(800);  // past the 300 ms of the reload
        if (yes) {
            QCOMPARE(paths_of(app.playlist), (QStringList{tone(1), tone(2)}));
            // Only the unread entry is read again.
            QTRY_VERIFY_WITH_TIMEOUT(app.playlist[1]->tags_loaded(), 10000);
            QVERIFY(qAbs(app.playlist[1]->duration().value_or(0.0) - 50.0) < 0.5);
            QCOMPARE(app.playlist[0]->duration().value_or(0.0), 99.0);
            QCOMPARE(app.playlist[0]->name(), QStringLiteral("Kept title"));
            QVERIFY(sessions_aside(session_path()).isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(paths_of(app.playlist), QStringList{folder + QStringLiteral("/a.wav")}, 5000);
        const QStringList aside = sessions_aside(session_path());
        QCOMPARE(aside.size(), 1);
        QFile f(aside.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    // Files that are no session: no question, a normal start, and the file kept aside as it was.
    void bad_session_file_data() {
        QTest::addColumn<QByteArray>("bytes");
        const Playlist list{TrackEntry::make_file(tone(1), QStringLiteral("t1"))};
        const QByteArray good = unclean_session(list, HeldState::paused, tone(1), 10.0);
        Json doc = Json::parse(good.toStdString());
        const auto with = [&](const char *key, Json v) {
            Json d2 = doc;
            d2[key] = std::move(v);
            return QByteArray::fromStdString(d2.dump());
        };
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("not JSON") << QByteArray("session?");
        QTest::newRow("a list") << QByteArray("[1, 2]");
        QTest::newRow("newer version") << with("version", SESSION_VERSION + 1);
        QTest::newRow("no version") << with("version", nullptr);
        QTest::newRow("position as text") << with("position", "0:42");
        QTest::newRow("unknown state") << with("state", "spinning");
        QTest::newRow("entry without path") << with("tracks", Json::array({Json{{"type", "file"}, {"name", "x"}}}));
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":1,\"tracks\":[],\"x\":\"\xff\"}");
    }
    void bad_session_file() {
        QFETCH(QByteArray, bytes);
        write_home_config();
        QVERIFY(write_file_bytes(session_path(), bytes));
        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        DJApp app;
        QTest::qWait(400);
        QCOMPARE(yes_no_calls(*d), 0);
        QVERIFY(app.playlist.empty());
        const QStringList aside = sessions_aside(session_path());
        QCOMPARE(aside.size(), 1);
        QFile f(aside.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        // The player goes on keeping its own session.
        app._add_paths({tone(2)});
        QTRY_VERIFY_WITH_TIMEOUT(read_session() && paths_of(read_session()->tracks) == QStringList{tone(2)}, 5000);
    }

    // Far too large to be ours: not read into memory, set aside like any other bad file.
    void huge_session_file() {
        write_home_config();
        QFile f(session_path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(SETLIST_MAX_BYTES + 1));  // sparse: no real disk use
        f.close();
        ScriptedDialogs *d = install_scripted_dialogs();
        DJApp app;
        QTest::qWait(300);
        QCOMPARE(yes_no_calls(*d), 0);
        const QStringList aside = sessions_aside(session_path());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(aside.first()).size(), SETLIST_MAX_BYTES + 1);
        QFile::remove(aside.first());
    }

    // The files named by the session are gone: the entries come back, the file check reports
    // them, and the vanished track in hand is not loaded.
    void vanished_files() {
        write_home_config();
        const QString gone = music_dir() + QStringLiteral("/gone.wav");
        const Playlist list{TrackEntry::make_file(gone, QStringLiteral("gone")),
                            TrackEntry::make_file(tone(1), QStringLiteral("t1"))};
        QVERIFY(write_file_bytes(session_path(), unclean_session(list, HeldState::playing, gone, 30.0)));
        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 5000);
        QCOMPARE(paths_of(app.playlist), (QStringList{gone, tone(1)}));
        QVERIFY(!app.engine->is_active());
        QCOMPARE(d->calls.last().kind, QStringLiteral("warning"));
        QVERIFY(d->calls.last().text.contains(QStringLiteral("gone")));
    }

    // The folder the list came from comes back with it while it exists; a file written
    // before folders were kept, or naming one that is gone, resumes without a folder.
    void folder_comes_back_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder there") << "there";
        QTest::newRow("folder gone") << "gone";
        QTest::newRow("older file without folder") << "absent";
        QTest::newRow("folder of another type") << "number";
    }
    void folder_comes_back() {
        QFETCH(QString, how);
        write_home_config();
        const QString folder = home() + QStringLiteral("/Finale été");
        QDir(folder).removeRecursively();
        if (how == QLatin1String("there")) QVERIFY(QDir().mkpath(folder));
        SessionHeld held;
        held.folder = folder;
        const Playlist list{TrackEntry::make_file(tone(1), QStringLiteral("t1"))};
        Json doc = Json::parse(session_bytes(list, {}, held).toStdString());
        QCOMPARE(QString::fromStdString(doc.value("folder", std::string())), folder);
        if (how == QLatin1String("absent")) doc.erase("folder");
        if (how == QLatin1String("number")) doc["folder"] = 7;
        QVERIFY(write_file_bytes(session_path(), QByteArray::fromStdString(doc.dump())));

        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 5000);
        QCOMPARE(paths_of(app.playlist), QStringList{tone(1)});
        if (how != QLatin1String("there")) {
            QVERIFY(!app.current_folder);
            QCOMPARE(app.lbl_folder->text(), T("no_folder"));
            return;
        }
        QCOMPARE(app.current_folder.value_or(QString()), folder);
        QCOMPARE(app.lbl_folder->text(), QStringLiteral("  📂 ") + display_name(folder));
        // And the next write keeps it.
        app._add_paths({tone(2)});
        QTRY_VERIFY_WITH_TIMEOUT(read_session() && read_session()->tracks.size() == 2, 5000);
        QCOMPARE(read_session()->held.folder.value_or(QString()), folder);
    }

    // The entries come back from the file exactly as held, whatever their texts and numbers.
    void entries_round_trip_data() {
        QTest::addColumn<QByteArray>("entry");  // JSON of one file entry
        QTest::newRow("quotes and line breaks") << QByteArray("{\"type\":\"file\",\"path\":\"/m/a.wav\",\"name\":\"\\\"Jive\\\" \\\\ x\",\"notes\":\"1\\n2\\t3\\r\\u0001\"}");
        QTest::newRow("accents and emoji") << QByteArray("{\"type\":\"file\",\"path\":\"/m/Été 💃.wav\",\"name\":\"Valse Viennoise — Été\"}");
        QTest::newRow("numbers keep their kind") << QByteArray("{\"type\":\"file\",\"path\":\"/m/b.wav\",\"name\":\"b\",\"duration\":90.0,\"bpm\":128,\"x\":-3,\"y\":1.5e-7,\"z\":18446744073709551615}");
        QTest::newRow("nulls, booleans, nesting") << QByteArray("{\"type\":\"folder\",\"path\":\"/m\",\"name\":\"m\",\"duration\":null,\"_tags_loaded\":false,\"extra\":{\"k\":[1,\"two\",true]}}");
    }
    void entries_round_trip() {
        QFETCH(QByteArray, entry);
        auto e = std::make_shared<TrackEntry>();
        e->j = Json::parse(entry.toStdString());
        DancerTable dancers{{QStringLiteral("/m/Été 💃.wav"), QStringLiteral("Anna \"A\" & Paul")}};
        const QByteArray bytes = session_bytes({e}, dancers, SessionHeld{});
        auto parsed = parse_session(bytes);
        if (auto *err = std::get_if<QString>(&parsed)) QFAIL(qPrintable(*err));
        const SessionData &d = std::get<SessionData>(parsed);
        QCOMPARE(d.tracks.size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(d.tracks[0]->j.dump()), QByteArray::fromStdString(e->j.dump()));
        QCOMPARE(d.dancers, dancers);
    }

    // The entries' lines are kept with the entries between records: after edits, reorders and
    // lines made a slice at a time, the record is the same text as one made from scratch.
    void kept_lines_follow_edits_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("tags read") << "tags";
        QTest::newRow("notes and colour") << "notes";
        QTest::newRow("length cleared") << "length";
        QTest::newRow("order and removal") << "order";
        QTest::newRow("an entry copied and edited") << "copy";
        QTest::newRow("written directly, then touched") << "direct";
        QTest::newRow("made a slice at a time, edited between") << "slices";
    }
    void kept_lines_follow_edits() {
        QFETCH(QString, edit);
        Playlist list;
        for (int i = 0; i < 300; ++i)
            list.push_back(TrackEntry::make_file(QStringLiteral("/m/Été %1.mp3").arg(i), QStringLiteral("t%1").arg(i)));
        list.push_back(TrackEntry::make_folder(QStringLiteral("/m/sub"), QStringLiteral("sub")));
        const DancerTable dancers{{QStringLiteral("/m/Été 1.mp3"), DANCER}};
        session_bytes(list, dancers, SessionHeld{});  // every entry gets its line
        for (const TrackPtr &e : list) QVERIFY(e->line);
        if (edit == QLatin1String("tags")) {
            list[3]->apply_tags(TrackTags{QStringLiteral("Jive \"x\""), QStringLiteral("Ärtist"), 91.5, QStringLiteral("176")});
        } else if (edit == QLatin1String("notes")) {
            list[0]->set_text("notes", QStringLiteral("line 1\nline 2"));
            list[299]->set_text("color", QStringLiteral("#ff0000"));
        } else if (edit == QLatin1String("length")) {
            list[7]->set_duration(12.0);
            list[7]->set_duration(std::nullopt);
        } else if (edit == QLatin1String("order")) {
            std::reverse(list.begin(), list.end());
            list.erase(list.begin() + 10);
        } else if (edit == QLatin1String("copy")) {
            list[5] = std::make_shared<TrackEntry>(*list[5]);
            list[5]->set_text("category", QStringLiteral("Samba"));
        } else if (edit == QLatin1String("direct")) {
            list[9]->j["extra"] = 3;
            list[9]->touch();
        } else if (edit == QLatin1String("slices")) {
            for (const TrackPtr &e : list) e->line.reset();  // all to be made again
            list[1]->set_text("name", QStringLiteral("first"));
            size_t at = 0;
            int turns = 0;
            while (!prepare_session_lines(list, at, 0)) {
                // Written behind and ahead of where the slices got.
                list[size_t(turns) % list.size()]->set_text("artist", QStringLiteral("a%1").arg(turns));
                list[list.size() - 1 - size_t(turns) % list.size()]->set_duration(double(turns));
                ++turns;
            }
            QVERIFY(turns > 0);
        }
        const QByteArray kept = session_bytes(list, dancers, SessionHeld{});
        // The same entries with no line kept.
        Playlist fresh;
        for (const TrackPtr &e : list) {
            auto c = std::make_shared<TrackEntry>();
            c->j = e->j;
            fresh.push_back(c);
        }
        const QByteArray made = session_bytes(fresh, dancers, SessionHeld{});
        // The stamp of the write may differ by a second; all from the entries on must not.
        const qsizetype from = made.indexOf("  \"tracks\"");
        QVERIFY(from > 0);
        QCOMPARE(kept.mid(kept.indexOf("  \"tracks\"")), made.mid(from));
        QCOMPARE(kept.left(kept.indexOf("  \"saved\"")), made.left(made.indexOf("  \"saved\"")));
        // And a document joined on another thread holds the same bytes.
        SessionDocument doc = session_document(list, dancers, SessionHeld{});
        QByteArray joined;
        std::thread([&] { joined = doc.bytes(); }).join();
        QCOMPARE(joined.mid(joined.indexOf("  \"tracks\"")), made.mid(from));
    }

    // Set-aside files are renamed with their time, never overwritten, and only three stay.
    void set_aside_keeps_three() {
        const QDateTime t0(QDate(2025, 3, 14), QTime(20, 15, 0));
        QStringList made;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(write_file_bytes(session_path(), QByteArray::number(i)));
            // The last two in the same second.
            made << set_session_aside(session_path(), t0.addSecs(std::min(i, 3)));
        }
        QCOMPARE(QFileInfo(made[0]).fileName(), QStringLiteral(".dj_tavrel_session_20250314_201500.json"));
        QCOMPARE(QFileInfo(made[4]).fileName(), QStringLiteral(".dj_tavrel_session_20250314_201503_2.json"));
        QCOMPARE(sessions_aside(session_path()), (QStringList{made[2], made[3], made[4]}));
        QFile last(made[4]);
        QVERIFY(last.open(QIODevice::ReadOnly));
        QCOMPARE(last.readAll(), QByteArray("4"));
        QVERIFY(!QFile::exists(session_path()));
    }

    // Changes in a burst are written together, at most once a second; a playing track is
    // written again every 5 s with nothing else changing, so its position stays close.
    void writes_are_coalesced_and_periodic() {
        AppFixture app(make_list("FF", music_dir(), 30.0));
        const quint64 before = app->_session_writer->written();
        QElapsedTimer burst;
        burst.start();
        while (burst.elapsed() < 1500) {
            app->_move_track(0, 1);
            QTest::qWait(20);
        }
        app->_session_writer->flush();
        const quint64 burst_writes = app->_session_writer->written() - before;
        // 1.5 s of changes: two writes, three at most where the timer ran late.
        QVERIFY2(burst_writes >= 1 && burst_writes <= 3, qPrintable(QString::number(burst_writes)));

        app->current_idx = 0;
        app->_play();
        QTRY_VERIFY_WITH_TIMEOUT(read_session() && read_session()->held.state == HeldState::playing, 5000);
        // Only the periodic write can carry a position past 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(read_session() && read_session()->held.position >= 5.0, 20000);
    }

    // A session file that cannot be written: nothing said, playback goes on.
    void unwritable_session_is_silent() {
        AppFixture app(make_list("FF", music_dir()));
        // A folder where the file should be: every write fails.
        QVERIFY(QDir().mkpath(session_path()));
        app->current_idx = 0;
        app->_play();
        QTest::qWait(1500);
        QVERIFY(app->engine->is_active() && !app->engine->is_paused());
        QCOMPARE(app.dialogs->calls.size(), 0);
        QCOMPARE(app->_session_writer->written(), quint64(0));
        QDir().rmdir(session_path());
    }
};

int main(int argc, char **argv) {
    const QByteArray child = qgetenv(CHILD_ENV);
    if (!child.isEmpty()) return child_main(argc, argv, child);
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestSession tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_session.moc"
