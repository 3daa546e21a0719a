#include "audio/two_tones.h"
#include "support/test_env.h"

#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "audio/pulse_support.h"
#include "core/theme.h"
#include "support/app_support.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

// Which output the engine opens, and what the audience hears when that output goes away
// under a playing, paused, fading or merely loaded track. The sound is what SDL's `disk`
// driver wrote (its file starts afresh at every open of the device, so after a re-open it
// holds only what came after), or, for a real removal, a private PulseAudio server whose
// null sinks stand in for sound cards.

using namespace dj;
using namespace dj::test;
using Clock = std::chrono::steady_clock;

namespace {

QString g_out_file;  // SDL_DISKAUDIOFILE, set in main before anything starts

constexpr int RATE = TWO_TONES_RATE;
constexpr int BLOCK = 4096;
constexpr double AMPLITUDE = TWO_TONES_AMPLITUDE;
const double FULL_RMS = AMPLITUDE * 32767.0 / std::numbers::sqrt2;

std::vector<Block> read_output() { return classify_output(g_out_file, BLOCK); }

QString parts_of(const std::vector<Block> &out) {
    QString parts;
    for (const Block &b : out) parts += QChar(b.part);
    return parts;
}

// Blocks the driver has written so far.
qint64 blocks_written() { return QFileInfo(g_out_file).size() / (BLOCK * 4); }

// A removal as SDL reports it: the device-removed event for an output (or capture) id.
bool push_removal(unsigned id, bool capture = false) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_AUDIODEVICEREMOVED;
    e.adevice.which = id;
    e.adevice.iscapture = capture ? 1 : 0;
    return SDL_PushEvent(&e) == 1;
}

void run_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits (at most `seconds`) until the engine clock reaches `pos`.
bool wait_pos(const AudioEngine &e, double pos, double seconds = 10.0) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (e.get_pos() >= pos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

Config disk_config(double volume = 0.8) {
    Config cfg = test_config(volume, BLOCK);
    cfg["sample_rate"] = RATE;
    return cfg;
}

}  // namespace

