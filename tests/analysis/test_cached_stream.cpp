#include "support/test_env.h"

#include "analysis/cached_stream.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace dj;

namespace {

// Bytes that differ at every offset, so a read from the wrong place shows.
QByteArray pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

}  // namespace

class TestCachedStream : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // A stream over a file of `size` pattern bytes; the bytes in `data`.
    std::unique_ptr<CachedFileStream> open_file(qsizetype size, QByteArray &data) {
        data = pattern(size);
        const QString path = dir_.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != size) return nullptr;
        f.close();
        const QByteArray local = QFile::encodeName(path);
        const int fd = ::open(local.constData(), O_RDONLY);
        if (fd < 0) return nullptr;
        return std::make_unique<CachedFileStream>(fd, local, long(size));
    }

private slots:
    // Whatever the order of seeks and reads, the stream gives the file's own bytes, and
    // stops at its end.
    void reads_the_file_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QList<qint64>>("steps");  // pairs: offset from the start (< 0: from the end), length
        const qsizetype big = 3 * CachedFileStream::HEAD_BYTES + 123;
        QTest::newRow("small file, whole") << qsizetype(5000) << QList<qint64>{0, 5000};
        QTest::newRow("small file, past the end") << qsizetype(5000) << QList<qint64>{4990, 100, 6000, 10};
        QTest::newRow("head, then tail, then head again")
            << big << QList<qint64>{0, 10, -128, 128, 3, 4096, -32, 32};
        QTest::newRow("across the head's end") << big << QList<qint64>{CachedFileStream::HEAD_BYTES - 10, 40};
        QTest::newRow("across pieces") << big << QList<qint64>{100000, 50000, 99000, 2000};
        QTest::newRow("larger than a piece, far in") << big << QList<qint64>{70000, 100000};
        QTest::newRow("empty read") << big << QList<qint64>{10, 0};
        QTest::newRow("empty file") << qsizetype(0) << QList<qint64>{0, 10};
    }
    void reads_the_file() {
        QFETCH(qsizetype, size);
        QFETCH(QList<qint64>, steps);
        QByteArray data;
        const auto s = open_file(size, data);
        QVERIFY(s);
        QCOMPARE(s->length(), long(size));
        QVERIFY(s->readOnly());
        for (qsizetype k = 0; k + 1 < steps.size(); k += 2) {
            const qint64 at = steps[k] < 0 ? size + steps[k] : steps[k];
            if (steps[k] < 0) s->seek(long(steps[k]), TagLib::IOStream::End);
            else s->seek(long(at));
            QCOMPARE(s->tell(), long(at));
            const TagLib::ByteVector got = s->readBlock(static_cast<unsigned long>(steps[k + 1]));
            const QByteArray want = data.mid(at, steps[k + 1]);
            QCOMPARE(QByteArray(got.data(), got.size()), want);
            QCOMPARE(s->tell(), long(at + want.size()));
        }
    }

    // The head comes in one read, and bytes read once are not read again.
    void reads_each_place_once() {
        QByteArray data;
        const auto s = open_file(40000, data);
        QVERIFY(s);
        for (long at : {0L, 39872L, 1000L, 39990L, 0L}) {
            s->seek(at);
            QCOMPARE(s->readBlock(10).size(), 10u);
        }
        QCOMPARE(s->reads(), 1);
    }
};

DJ_TEST_MAIN(TestCachedStream)
#include "test_cached_stream.moc"
