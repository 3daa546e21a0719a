#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"

#include "analysis/waveform.h"
#include "core/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeView>

#include "library/folder_listing.h"
#include "library/session.h"
#include "ui/scene_rules.h"
#include "ui/themed_button.h"
#include "ui/track_list_model.h"
#include "ui/widgets.h"

using namespace dj;
using namespace dj::test;

class TestTransport : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path_of(const DJApp &app, int idx) { return idx < 0 ? QString() : app.playlist[size_t(idx)]->path(); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
    }

    // Every entry point of the transport against the list, the engine state and the lock.
    void transport_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("start_idx");
        QTest::addColumn<QString>("before");  // idle, playing or paused (current = start_idx)
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("exp_idx");
        QTest::addColumn<QString>("exp_state");  // idle, playing or paused
        QTest::addColumn<int>("exp_path_idx");   // entry whose path was last loaded or played, -1 none
        QTest::addColumn<QString>("exp_dialog"); // "kind:title key:text key" or empty

        const QString lock_box = QStringLiteral("warning:lock_warn_title:lock_warn_msg");
        // clang-format off
        QTest::newRow("play with nothing current plays the first file") << "DDFFF" << -1 << "idle" << false << "play" << 2 << "playing" << 2 << "";
        QTest::newRow("play with an empty list asks for a track") << "DD" << -1 << "idle" << false << "play" << -1 << "idle" << -1 << "info:error:no_track_sel";
        QTest::newRow("play while paused restarts") << "FF" << 1 << "paused" << false << "play" << 1 << "playing" << 1 << "";
        QTest::newRow("play while playing restarts") << "FF" << 0 << "playing" << false << "play" << 0 << "playing" << 0 << "";
        QTest::newRow("next wraps past folders") << "FDFD" << 2 << "idle" << false << "next" << 0 << "idle" << 0 << "";
        QTest::newRow("next skips folders") << "FDDF" << 0 << "idle" << false << "next" << 3 << "idle" << 3 << "";
        QTest::newRow("previous wraps past folders") << "DFDF" << 1 << "idle" << false << "prev" << 3 << "idle" << 3 << "";
        QTest::newRow("next with none current") << "DDFF" << -1 << "idle" << false << "next" << 2 << "idle" << 2 << "";
        QTest::newRow("previous with none current") << "FFDD" << -1 << "idle" << false << "prev" << 1 << "idle" << 1 << "";
        QTest::newRow("digit 3 counts files only") << "DFDFF" << -1 << "idle" << false << "digit3" << 4 << "idle" << 4 << "";
        QTest::newRow("digit 3 with two files does nothing") << "DFDF" << -1 << "idle" << false << "digit3" << -1 << "idle" << -1 << "";
        QTest::newRow("load while playing halts it") << "FF" << 0 << "playing" << false << "load_row1" << 1 << "idle" << 1 << "";
        QTest::newRow("play hotkey pauses a playing track") << "FF" << 0 << "playing" << false << "toggle" << 0 << "paused" << 0 << "";
        QTest::newRow("play hotkey resumes a paused track") << "FF" << 0 << "paused" << false << "toggle" << 0 << "playing" << 0 << "";

        for (const char *action : {"play", "next", "prev", "digit2", "load_button", "play_row1", "load_row1"})
            QTest::newRow(qPrintable(QStringLiteral("locked: %1").arg(action)))
                << "FFF" << 0 << "playing" << true << action << 0 << "playing" << 0 << lock_box;
        QTest::newRow("locked: play hotkey pauses") << "FFF" << 0 << "playing" << true << "toggle" << 0 << "paused" << 0 << "";
        QTest::newRow("locked but paused: next loads") << "FFF" << 0 << "paused" << true << "next" << 1 << "idle" << 1 << "";
        QTest::newRow("locked but paused: play restarts") << "FFF" << 0 << "paused" << true << "play" << 0 << "playing" << 0 << "";
        QTest::newRow("locked but paused: play hotkey resumes") << "FFF" << 0 << "paused" << true << "toggle" << 0 << "playing" << 0 << "";
        QTest::newRow("locked but paused: row double click plays") << "FFF" << 0 << "paused" << true << "play_row1" << 1 << "playing" << 1 << "";
        // clang-format on
    }

    void transport() {
        QFETCH(QString, layout);
        QFETCH(int, start_idx);
        QFETCH(QString, before);
        QFETCH(bool, lock);
        QFETCH(QString, action);
        QFETCH(int, exp_idx);
        QFETCH(QString, exp_state);
        QFETCH(int, exp_path_idx);
        QFETCH(QString, exp_dialog);

        AppFixture f(make_list(layout, dir.path()));
        DJApp &app = *f;
        app.cfg["lock_while_playing"] = lock;
        app.current_idx = start_idx;
        double pos_before = 0.0;
        if (before != QLatin1String("idle")) {
            app._play();
            QVERIFY(app.engine->is_active());
            sleep_ms(250);  // so a restart from 0:00 shows in the position
            if (before == QLatin1String("paused")) app._pause();
            pos_before = app.engine->get_pos();
            QVERIFY(pos_before >= 0.2);
        }
        f.dialogs->calls.clear();

        if (action == QLatin1String("play")) app._play();
        else if (action == QLatin1String("toggle")) app._toggle_play();
        else if (action == QLatin1String("next")) app._next();
        else if (action == QLatin1String("prev")) app._prev();
        else if (action.startsWith(QLatin1String("digit"))) app._load_by_number(action.mid(5).toInt());
        else if (action == QLatin1String("load_button")) {
            // A row other than the current one is selected.
            const QModelIndex row = app.tree_model->index(app.tree_model->row_of(1), 0);
            app.tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            app._load_only(true);
        } else if (action == QLatin1String("play_row1")) {
            QVERIFY(app.on_play_row);
            app.on_play_row(1);
        } else if (action == QLatin1String("load_row1")) {
            QVERIFY(app.on_load_row);
            app.on_load_row(1);
        } else
            QFAIL("unknown action");

        QCOMPARE(app.current_idx, exp_idx);
        const QString state = !app.engine->is_active() ? QStringLiteral("idle")
                              : app.engine->is_paused() ? QStringLiteral("paused")
                                                        : QStringLiteral("playing");
        QCOMPARE(state, exp_state);
        QCOMPARE(app.loaded_path.value_or(QString()), path_of(app, exp_path_idx));
        if (exp_dialog.isEmpty() && (action == QLatin1String("play") || action == QLatin1String("play_row1")))
            QVERIFY2(app.engine->get_pos() < 0.2, "playing starts the track from 0:00");
        // The toggle never restarts: a pause holds the position, a resume goes on from it.
        if (exp_state != QLatin1String("idle") && action == QLatin1String("toggle") && before != QLatin1String("idle"))
            QVERIFY2(app.engine->get_pos() >= pos_before,
                     qPrintable(QStringLiteral("%1 < %2").arg(app.engine->get_pos()).arg(pos_before)));

        if (exp_dialog.isEmpty()) {
            QVERIFY2(f.dialogs->calls.isEmpty(), qPrintable(f.dialogs->calls.value(0).title));
        } else {
            const QStringList parts = exp_dialog.split(QLatin1Char(':'));
            QCOMPARE(f.dialogs->calls.size(), 1);
            QCOMPARE(f.dialogs->calls[0].kind, parts[0]);
            QCOMPARE(f.dialogs->calls[0].title, T(parts[1].toStdString()));
            QCOMPARE(f.dialogs->calls[0].text, T(parts[2].toStdString()));
        }
        // None of these stops or fades a track, so none is recorded.
        QVERIFY(app._history.empty());
    }

    void play_and_load_fill_the_now_playing_card() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        TrackEntry &e = *app.playlist[1];
        e.set_text("artist", QStringLiteral("Orquesta"));
        e.set_text("category", QStringLiteral("Tango"));
        e.set_text("bpm", QStringLiteral("128"));
        e.set_text("notes", QString(98, QLatin1Char('n')) + QStringLiteral("🕺🕺🕺"));
        e.set_duration(125.0);
        app.current_idx = 1;

        app._load_only();
        QCOMPARE(app.lbl_track->text(), QStringLiteral("[⏏  LOADED]  t1"));
        QCOMPARE(app.lbl_time->text(), QStringLiteral("00:00  /  02:05"));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏏  LOADED"));
        QVERIFY(!app._playing_track_cache);  // loading takes no snapshot

        app._play();
        QCOMPARE(app.lbl_track->text(), QStringLiteral("t1"));
        QCOMPARE(app.lbl_artist_np->text(), QStringLiteral("Orquesta"));
        QCOMPARE(app.lbl_cat_np->text(), QStringLiteral("Tango"));
        QCOMPARE(app.lbl_bpm_np->text(), QStringLiteral("♩ 128 BPM"));
        QCOMPARE(app.lbl_notes->text(), QString(98, QLatin1Char('n')) + QStringLiteral("🕺🕺"));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("▶  PLAYING"));
        QCOMPARE(app.btn_pause->text(), T("pause"));
        app._pause();
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏸  PAUSED"));
        QCOMPARE(app.btn_pause->text(), T("resume"));
    }

    void failures_leave_the_state_as_it_was_data() {
        QTest::addColumn<QString>("file");  // what the current entry points at
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text_head");
        QTest::newRow("file gone") << "gone.wav" << "error" << "File not found:\n";
        QTest::newRow("not audio") << "noise.mp3" << "error" << "Cannot read:\n";
    }
    void failures_leave_the_state_as_it_was() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, text_head);
        const QString bad = dir.filePath(file);
        if (file == QLatin1String("noise.mp3")) {
            QFile n(bad);
            QVERIFY(n.open(QIODevice::WriteOnly));
            n.write(QByteArray(5000, '\x5a'));
        }
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist.push_back(TrackEntry::make_file(bad, QStringLiteral("bad")));
        app.current_idx = 0;
        app._play();
        const QString before_track = app.lbl_track->text();
        app.current_idx = 1;
        app._play();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, kind);
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("Error"));
        QCOMPARE(f.dialogs->calls[0].text, text_head + bad);
        QCOMPARE(app.loaded_path.value_or(QString()), app.playlist[0]->path());
        QCOMPARE(app._playing_track_cache->path(), app.playlist[0]->path());
        QCOMPARE(app.lbl_track->text(), before_track);
        // A failed load says nothing at all.
        f.dialogs->calls.clear();
        app._load_only();
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    // A listed file plays whatever bytes its name holds; the card and the messages show
    // those bytes as U+FFFD.
    void names_that_are_not_text_play_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        for (const auto &c : awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown;
    }
    void names_that_are_not_text_play() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        ByteNamedDir folder;
        QVERIFY(folder.valid());
        DJ_NEED_BYTE_NAMES(folder);
        const QByteArray raw = folder.native(bytes + ".wav");
        const auto tone = [](qint64 n) { return 0.3 * std::sin(0.05 * double(n)); };
        QVERIFY(write_native_file(raw, pcm16_wav(44100, 2, 3 * 44100, tone)));
        const FolderListing listing = list_folder(folder.path());
        QVERIFY(listing.ok());
        QCOMPARE(int(listing.entries.size()), 1);

        AppFixture f(listing.entries);
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        QVERIFY2(f.dialogs->calls.isEmpty(), qPrintable(f.dialogs->calls.value(0).text));
        QVERIFY(app.engine->is_active());
        QCOMPARE(path_to_native(app.loaded_path.value_or(QString())), raw);
        QCOMPARE(app.lbl_status->text(), T("playing"));
        QCOMPARE(app.lbl_track->text(), as_stored(shown));
        app._stop();

        // Once gone, the message names it as shown.
        QVERIFY(::unlink(raw.constData()) == 0);
        app._play();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].text, T("file_not_found") + ":\n" + display_name(path_from_native(raw)));
        QVERIFY(!has_unpaired_surrogate(f.dialogs->calls[0].text));
    }

    // No audio device could be opened: play says so instead of blaming the file.
    void play_without_an_open_device() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no_such_driver");
        QVERIFY(!app.engine->reinit(app.cfg));
        qputenv("SDL_AUDIODRIVER", driver);
        app.current_idx = 0;
        app._play();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs->calls[0].text, T("no_audio_lib"));
        QVERIFY(!app.loaded_path);
        QVERIFY(app.engine->reinit(app.cfg));  // the device is back
        app._play();
        QVERIFY(app.engine->is_active());
    }

    // Stop logs the playing track once; the history's played time is the engine clock.
    void stop_logs_and_resets_the_displays() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app._stop();  // nothing active: no record
        QVERIFY(app._history.empty());
        app._play();
        sleep_ms(300);
        const double pos_lo = app.engine->get_pos();
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
        const HistoryRecord &r = app._history[0];
        QCOMPARE(r.name, QStringLiteral("t0"));
        QVERIFY(!r.faded);
        QVERIFY2(r.played_dur >= pos_lo && r.played_dur < pos_lo + 0.1, qPrintable(QString::number(r.played_dur)));
        QVERIFY(QTime::fromString(r.time, QStringLiteral("HH:mm:ss")).isValid());
        QVERIFY(QDate::fromString(r.date, Qt::ISODate).isValid());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏹  STOPPED"));
        QCOMPARE(app.lbl_time->text(), QStringLiteral("00:00  /  --:--"));
        QCOMPARE(app.lbl_fade_info->text(), QString());
        QCOMPARE(app.windowTitle(), T("app_title"));
        QVERIFY(!app.engine->is_active());
        app._stop();  // already stopped: nothing more
        QCOMPARE(app._history.size(), size_t(1));

        app.cfg["auto_log"] = false;
        app._play();
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
    }

    // Played before its tags were read, then the list moved on: the transport, the tick and
    // the history keep working on the snapshot taken at play.
    void a_track_played_before_its_tags_keeps_its_snapshot() {
        AppFixture f(make_list(QStringLiteral("DF"), dir.path()));
        DJApp &app = *f;
        app.fade_target = 90.0;
        app.current_idx = 1;
        app._play();
        // The tag worker fills the entry in afterwards.
        app.playlist[1]->set_text("name", QStringLiteral("Tagged Title"));
        app.playlist[1]->set_duration(200.0);
        QCOMPARE(app._playing_track_cache->name(), QStringLiteral("t1"));
        QVERIFY(!app._playing_track_cache->duration());

        // Another folder opens: the playing file is no longer in the list.
        Playlist other;
        other.push_back(TrackEntry::make_folder(dir.filePath(QStringLiteral("elsewhere")), QStringLiteral("elsewhere")));
        other.push_back(TrackEntry::make_file(dir.filePath(QStringLiteral("elsewhere/x.wav")), QStringLiteral("x")));
        app.playlist = other;
        app.current_idx = -1;
        const TrackPtr t = app._current_track();
        QVERIFY(t);
        QCOMPARE(t.get(), app._playing_track_cache.get());
        app._tick();
        QCOMPARE(app.windowTitle(), QStringLiteral("[01:29] t1 — DJ Tavrel Player"));
        QVERIFY(app.lbl_time->text().endsWith(QStringLiteral("/  --:--")));
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app._history[0].name, QStringLiteral("t1"));
        // Idle again: no current track at all.
        QVERIFY(!app._current_track());
    }

    // The playing file found again in the list is kept between ticks; whatever the list or
    // its entries become, it is the entry a search of the list would find, or the snapshot.
    void the_playing_entry_found_again_follows_the_list_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("tags written") << "tags";
        QTest::newRow("removed") << "removed";
        QTest::newRow("removed, then added back") << "back";
        QTest::newRow("replaced in place") << "replaced";
        QTest::newRow("grown at its end with another of its path") << "grown";
        QTest::newRow("a duplicate before it") << "duplicate";
        QTest::newRow("swapped with a duplicate") << "swapped";
        QTest::newRow("its path written away") << "away";
        QTest::newRow("another's path written to it") << "onto";
    }
    void the_playing_entry_found_again_follows_the_list() {
        QFETCH(QString, edit);
        AppFixture f(make_list(QStringLiteral("DFFF"), dir.path()));
        DJApp &app = *f;
        app.current_idx = 1;
        app._play();
        QVERIFY(app.engine->is_active());
        const QString playing = app.playlist[1]->path();
        app.current_idx = -1;  // looked for by its path from here on
        const auto searched = [&]() -> TrackPtr {
            for (const TrackPtr &e : app.playlist)
                if (e && e->is_file() && e->path() == playing) return e;
            return app._playing_track_cache;
        };
        QCOMPARE(app._current_track().get(), app.playlist[1].get());
        const auto same_path = [&] { return TrackEntry::make_file(playing, QStringLiteral("again")); };
        if (edit == QLatin1String("tags")) {
            app.playlist[1]->set_text("name", QStringLiteral("Tagged"));
        } else if (edit == QLatin1String("removed")) {
            app.playlist.erase(app.playlist.begin() + 1);
        } else if (edit == QLatin1String("back")) {
            app.playlist.erase(app.playlist.begin() + 1);
            QCOMPARE(app._current_track().get(), searched().get());
            app.playlist.push_back(same_path());
        } else if (edit == QLatin1String("replaced")) {
            app.playlist[1] = same_path();
        } else if (edit == QLatin1String("grown")) {
            app.playlist.push_back(TrackEntry::make_file(dir.filePath(QStringLiteral("other.wav")), QStringLiteral("o")));
            app.playlist.push_back(same_path());
        } else if (edit == QLatin1String("duplicate")) {
            app.playlist.insert(app.playlist.begin(), same_path());
        } else if (edit == QLatin1String("swapped")) {
            app.playlist.push_back(same_path());
            QCOMPARE(app._current_track().get(), app.playlist[1].get());
            std::swap(app.playlist[1], app.playlist.back());
        } else if (edit == QLatin1String("away")) {
            app.playlist[1]->j["path"] = path_to_json(dir.filePath(QStringLiteral("moved.wav")));
            app.playlist[1]->touch();
        } else if (edit == QLatin1String("onto")) {
            app.playlist[1]->j["path"] = path_to_json(dir.filePath(QStringLiteral("moved.wav")));
            app.playlist[1]->touch();
            QCOMPARE(app._current_track().get(), app._playing_track_cache.get());
            app.playlist[3]->j["path"] = path_to_json(playing);
            app.playlist[3]->touch();
        }
        const TrackPtr expected = searched();
        QVERIFY(expected);
        QCOMPARE(app._current_track().get(), expected.get());
        app._tick();  // and the tick's own asks agree
        QCOMPARE(app._current_track().get(), expected.get());
        app._stop();
    }

    // Each control reaches its operation exactly once.
    void buttons_reach_their_operations() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        app.btn_play->click();
        QVERIFY(app.engine->is_active() && !app.engine->is_paused());
        QCOMPARE(app.current_idx, 0);
        app.btn_pause->click();
        QVERIFY(app.engine->is_paused());
        app.btn_pause->click();
        QVERIFY(!app.engine->is_paused());
        app.btn_next->click();
        QCOMPARE(app.current_idx, 1);
        app.btn_prev->click();
        QCOMPARE(app.current_idx, 0);
        app.btn_play->click();
        app.btn_fade_now->click();
        QVERIFY(app._fading);
        app.btn_stop->click();
        QVERIFY(!app.engine->is_active());
        QCOMPARE(app._history.size(), size_t(2));

        QCOMPARE(app.btn_preset.size(), size_t(6));
        for (const DJApp::DurPreset &p : app.btn_preset) {
            p.btn->click();
            QCOMPARE(app.fade_target, double(p.seconds));
        }
        app.btn_latin->click();
        QCOMPARE(app.fade_target, 90.0);
        app.btn_standard->click();
        QCOMPARE(app.fade_target, 105.0);

        const bool fade_out = cfg_bool(app.cfg, "fade_out_enabled");
        app.btn_fade_out_tog->click();
        QCOMPARE(cfg_bool(app.cfg, "fade_out_enabled"), !fade_out);
        const double fade_in = cfg_double(app.cfg, "fade_in_duration");
        app.btn_fade_in->click();
        QVERIFY(cfg_double(app.cfg, "fade_in_duration") != fade_in);
        QVERIFY(f.dialogs->calls.isEmpty());
        app.btn_apply_dur->click();  // both boxes at 0:00
        QCOMPARE(f.dialogs->calls.size(), 1);
    }

    // A row the transport refuses (the lock while a track plays, a file gone) is not made
    // current: the card, the window title, the stage, the history and the session all stay
    // on the track that goes on playing, and auto-next goes on from it.
    void a_refused_row_leaves_the_playing_track_in_hand_data() {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("exp_dialog");  // kind:title key
        for (const char *how : {"double click", "Return", "menu play", "menu load"})
            QTest::newRow(qPrintable(QStringLiteral("locked: %1").arg(how))) << true << how << "warning:lock_warn_title";
        QTest::newRow("file gone: double click") << false << "gone double click" << "error:error";
        QTest::newRow("file gone: menu play") << false << "gone menu play" << "error:error";
    }
    void a_refused_row_leaves_the_playing_track_in_hand() {
        QFETCH(bool, lock);
        QFETCH(QString, how);
        QFETCH(QString, exp_dialog);
        AppFixture f(make_list(QStringLiteral("FFFF"), dir.path(), 10.0),
                     Json{{"lock_while_playing", lock}, {"auto_next", true}, {"fade_duration", 1.0}});
        DJApp &app = *f;
        app.current_idx = 1;
        app._play();
        QVERIFY(app.engine->is_active());
        app._tick();
        const QString title = app.windowTitle();
        QVERIFY2(title.contains(QStringLiteral("t1")), qPrintable(title));
        const bool gone = how.startsWith(QLatin1String("gone"));
        QTemporaryDir aside;
        if (gone) QVERIFY(QFile::rename(path_of(app, 2), aside.filePath(QStringLiteral("t2.wav"))));
        f.dialogs->calls.clear();

        // The DJ clicks row 2 (the card shows it) and asks for it.
        const QModelIndex row = app.tree_model->index(app.tree_model->row_of(2), 0);
        app.tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(app.lbl_track->text(), QStringLiteral("t2"));
        if (how.endsWith(QLatin1String("double click"))) {
            emit app.tree->doubleClicked(row);
        } else if (how == QLatin1String("Return")) {
            app._on_tree_enter();
        } else {
            app._on_tree_rclick(QPoint(0, 0));
            auto *menu = qobject_cast<QMenu *>(app._tree_menu.data());
            QVERIFY(menu);
            const QString label = T(how.endsWith(QLatin1String("load")) ? "context_load" : "context_play");
            QAction *act = nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == label) act = a;
            QVERIFY(act);
            act->trigger();
            menu->close();
        }
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind + QLatin1Char(':') + f.dialogs->calls[0].title,
                 exp_dialog.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') +
                     T(exp_dialog.section(QLatin1Char(':'), 1).toStdString()));

        QVERIFY(app.engine->is_active() && !app.engine->is_paused());
        QCOMPARE(app.loaded_path.value_or(QString()), path_of(app, 1));
        QCOMPARE(app.current_idx, 1);
        QCOMPARE(app._current_track()->path(), path_of(app, 1));
        QCOMPARE(app.lbl_track->text(), QStringLiteral("t1"));
        app._tick();
        QVERIFY2(app.windowTitle().contains(QStringLiteral("t1")), qPrintable(app.windowTitle()));
        QCOMPARE(app._get_scene_state().track, QStringLiteral("t1"));
        const auto session = parse_session(app._session_snapshot(false));
        QVERIFY(std::holds_alternative<SessionData>(session));
        QCOMPARE(std::get<SessionData>(session).held.current_idx, 1);
        QCOMPARE(std::get<SessionData>(session).held.track.value_or(QString()), path_of(app, 1));

        if (gone) QVERIFY(QFile::rename(aside.filePath(QStringLiteral("t2.wav")), path_of(app, 2)));

        // Its fade is logged under its own name, and auto-next loads the row after it.
        app._force_fade();
        QCOMPARE(int(app._history.size()), 1);
        QCOMPARE(app._history[0].name, QStringLiteral("t1"));
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("✓  DONE"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(app.loaded_path.value_or(QString()), path_of(app, 2), 3000);
        QCOMPARE(app.current_idx, 2);
    }

    // After a fade, auto-next waits 800 ms. Whatever the DJ does in that time wins: the
    // pending auto-next never halts, reloads or warns about what the DJ chose.
    void the_dj_overrides_a_pending_auto_next_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("exp_idx");
        QTest::addColumn<QString>("exp_state");
        QTest::newRow("play button") << "play" << 0 << "playing";
        QTest::newRow("double click on another row") << "play_row2" << 2 << "playing";
        QTest::newRow("load another row") << "load_row2" << 2 << "idle";
        QTest::newRow("stop") << "stop" << 0 << "idle";
        QTest::newRow("next") << "next" << 1 << "idle";
        QTest::newRow("previous") << "prev" << 2 << "idle";
    }
    void the_dj_overrides_a_pending_auto_next() {
        QFETCH(QString, action);
        QFETCH(int, exp_idx);
        QFETCH(QString, exp_state);
        AppFixture f(make_list(QStringLiteral("FFF"), dir.path(), 10.0),
                     Json{{"auto_next", true}, {"fade_duration", 1.0}, {"lock_while_playing", true}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app._force_fade();
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("✓  DONE"), 5000);
        if (action == QLatin1String("play")) app.btn_play->click();
        else if (action == QLatin1String("play_row2")) app.on_play_row(2);
        else if (action == QLatin1String("load_row2")) app.on_load_row(2);
        else if (action == QLatin1String("stop")) app._stop();
        else if (action == QLatin1String("next")) app._next();
        else if (action == QLatin1String("prev")) app._prev();
        QTest::qWait(1500);  // well past the 800 ms of auto-next
        QCOMPARE(app.current_idx, exp_idx);
        const QString state = !app.engine->is_active() ? QStringLiteral("idle") : QStringLiteral("playing");
        QCOMPARE(state, exp_state);
        QCOMPARE(app.loaded_path.value_or(QString()), path_of(app, exp_idx));
        QVERIFY2(f.dialogs->calls.isEmpty(), qPrintable(f.dialogs->calls.value(0).title));
    }

    // The fade ends and posts its clean-up, but a play is handled first: the clean-up is
    // stale and leaves the new track alone (no "DONE", still fading-free, no auto-next).
    void a_late_fade_clean_up_leaves_the_next_track_alone() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0),
                     Json{{"auto_next", true}, {"fade_duration", 1.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app._force_fade();
        // Without the event loop the clean-up stays queued while the fade thread finishes.
        for (int i = 0; i < 400 && app.engine->is_active(); ++i) sleep_ms(10);
        QVERIFY(!app.engine->is_active());
        app.current_idx = 1;
        app._play();
        QTest::qWait(1500);
        QVERIFY(app.engine->is_active() && !app.engine->is_paused());
        QCOMPARE(app.loaded_path.value_or(QString()), path_of(app, 1));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("▶  PLAYING"));
        QVERIFY(!app._fading);
        QCOMPARE(app.current_idx, 1);
        // A fade of the new track still cleans up after itself.
        app._force_fade();
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("✓  DONE"), 5000);
        QVERIFY(!app._fading);
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 0, 3000);  // auto-next wraps to the first file
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏏  LOADED"));
    }

    // Loading another track halts the playing one; its countdown must not stay up.
    void loading_over_a_playing_track_clears_its_countdown_data() {
        QTest::addColumn<QString>("action");
        for (const char *a : {"next", "prev", "digit2", "load_button"}) QTest::newRow(a) << QString::fromLatin1(a);
    }
    void loading_over_a_playing_track_clears_its_countdown() {
        QFETCH(QString, action);
        AppFixture f(make_list(QStringLiteral("FFF"), dir.path(), 10.0));
        DJApp &app = *f;
        app._set_dur(1.0);  // inside the red alert zone from the start
        app.current_idx = 0;
        app._play();
        app._tick();
        QVERIFY2(app.windowTitle().endsWith(QStringLiteral("t0 — DJ Tavrel Player")), qPrintable(app.windowTitle()));
        QVERIFY(!app.lbl_fade_info->text().isEmpty());
        if (action == QLatin1String("next")) app._next();
        else if (action == QLatin1String("prev")) app._prev();
        else if (action == QLatin1String("digit2")) app._load_by_number(2);
        else {
            const QModelIndex row = app.tree_model->index(app.tree_model->row_of(2), 0);
            app.tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            app._load_only(true);
        }
        QVERIFY(!app.engine->is_active());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏏  LOADED"));
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app.lbl_fade_info->text(), QString());
        app._tick();  // an idle tick puts nothing back
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app.lbl_fade_info->text(), QString());
    }

    // The fade-out toggle's notice gives way after 2.5 s, but only to what it covered: a
    // state shown since then stays.
    void the_fade_out_toggle_notice_only_replaces_itself_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("exp_status");
        QTest::newRow("nothing else happens") << "" << "▶  PLAYING";
        QTest::newRow("paused meanwhile") << "pause" << "⏸  PAUSED";
        QTest::newRow("fading meanwhile") << "fade" << "🌅  FADING…";
        QTest::newRow("stopped meanwhile") << "stop" << "⏹  STOPPED";
    }
    void the_fade_out_toggle_notice_only_replaces_itself() {
        QFETCH(QString, then);
        QFETCH(QString, exp_status);
        // A folder of its own: the class's folder holds 3 s tones by now, and the 2.9 s wait
        // must not see the track end.
        QTemporaryDir own;
        QVERIFY(own.isValid());
        AppFixture f(make_list(QStringLiteral("F"), own.path(), 30.0), Json{{"fade_duration", 15.0}});
        DJApp &app = *f;
        app._play();
        app._toggle_fade_out_enabled();
        QVERIFY(app.lbl_status->text() != QStringLiteral("▶  PLAYING"));
        if (then == QLatin1String("pause")) app._pause();
        else if (then == QLatin1String("fade")) app._force_fade();
        else if (then == QLatin1String("stop")) app._stop();
        QTest::qWait(2900);
        QCOMPARE(app.lbl_status->text(), exp_status);
    }

    // Stop (and a fade's end) takes the "▶" off the row of the track that played, and the
    // row the DJ has selected meanwhile stays selected.
    void the_play_mark_goes_with_the_music_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop") << "stop";
        QTest::newRow("fade end") << "fade";
    }
    void the_play_mark_goes_with_the_music() {
        QFETCH(QString, how);
        AppFixture f(make_list(QStringLiteral("FFF"), dir.path(), 10.0), Json{{"fade_duration", 1.0}, {"auto_next", false}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        const auto name_cell = [&] { return app.tree_model->cell(app.tree_model->row_of(0), TrackListModel::ColName); };
        QCOMPARE(name_cell(), QStringLiteral("▶ t0"));
        const QModelIndex row2 = app.tree_model->index(app.tree_model->row_of(2), 0);
        app.tree->selectionModel()->select(row2, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (how == QLatin1String("stop")) {
            app._stop();
            QCOMPARE(name_cell(), QStringLiteral("t0"));
        } else {
            app._force_fade();
            QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), T("finished"), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(name_cell(), QStringLiteral("t0"), 2000);  // by the next tick
        }
        QCOMPARE(app._selected_idx(), 2);
        QCOMPARE(app.tree_model->tag_of_row(app.tree_model->row_of(0)), RowTag::Current);
    }

    // A track loaded while the pointer rests on the progress bar keeps its length in the
    // time label once the pointer leaves: the hover does not put back the text from before.
    void a_load_under_the_pointer_keeps_its_time() {
        AppFixture f(make_list(QStringLiteral("FFF"), dir.path(), 10.0));
        DJApp &app = *f;
        app.playlist[1]->set_duration(185.0);
        app.current_idx = 0;
        app._play();
        app._stop();
        QCOMPARE(app.lbl_time->text(), QStringLiteral("00:00  /  --:--"));
        app.playlist[0]->set_duration(200.0);
        app._seek_hover(10.0);
        QVERIFY(app.lbl_time->text() != QStringLiteral("00:00  /  --:--"));
        app._load_by_number(2);  // the digit key
        QCOMPARE(app.lbl_time->text(), QStringLiteral("00:00  /  03:05"));
        app._seek_hover(20.0);
        app._seek_hover_end();
        QCOMPARE(app.lbl_time->text(), QStringLiteral("00:00  /  03:05"));
    }

    // "Setlist saved" gives way to the state the player is in by then.
    void the_saved_notice_gives_way_to_the_players_state_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("exp_status");
        QTest::newRow("playing") << "playing" << "▶  PLAYING";
        QTest::newRow("paused") << "paused" << "⏸  PAUSED";
        QTest::newRow("fading") << "fading" << "🌅  FADING…";
        QTest::newRow("stopped") << "stopped" << "⏹  STOPPED";
        QTest::newRow("loaded") << "loaded" << "⏏  LOADED";
        QTest::newRow("nothing yet") << "ready" << "● READY";
    }
    void the_saved_notice_gives_way_to_the_players_state() {
        QFETCH(QString, state);
        QFETCH(QString, exp_status);
        QTemporaryDir d;
        QVERIFY(d.isValid());
        // The tracks in the test's own folder, so they are the 30 s asked for (the class's
        // folder holds 3 s tones by now, which a loaded machine saw end before the notice went).
        AppFixture f(make_list(QStringLiteral("FF"), d.path(), 30.0), Json{{"fade_duration", 15.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        if (state != QLatin1String("ready") && state != QLatin1String("loaded")) app._play();
        if (state == QLatin1String("paused")) app._pause();
        if (state == QLatin1String("fading")) app._force_fade();
        if (state == QLatin1String("stopped")) app._stop();
        if (state == QLatin1String("loaded")) app._load_only();
        QVERIFY(app._do_save(d.filePath(QStringLiteral("event.json"))));
        QCOMPARE(app.lbl_status->text(), T("setlist_saved"));
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), exp_status, 5000);
        QTest::qWait(300);
        QCOMPARE(app.lbl_status->text(), exp_status);
        app._stop();
    }

    // Next goes from the current track, not from a selected row; digit keys select the row
    // they load unless the filter hides it.
    void selection_and_digit_keys() {
        AppFixture f(make_list(QStringLiteral("FFFF"), dir.path()));
        DJApp &app = *f;
        app.current_idx = 0;
        const QModelIndex row3 = app.tree_model->index(app.tree_model->row_of(3), 0);
        app.tree->selectionModel()->select(row3, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        app._next();
        QCOMPARE(app.current_idx, 1);

        app._load_by_number(3);
        QCOMPARE(app.current_idx, 2);
        QCOMPARE(app._selected_idx(), 2);

        app.playlist[3]->set_text("name", QStringLiteral("hidden"));
        app._search_var->setText(QStringLiteral("t"));  // filters "hidden" out
        app._refresh_tree();
        QCOMPARE(app.tree_model->row_of(3), -1);
        app._load_by_number(4);
        QCOMPARE(app.current_idx, 3);
        QCOMPARE(app.loaded_path.value_or(QString()), app.playlist[3]->path());
        QCOMPARE(app._selected_idx(), -1);  // its row is hidden: nothing is selected
    }

    // Playing, loading and selecting a row ask for the waveform while it is switched on;
    // only the current track's reaches the progress bar, however late it comes.
    void the_progress_bar_shows_the_current_tracks_waveform() {
        QTemporaryDir d;
        QVERIFY(d.isValid());
        // Row 1 swells from silence, so its waveform differs from the steady tones.
        const qint64 frames = 20 * 44100;
        QVERIFY(write_file_bytes(d.filePath("t1.wav"), pcm16_wav(44100, 2, frames, [&](qint64 n) {
            return 0.5 * double(n) / double(frames) * std::sin(2.0 * std::numbers::pi * 441.0 * double(n) / 44100.0);
        })));
        AppFixture f(make_list(QStringLiteral("FFF"), d.path(), 20.0));
        DJApp &app = *f;
        const QString p0 = path_of(app, 0), p1 = path_of(app, 1), p2 = path_of(app, 2);
        // Lets the UI thread run whatever the analyser posted for `path`.
        const auto delivered = [](const QString &path) {
            if (!QTest::qWaitFor([&] { return WAVEFORM().is_cached(path); }, 20000)) return false;
            bool flushed = false;
            post_to_ui(qApp, [&] { flushed = true; });
            return QTest::qWaitFor([&] { return flushed; }, 20000);
        };
        const auto shown = [&app] { return app._waveform_data.value_or(Waveform{}); };

        app.current_idx = 0;
        app._play();
        QTRY_VERIFY_WITH_TIMEOUT(app._waveform_data.has_value(), 20000);
        QCOMPARE(shown(), _analyse(p0));

        // Another row selected while it plays: its waveform only fills the cache.
        app.tree->selectionModel()->select(app.tree_model->index(app.tree_model->row_of(2), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(delivered(p2));
        QCOMPARE(shown(), _analyse(p0));
        app._on_waveform_ready(p2, Waveform(300, 0.5));
        QCOMPARE(shown(), _analyse(p0));

        // Row 1 is played and at once row 2 loaded: row 2 is cached and shown before the
        // load returns; row 1's answer comes later and is dropped.
        app.current_idx = 1;
        app._play();
        QVERIFY(!app._waveform_data);
        app.current_idx = 2;
        app._load_only();
        QCOMPARE(shown(), _analyse(p2));
        QVERIFY(delivered(p1));
        QCOMPARE(shown(), _analyse(p2));
        QVERIFY(shown() != _analyse(p1));
    }

    void no_waveform_is_asked_for_while_switched_off() {
        QTemporaryDir d;
        QVERIFY(d.isValid());
        AppFixture f(make_list(QStringLiteral("FF"), d.path()), Json{{"show_waveform", false}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app.current_idx = 1;
        app._load_only();
        app.tree->selectionModel()->select(app.tree_model->index(app.tree_model->row_of(0), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(!WAVEFORM().is_requested(path_of(app, 0)));
        QVERIFY(!WAVEFORM().is_requested(path_of(app, 1)));
        QVERIFY(!app._waveform_data);

        app.cfg["show_waveform"] = true;  // from the next use on
        app._load_only();
        QVERIFY(WAVEFORM().is_requested(path_of(app, 1)));
    }
};

DJ_TEST_MAIN(TestTransport)
#include "test_transport.moc"
