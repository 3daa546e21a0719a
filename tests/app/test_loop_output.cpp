#include "audio/two_tones.h"
#include "support/test_env.h"

#include "support/app_support.h"

#include <SDL_mixer.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

// What reaches SDL's `disk` driver while the A-B loop runs: a file whose halves are two
// different tones, so every output block tells which part of the file it came from.

using namespace dj;
using namespace dj::test;
using Clock = std::chrono::steady_clock;

namespace {

QString g_out_file;  // SDL_DISKAUDIOFILE, set in main before anything starts

constexpr int RATE = TWO_TONES_RATE;
constexpr int BLOCK = 4096;
constexpr double AMPLITUDE = TWO_TONES_AMPLITUDE;

std::vector<Block> read_output() { return classify_output(g_out_file, BLOCK); }

void run_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

class TestLoopOutput : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk"));
        QVERIFY(write_two_tones(dir.filePath("two.wav")));
    }

    // A at 2 s in the low half, B at 12 s in the high half. Playing from 11 s, the audience
    // hears the high tone up to B and then the low tone from A, at the user's volume. With
    // the fade-out already running when B comes, the loop does not jump: the fade ends the
    // track, the high tone dying away to silence with nothing of the low half after it.
    void output_after_b_is_the_audio_at_a_data() {
        QTest::addColumn<bool>("fading");
        QTest::newRow("playing") << false;
        QTest::newRow("fade-out running at B") << true;
    }
    void output_after_b_is_the_audio_at_a() {
        QFETCH(bool, fading);
        const double volume = 0.6;
        Playlist list;
        list.push_back(TrackEntry::make_file(dir.filePath("two.wav"), "two"));
        list[0]->set_duration(20.0);
        AppFixture f(std::move(list), Json{{"volume", volume}, {"buffer_size", BLOCK}, {"sample_rate", RATE},
                                           {"fade_duration", 3.0}, {"fade_curve", "linear"},
                                           {"fade_in_duration", 0.0}, {"auto_next", false}});
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        app._set_dur(fading ? 11.4 : 60.0);
        app._ab_a = 2.0;
        app._ab_b = 12.0;
        app._toggle_ab();
        app.current_idx = 0;
        app._start_tick();
        app._play(11.0);
        run_for(fading ? 4.5 : 2.5);
        if (fading) {
            // The fade (3 s from 11.4 s) has ended the track, with its one record.
            QVERIFY(!app.engine->is_active());
            QCOMPARE(app.lbl_status->text(), T("finished"));
            QCOMPARE(int(app._history.size()), 1);
            QVERIFY(app._history.front().faded);
        } else {
            QVERIFY(app.engine->is_active());
            const double pos = app.engine->get_pos();
            QVERIFY2(pos > 2.5 && pos < 5.0, qPrintable(QString::number(pos)));  // jumped once, back in the low half
            QVERIFY(!app._fading);
        }
        app.engine->close();

        const std::vector<Block> out = read_output();
        QString parts;
        for (const Block &b : out) parts += QChar(b.part);
        const double full = volume * AMPLITUDE * 32767.0 / std::numbers::sqrt2;
        if (fading) {
            // Leading silence, the high tone fading, then silence: no jump back to A.
            QVERIFY2(!parts.contains('L'), qPrintable(parts));
            const qsizetype first_high = parts.indexOf('H'), last_high = parts.lastIndexOf('H');
            QVERIFY2(first_high >= 0 && last_high > first_high + 10, qPrintable(parts));
            QVERIFY2(std::abs(out[size_t(first_high)].rms / full - 1.0) < 0.03,
                     qPrintable(QString::number(out[size_t(first_high)].rms / full)));
            QVERIFY2(out[size_t(last_high)].rms < 0.3 * full, qPrintable(QString::number(out[size_t(last_high)].rms / full)));
            return;
        }
        // Leading silence while the device starts, then the high tone, then the low tone
        // to the end: nothing of the high half after the jump.
        const qsizetype first_low = parts.indexOf('L');
        QVERIFY2(parts.indexOf('H') >= 0 && first_low > parts.indexOf('H'), qPrintable(parts));
        QVERIFY2(!parts.mid(first_low).contains('H'), qPrintable(parts));
        QVERIFY2(parts.mid(first_low).count('L') >= 10, qPrintable(parts));

        // Every low block after the jump sounds at the user's volume.
        for (qsizetype k = first_low; k < parts.size(); ++k) {
            if (out[size_t(k)].part != 'L') continue;
            QVERIFY2(std::abs(out[size_t(k)].rms / full - 1.0) < 0.03,
                     qPrintable(QString("block %1: %2 of the user's level").arg(k).arg(out[size_t(k)].rms / full)));
        }
    }
};

int main(int argc, char **argv) {
    dj::test::prepare_environment();
    g_out_file = dj::test::fresh_home().filePath(QStringLiteral("audio_out.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(g_out_file));
    QApplication app(argc, argv);
    TestLoopOutput tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_loop_output.moc"