class TestDevice : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString two;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk"));
        two = dir.filePath("two.wav");
        QVERIFY(write_two_tones(two));
    }

    void routing_rule_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("sdl");
        QTest::addColumn<QString>("opens");  // empty: the default output
        const QStringList sdl{"USB Audio CODEC Analog Stereo", "Äußere Karte ♪", "default", "HDMI Audio"};
        QTest::newRow("listed by SDL") << "USB Audio CODEC Analog Stereo" << sdl << "USB Audio CODEC Analog Stereo";
        QTest::newRow("non-ASCII name") << "Äußere Karte ♪" << sdl << "Äußere Karte ♪";
        QTest::newRow("default") << "default" << sdl << "";
        QTest::newRow("empty") << "" << sdl << "";
        QTest::newRow("fixed name") << "Default / Système" << sdl << "";
        QTest::newRow("fixed name SDL also lists") << "HDMI Audio" << sdl << "";
        QTest::newRow("unplugged since") << "Scarlett 2i2" << sdl << "";
        QTest::newRow("ALSA card only") << "PCH [HDA Intel PCH]" << sdl << "";
        QTest::newRow("other case") << "usb audio codec analog stereo" << sdl << "";
        QTest::newRow("SDL lists nothing") << "USB Audio CODEC Analog Stereo" << QStringList{} << "";
    }
    void routing_rule() {
        QFETCH(QString, chosen);
        QFETCH(QStringList, sdl);
        QFETCH(QString, opens);
        const std::optional<QString> got = device_to_open(chosen, sdl);
        QCOMPARE(got.value_or(QString()), opens);
        QCOMPARE(got.has_value(), !opens.isEmpty());
    }

    // Whatever the record holds, a device SDL does not list means the default output.
    void record_values_that_open_the_default_data() {
        QTest::addColumn<QByteArray>("value");  // JSON text
        QTest::newRow("default") << QByteArray(R"("default")");
        QTest::newRow("fixed name") << QByteArray(R"("Interface audio USB")");
        QTest::newRow("gone") << QByteArray(R"("USB Audio CODEC")");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("list") << QByteArray(R"(["USB"])");
        QTest::newRow("absent") << QByteArray();
    }
    void record_values_that_open_the_default() {
        QFETCH(QByteArray, value);
        Config cfg = disk_config();
        if (value.isEmpty())
            cfg.erase("sound_device");
        else
            cfg["sound_device"] = Json::parse(value.toStdString());
        AudioEngine e(cfg);
        QVERIFY(e.ready());
        QVERIFY(!e.output_device());
        QVERIFY(e.device_id() != 0);
        QVERIFY(e.play(two));
        QVERIFY(e.reinit(cfg));
        QVERIFY(!e.output_device());
    }

    // Only a removal of the mixer's own output counts.
    void removal_events_data() {
        QTest::addColumn<int>("id_shift");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("lost");
        QTest::newRow("the mixer's output") << 0 << false << true;
        QTest::newRow("a capture device of that id") << 0 << true << false;
        QTest::newRow("another output") << 7 << false << false;
    }
    void removal_events() {
        QFETCH(int, id_shift);
        QFETCH(bool, capture);
        QFETCH(bool, lost);
        AudioEngine e(disk_config());
        QVERIFY(e.ready() && e.device_id() != 0);
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        QVERIFY(push_removal(e.device_id() + unsigned(id_shift), capture));
        QCOMPARE(e.poll_device(), lost ? AudioEngine::DeviceChange::recovered : AudioEngine::DeviceChange::none);
        QVERIFY(e.ready());
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);  // the event was used up
    }

    // The track in hand comes back as it was: at its clock position (past 10 s, in the
    // high half, so a restart from the top or from the play position would sound low),
    // silent while paused, only loaded when it was only loaded.
    // A Save that re-opens the output (another rate, buffer or device) carries it the same way.
    void track_comes_back_as_it_was_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("saved");  // re-opened by a Save rather than by a removal
        for (const bool saved : {false, true})
            for (const char *state : {"playing", "paused", "loaded"})
                QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(state, saved ? " by Save" : ""))) << state << saved;
    }
    void track_comes_back_as_it_was() {
        QFETCH(QString, state);
        QFETCH(bool, saved);
        AudioEngine e(disk_config());
        QVERIFY(e.ready());
        if (state == "loaded") {
            QVERIFY(e.load_only(two));
        } else {
            QVERIFY(e.play(two, 9.6));
            QVERIFY(wait_pos(e, 10.3));
            if (state == "paused") e.pause();
        }
        const double before = e.get_pos();
        if (saved) {
            QVERIFY(e.reopen(disk_config()));
        } else {
            QVERIFY(push_removal(e.device_id()));
            QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::recovered);
        }
        QVERIFY(e.ready());
        QCOMPARE(e.is_active(), state != "loaded");
        QCOMPARE(e.is_paused(), state == "paused");
        if (state != "loaded") QVERIFY2(e.get_pos() >= before, qPrintable(QString::number(e.get_pos())));
        if (state == "paused") QCOMPARE(e.get_pos(), before);
        run_for(0.8);
        qint64 resumed_at = -1;
        if (state == "paused") {
            resumed_at = blocks_written();
            e.pause();
            run_for(0.8);
        }
        e.close();
        const std::vector<Block> out = read_output();
        const QString parts = parts_of(out);
        if (state == "loaded") {
            QVERIFY2(!parts.contains('L') && !parts.contains('H') && parts.size() > 3, qPrintable(parts));
            return;
        }
        if (state == "paused") {
            QVERIFY2(resumed_at > 3, qPrintable(parts));
            QVERIFY2(!parts.left(resumed_at).contains('H') && !parts.left(resumed_at).contains('L'), qPrintable(parts));
        }
        const qsizetype first = parts.indexOf(QRegularExpression("[LH?]"));
        QVERIFY2(first >= 0 && parts[first] == 'H', qPrintable(parts));
        QVERIFY2(!parts.contains('L') && parts.count('H') >= 4, qPrintable(parts));
        // At the user's volume.
        QVERIFY2(std::abs(out[size_t(first + 1)].rms / (0.8 * FULL_RMS) - 1.0) < 0.03, qPrintable(parts));
    }

    // A 6 s linear fade lost after about 1.5 s goes on from the level it had reached, not
    // from the top, ends along its curve and reports its end once.
    void fade_goes_on_after_a_removal() {
        AudioEngine e(disk_config(1.0));
        QVERIFY(e.ready());
        QVERIFY(e.play(two, 10.2));
        std::atomic<int> done{0};
        const auto fade_start = Clock::now();
        e.fade_out(6.0, "linear", [&] { ++done; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        QVERIFY(push_removal(e.device_id()));
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::recovered);
        const double share_at_loss = std::chrono::duration<double>(Clock::now() - fade_start).count() / 6.0;
        QVERIFY2(share_at_loss < 0.8, qPrintable(QString::number(share_at_loss)));
        QVERIFY(e._is_fading());
        QVERIFY(e.is_active());
        const auto end = Clock::now() + std::chrono::seconds(12);
        while (done == 0 && Clock::now() < end) run_for(0.05);
        QCOMPARE(done.load(), 1);
        QVERIFY(!e.is_active());
        run_for(0.3);
        QCOMPARE(done.load(), 1);
        e.close();
        const std::vector<Block> out = read_output();
        const QString parts = parts_of(out);
        const qsizetype first = parts.indexOf('H');
        QVERIFY2(first >= 0 && !parts.contains('L'), qPrintable(parts));
        // Linear: the level is 1 - share; a restarted fade would begin near 1.0.
        const double level = out[size_t(first)].rms / FULL_RMS;
        QVERIFY2(level < 0.9 && level > 0.05, qPrintable(QString::number(level)));
        // Falling from there, never back up, then silence once the stream is halted.
        const qsizetype last = parts.lastIndexOf('H');
        for (qsizetype k = first + 1; k <= last; ++k)
            QVERIFY2(out[size_t(k)].rms <= out[size_t(k - 1)].rms * 1.03,
                     qPrintable(QString("block %1: %2 after %3").arg(k).arg(out[size_t(k)].rms).arg(out[size_t(k - 1)].rms)));
        QVERIFY2(last > first + 3, qPrintable(parts));
        QVERIFY2(out[size_t(last)].rms < out[size_t(first)].rms * 0.5, qPrintable(parts));
        QVERIFY2(parts.mid(last + 1).count('-') >= 2, qPrintable(parts));
    }

    // The DJ pressing Save with a new rate in the middle of a fade: the fade ends there
    // and then, for good, and the new device plays at the user's volume.
    void reinit_during_a_fade_leaves_nothing_behind() {
        const Config cfg = disk_config(0.7);
        AudioEngine e(cfg);
        QVERIFY(e.ready());
        QVERIFY(e.play(two, 1.0));
        std::atomic<int> done{0};
        e.fade_out(1.0, "expo", [&] { ++done; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Config changed = cfg;
        changed["sample_rate"] = 48000;
        QVERIFY(e.reinit(changed));
        int freq = 0;
        QVERIFY(Mix_QuerySpec(&freq, nullptr, nullptr) != 0);
        QCOMPARE(freq, 48000);
        QVERIFY(!e._is_fading());
        QVERIFY(!e.is_active());
        run_for(1.5);
        QCOMPARE(done.load(), 0);
        QCOMPARE(Mix_VolumeMusic(-1), int(std::lround(0.7 * MIX_MAX_VOLUME)));
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        QVERIFY(e.play(two, 0.0));
        QVERIFY(e.is_active());
    }

    void refused_reinit_says_so() {
        AudioEngine e(disk_config());
        QVERIFY(e.ready());
        QVERIFY(e.play(two));
        bool ok = true;
        QString text;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(dir.filePath("stdout_reinit.txt"));
            ok = e.reinit(disk_config());
            text = out.text();
        }
        QVERIFY(!ok);
        QVERIFY2(text.startsWith("[Audio] reinit: "), qPrintable(text));
        QVERIFY(!e.ready());
        QVERIFY(!e.is_active());
        QVERIFY(!e.play(two));
        // A failed Save is not a lost device: nothing comes back by itself.
        run_for(1.2);
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        QVERIFY(!e.ready());
        QVERIFY(e.reinit(disk_config()));
        QVERIFY(e.play(two));
    }

    // No output at all when the device goes: not ready, then back by itself once an output
    // opens again, with the track where its clock says; stopped meanwhile, it stays stopped.
    void lost_with_no_output_comes_back_by_itself_data() {
        QTest::addColumn<bool>("stopped_meanwhile");
        QTest::newRow("left alone") << false;
        QTest::newRow("stopped meanwhile") << true;
    }
    void lost_with_no_output_comes_back_by_itself() {
        QFETCH(bool, stopped_meanwhile);
        AudioEngine e(disk_config());
        QVERIFY(e.play(two, 9.0));
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(dir.filePath("stdout_lost.txt"));
            QVERIFY(push_removal(e.device_id()));
            QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::failed);
            QVERIFY2(out.text().startsWith("[Audio] output device lost"), qPrintable(out.text()));
        }
        QVERIFY(!e.ready());
        QVERIFY(!e.is_active());
        QVERIFY(!e.play(two));
        if (stopped_meanwhile) e.stop();
        // Not at once: the next try waits its second.
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        QVERIFY(!e.ready());
        AudioEngine::DeviceChange change = AudioEngine::DeviceChange::none;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (change == AudioEngine::DeviceChange::none && Clock::now() < end) {
            run_for(0.1);
            change = e.poll_device();
        }
        QCOMPARE(change, AudioEngine::DeviceChange::came_back);
        QVERIFY(e.ready());
        QCOMPARE(e.is_active(), !stopped_meanwhile);
        if (!stopped_meanwhile) QVERIFY2(e.get_pos() > 10.0, qPrintable(QString::number(e.get_pos())));
        run_for(0.6);
        e.close();
        const QString parts = parts_of(read_output());
        if (stopped_meanwhile)
            QVERIFY2(!parts.contains('H') && !parts.contains('L'), qPrintable(parts));
        else
            QVERIFY2(parts.contains('H') && !parts.contains('L'), qPrintable(parts));
    }

    // A chosen device that SDL lists but that will not open (held by another program): the
    // default output plays instead, at start, at the watchdog's re-open and at a Save, the
    // engine says which device refused, and once the device works it is used again, but
    // only between tracks. The main window shows it in its header meanwhile.
    void refused_device_gives_way_to_the_default() {
        PrivatePulse pulse;
        if (!pulse.up()) QSKIP(qPrintable("no private PulseAudio server: " + pulse.why_not()));
        ScopedEnv server("PULSE_SERVER", pulse.server());
        ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
        const QString chosen = QStringLiteral("Carte DJ « occupée »");
        QVERIFY(pulse.add_sink("main", "Main Out"));
        std::optional<int> busy = pulse.add_sink("card", chosen, "ac3-iec61937");
        QVERIFY(busy);
        QVERIFY(pulse.set_default("main"));

        Config cfg = disk_config();
        cfg["sound_device"] = chosen.toStdString();
        AudioEngine e(cfg);
        QVERIFY(e.ready());
        QVERIFY(!e.output_device());
        QCOMPARE(e.refused_device().value_or(QString()), chosen);
        QVERIFY(!e.refused_reason().isEmpty());
        QVERIFY(e.play(two, 2.0));
        QVERIFY2(pulse.wait_state("main", "RUNNING"), qPrintable(pulse.sink_state("main")));
        // The watchdog's re-open and a Save fall back the same way, the track going on.
        QVERIFY(e.emergency_reinit(cfg));
        QCOMPARE(e.refused_device().value_or(QString()), chosen);
        QVERIFY(e.reopen(cfg));
        QVERIFY(e.is_active());
        QCOMPARE(e.refused_device().value_or(QString()), chosen);
        QVERIFY(!e.output_device());

        // Freed (the other program let go): not under the playing track...
        QVERIFY(pulse.remove_module(*busy));
        // Seen gone first, or SDL would list the new sink under a name of its own ("… (2)").
        const auto gone = Clock::now() + std::chrono::seconds(5);
        bool listed = true;
        while (listed && Clock::now() < gone) {
            run_for(0.1);
            std::lock_guard lk(sdl_audio_mutex());
            listed = sdl_output_devices_locked().contains(chosen);
        }
        QVERIFY(!listed);
        QVERIFY(pulse.add_sink("card", chosen));
        const auto stay = Clock::now() + std::chrono::milliseconds(4000);
        while (Clock::now() < stay) {
            run_for(0.1);
            QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        }
        QVERIFY(!e.output_device());
        // ...but between tracks.
        e.stop();
        AudioEngine::DeviceChange change = AudioEngine::DeviceChange::none;
        const auto back = Clock::now() + std::chrono::seconds(10);
        while (change == AudioEngine::DeviceChange::none && Clock::now() < back) {
            run_for(0.1);
            change = e.poll_device();
        }
        QCOMPARE(change, AudioEngine::DeviceChange::moved_back);
        QCOMPARE(e.output_device().value_or(QString()), chosen);
        QVERIFY(!e.refused_device());
        QVERIFY(e.play(two, 2.0));
        QVERIFY2(pulse.wait_state("card", "RUNNING"), qPrintable(pulse.sink_state("card")));
        e.close();
    }

    void main_window_says_the_device_refused() {
        PrivatePulse pulse;
        if (!pulse.up()) QSKIP(qPrintable("no private PulseAudio server: " + pulse.why_not()));
        ScopedEnv server("PULSE_SERVER", pulse.server());
        ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
        const QString chosen = QStringLiteral("USB Busy");
        QVERIFY(pulse.add_sink("main", "Main Out"));
        QVERIFY(pulse.add_sink("card", chosen, "ac3-iec61937"));
        QVERIFY(pulse.set_default("main"));
        Playlist list;
        list.push_back(TrackEntry::make_file(two, "two"));
        list[0]->set_duration(20.0);
        AppFixture f(std::move(list), Json{{"buffer_size", BLOCK}, {"sample_rate", RATE},
                                           {"sound_device", chosen.toStdString()}});
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        QVERIFY(app._has_warning("device"));
        const Warning w = app._warnings().front();
        QCOMPARE(w.text, T("warn_device").arg(chosen));
        QVERIFY2(w.reason.contains(T("device_retry").arg(chosen)), qPrintable(w.reason));
        app.current_idx = 0;
        app._play();
        QVERIFY(app.engine->is_active());
        // Choosing the default output in the settings ends it, without touching the track.
        Config next = app.cfg;
        next["sound_device"] = "Default / Système";
        app._apply_settings(next);
        QVERIFY(!app._has_warning("device"));
        QVERIFY(app.engine->is_active());
        QVERIFY(f.dialogs->calls.isEmpty());  // the same output: nothing re-opened
    }

    // The main window reports a removal the way the watchdog reports a re-open, counts the
    // loss once, and shows it repaired when the output comes back later.
    void main_window_reports_the_loss() {
        Playlist list;
        list.push_back(TrackEntry::make_file(two, "two"));
        list[0]->set_duration(20.0);
        AppFixture f(std::move(list), Json{{"buffer_size", BLOCK}, {"sample_rate", RATE}, {"fade_in_duration", 0.0}});
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("🔒"));
        app.current_idx = 0;
        app._play(5.0);
        QVERIFY(app.engine->is_active());

        QVERIFY(push_removal(app.engine->device_id()));
        app._tick();
        QCOMPARE(app._watchdog_errors, 1);
        QVERIFY(app.engine->is_active());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✓ Moteur relancé"));
        QVERIFY2(app.lbl_status->styleSheet().contains("color:" + C("ORANGE")), qPrintable(app.lbl_status->styleSheet()));
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("⚠1"));
        QVERIFY2(app.lbl_watchdog->styleSheet().contains("color:" + C("ORANGE")), qPrintable(app.lbl_watchdog->styleSheet()));

        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(dir.filePath("stdout_app.txt"));
            QVERIFY(push_removal(app.engine->device_id()));
            app._tick();
        }
        QCOMPARE(app._watchdog_errors, 2);
        QVERIFY(!app.engine->ready());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✗ Erreur moteur"));
        QVERIFY2(app.lbl_status->styleSheet().contains("color:" + C("RED")), qPrintable(app.lbl_status->styleSheet()));
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("⚠2"));
        QVERIFY2(app.lbl_watchdog->styleSheet().contains("color:" + C("RED")), qPrintable(app.lbl_watchdog->styleSheet()));

        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!app.engine->ready() && Clock::now() < end) {
            sleep_ms(100);
            app._tick();
        }
        QVERIFY(app.engine->ready());
        QVERIFY(app.engine->is_active());
        QCOMPARE(app._watchdog_errors, 2);
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✓ Moteur relancé"));
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("⚠2"));
        QVERIFY2(app.lbl_watchdog->styleSheet().contains("color:" + C("ORANGE")), qPrintable(app.lbl_watchdog->styleSheet()));
    }

    // The settings window lists devices from a worker thread while a track plays: the
    // engine keeps its device and SDL's audio keeps running; with the engine closed the
    // look leaves no audio subsystem running behind it.
    void listing_devices_leaves_the_mixer_alone() {
        AudioEngine e(disk_config());
        QVERIFY(e.play(two, 9.6));
        const unsigned id = e.device_id();
        std::atomic<int> lists{0};
        std::atomic<bool> nine{true};
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    const QStringList names = get_sound_devices();
                    if (names.mid(0, 9) != fixed_sound_devices()) nine = false;
                    ++lists;
                }
            });
        run_for(0.5);
        for (std::thread &t : workers) t.join();
        QCOMPARE(lists.load(), 15);
        QVERIFY(nine);
        QVERIFY(e.health_check());
        QCOMPARE(e.device_id(), id);
        QCOMPARE(SDL_GetAudioDeviceStatus(id), SDL_AUDIO_PLAYING);
        QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        run_for(0.5);
        e.close();
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), Uint32(0));
        (void)get_sound_devices();
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), Uint32(0));
        const QString parts = parts_of(read_output());
        // No gap: once sounding, the track never fell silent while the lists were made.
        const qsizetype first = parts.indexOf(QRegularExpression("[LH]"));
        QVERIFY2(first >= 0 && !parts.mid(first).contains('-'), qPrintable(parts));
    }

    // A real server with two null sinks for two sound cards: SDL lists them by their
    // descriptions, the chosen one receives the stream, and unloading it mid-track is a
    // real removal that the engine survives on the default sink, where the track goes on.
    // The chosen sink coming back does not move a playing track; once idle, the engine
    // goes back to it.
    void real_device_choice_and_removal() {
        PrivatePulse pulse;
        if (!pulse.up()) QSKIP(qPrintable("no private PulseAudio server: " + pulse.why_not()));
        ScopedEnv server("PULSE_SERVER", pulse.server());
        ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
        const QString usb_desc = QStringLiteral("Interface USB Äußere ♪");
        QVERIFY(pulse.add_sink("main", "Main Out"));
        std::optional<int> usb = pulse.add_sink("usb1", usb_desc);
        QVERIFY(usb);
        QVERIFY(pulse.set_default("main"));

        std::optional<int> hdmi = pulse.add_sink("hdmi", "HDMI Audio");  // also one of the fixed names
        QVERIFY(hdmi);
        {
            // Without aplay: the nine names, then SDL's devices, the fixed name not twice.
            QTemporaryDir empty_bin;
            ScopedEnv path("PATH", QFile::encodeName(empty_bin.path()));
            const QStringList names = get_sound_devices();
            QCOMPARE(names.mid(0, 9), fixed_sound_devices());
            QStringList tail = names.mid(9);
            tail.sort();
            QCOMPARE(tail, (QStringList{usb_desc, "Main Out"}));  // in sorted order
        }
        QVERIFY(pulse.remove_module(*hdmi));

        Config cfg = disk_config();
        cfg["sound_device"] = usb_desc.toStdString();
        AudioEngine e(cfg);
        QVERIFY(e.ready());
        QCOMPARE(e.output_device().value_or(QString()), usb_desc);
        QVERIFY(e.play(two, 2.0));
        QVERIFY2(pulse.wait_state("usb1", "RUNNING"), qPrintable(pulse.sink_state("usb1")));
        QVERIFY(pulse.sink_state("main") != "RUNNING");

        const double before = e.get_pos();
        QVERIFY(pulse.remove_module(*usb));
        AudioEngine::DeviceChange change = AudioEngine::DeviceChange::none;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (change == AudioEngine::DeviceChange::none && Clock::now() < end) {
            run_for(0.1);
            change = e.poll_device();
        }
        QCOMPARE(change, AudioEngine::DeviceChange::recovered);
        QVERIFY(!e.output_device());
        QVERIFY(e.is_active());
        QVERIFY(e.get_pos() > before);
        QVERIFY2(pulse.wait_state("main", "RUNNING"), qPrintable(pulse.sink_state("main")));

        usb = pulse.add_sink("usb1", usb_desc);
        QVERIFY(usb);
        const auto stay = Clock::now() + std::chrono::milliseconds(2500);
        while (Clock::now() < stay) {
            run_for(0.1);
            QCOMPARE(e.poll_device(), AudioEngine::DeviceChange::none);
        }
        QVERIFY(!e.output_device());
        e.stop();
        change = AudioEngine::DeviceChange::none;
        const auto back = Clock::now() + std::chrono::seconds(5);
        while (change == AudioEngine::DeviceChange::none && Clock::now() < back) {
            run_for(0.1);
            change = e.poll_device();
        }
        QCOMPARE(change, AudioEngine::DeviceChange::moved_back);
        QCOMPARE(e.output_device().value_or(QString()), usb_desc);
        QVERIFY(e.play(two, 2.0));
        QVERIFY2(pulse.wait_state("usb1", "RUNNING"), qPrintable(pulse.sink_state("usb1")));
        e.close();
    }
};

int main(int argc, char **argv) {
    dj::test::prepare_environment();
    g_out_file = dj::test::fresh_home().filePath(QStringLiteral("audio_out.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(g_out_file));
    QApplication app(argc, argv);
    TestDevice tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_device.moc"
