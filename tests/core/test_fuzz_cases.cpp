// Inputs the fuzz targets once broke (and a few awkward ones made by hand) go through the
// same checks again on every run of the test suite, without clang or libFuzzer.
#include "support/test_env.h"

#include "fuzz_checks.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace dj;

namespace {

using Check = std::string (*)(const std::uint8_t *, std::size_t);

struct Target {
    const char *name;
    Check check;
};

const Target TARGETS[] = {
    {"config", fuzz::check_config},   {"setlist", fuzz::check_setlist}, {"adts", fuzz::check_adts},
    {"waveform", fuzz::check_waveform}, {"hotkey", fuzz::check_hotkey}, {"tag_reply", fuzz::check_tag_reply},
};

}  // namespace

class TestFuzzCases : public QObject {
    Q_OBJECT
private slots:
    void kept_case_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("file");
        int rows = 0;
        for (int t = 0; t < int(std::size(TARGETS)); ++t) {
            const QDir dir(QStringLiteral(DJ_FUZZ_CASES "/") + QLatin1String(TARGETS[t].name));
            for (const QString &f : dir.entryList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(QLatin1String(TARGETS[t].name) + QLatin1Char('/') + f))
                    << t << dir.filePath(f);
                ++rows;
            }
        }
        // A missing folder would let every kept case silently drop out of the suite.
        QVERIFY2(rows > 0, "no kept fuzz cases found under " DJ_FUZZ_CASES);
    }
    void kept_case() {
        QFETCH(int, target);
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const std::string fault =
            TARGETS[target].check(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
        QVERIFY2(fault.empty(), fault.c_str());
    }

    // Inputs too big to keep as files, made here.
    void made_case_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("bytes");
        const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        // Parsed fine, then overflowed the stack when written back or compared.
        QTest::newRow("configuration nested 100000 deep") << 0 << ("{\"x\": " + nested(100000) + "}");
        QTest::newRow("configuration nested 65 deep") << 0 << ("{\"x\": " + nested(64) + "}");
        QTest::newRow("setlist nested 100000 deep")
            << 1 << ("{\"tracks\": [{\"type\": \"file\", \"path\": \"a\", \"name\": \"b\", \"x\": " + nested(100000) + "}]}");
    }
    void made_case() {
        QFETCH(int, target);
        QFETCH(QByteArray, bytes);
        const std::string fault =
            TARGETS[target].check(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
        QVERIFY2(fault.empty(), fault.c_str());
    }
};

DJ_TEST_MAIN(TestFuzzCases)
#include "test_fuzz_cases.moc"
