// `cmake --install` of this build lays out what a desktop needs: the program with its tag
// helper beside it, its decoder module, the desktop entry and the icon, in the usual folders
// under the prefix.
#include "support/test_env.h"

#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QProcess>
#include <QSettings>

class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir prefix;

    QString at(const QString &rel) const { return prefix.filePath(rel); }

private slots:
    void initTestCase() {
        QVERIFY(prefix.isValid());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(DJ_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(DJ_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());
    }

    void programs_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("the player") << QStringLiteral("bin/dj-tavrel");
        // The player looks for its helper in its own folder.
        QTest::newRow("the tag helper beside it") << QStringLiteral("bin/dj-tavrel-tagreader");
    }
    void programs() {
        QFETCH(QString, path);
        const QFileInfo f(at(path));
        QVERIFY2(f.isFile() && f.isExecutable(), qPrintable(f.filePath()));
    }

#ifdef DJ_DECODER_MODULE_DIR
    // Where the program looks for its decoder module, from the folder it runs in.
    void decoder_module_where_the_program_looks() {
        QLibrary lib(QDir::cleanPath(at(QStringLiteral("bin/" DJ_DECODER_MODULE_DIR "/dj-tavrel-decoder"))));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        QVERIFY(lib.resolve("dj_decoder_module_api"));
    }
#endif

    void desktop_entry() {
        const QString file = at(QStringLiteral("share/applications/dj-tavrel.desktop"));
        QVERIFY(QFileInfo(file).isFile());
        QSettings d(file, QSettings::IniFormat);
        d.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(d.value("Type").toString(), QStringLiteral("Application"));
        QCOMPARE(d.value("Name").toString(), QStringLiteral("DJ Tavrel"));
        // Found on the PATH under the prefix, and named as the icon and the MPRIS entry are.
        QCOMPARE(d.value("Exec").toString(), QStringLiteral("dj-tavrel"));
        QCOMPARE(d.value("Icon").toString(), QStringLiteral("dj-tavrel"));
        QVERIFY(d.value("Categories").toString().contains(QStringLiteral("AudioVideo")));
    }

    void icon() {
        const QImage img(at(QStringLiteral("share/icons/hicolor/64x64/apps/dj-tavrel.png")));
        QCOMPARE(img.size(), QSize(64, 64));
    }
};

DJ_TEST_MAIN(TestInstall)
#include "test_install.moc"
