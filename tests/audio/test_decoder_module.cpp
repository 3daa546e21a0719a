// The decoder's FFmpeg side is a module loaded on first use: a process that has not decoded
// anything has none of FFmpeg's libraries, the first call loads them and works, and a
// program without the module beside it gets the reason instead of a decoded file.
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include "audio/decoder.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <string>

using namespace dj;

namespace {

bool ffmpeg_in_process() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavformat");
}

// A 2 s tone at 44.1 kHz, stereo.
QString write_tone(const QTemporaryDir &dir) {
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    test::write_file_bytes(path, test::pcm16_wav(44100, 2, 2 * 44100, [](qint64 n) {
        return 0.25 * std::sin(double(n) * 0.06);
    }));
    return path;
}

// The child's part: decodes argv's file where no module is beside the program.
int decode_without_module(const char *path) {
    std::string error;
    int rate = 0, channels = 0;
    SDL_RWops *rw = open_decoded_float(QByteArray(path), rate, channels, error);
    std::printf("%s|%s|%s\n", rw ? "decoded" : "refused", decoder_loaded() ? "loaded" : "absent", error.c_str());
    return 0;
}

}  // namespace

class TestDecoderModule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
#ifndef DJ_DECODER_MODULE_DIR
        QSKIP("the decoder is linked into the program (configured with DJ_DECODER_MODULE=OFF)");
#endif
    }

    // First of all, before anything in this process has decoded.
    void ffmpeg_is_loaded_on_first_use() {
#ifdef Q_OS_LINUX
        QVERIFY(!ffmpeg_in_process());
#endif
        QVERIFY(!decoder_loaded());
        QTemporaryDir dir;
        const std::optional<double> seconds = decoder_duration(QFile::encodeName(write_tone(dir)));
        QVERIFY(seconds);
        QVERIFY2(std::abs(*seconds - 2.0) < 0.01, qPrintable(QString::number(*seconds)));
        QVERIFY(decoder_loaded());
#ifdef Q_OS_LINUX
        QVERIFY(ffmpeg_in_process());
#endif
        std::string error;
        QVERIFY(preload_decoder(&error));  // already there: at once
    }

    void without_the_module_the_reason_is_given() {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("test_decoder_module"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess p;
        p.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DJ_TEST_DECODE_WITHOUT_MODULE"), write_tone(dir));
            return env;
        }());
        p.start(copy, {});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith(QStringLiteral("refused|absent|the decoder module could not be loaded: ")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("dj-tavrel-decoder")), qPrintable(out));
    }
};

int main(int argc, char **argv) {
    if (const QByteArray path = qgetenv("DJ_TEST_DECODE_WITHOUT_MODULE"); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        return decode_without_module(path.constData());
    }
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestDecoderModule tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_decoder_module.moc"
