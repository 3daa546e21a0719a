#include "support/test_env.h"

#include "app/dj_app.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/lang_picker.h"

#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

using namespace dj;

namespace {
void write_config(const QByteArray &bytes) {
    QFile f(config_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
QString stored_language() {
    Config c = load_config();
    return c["language"].is_string() ? QString::fromStdString(c["language"].get<std::string>()) : QString("?");
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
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
        QTest::newRow("de") << QByteArray(R"({"language": "de", "theme": "neon"})") << "de";
        QTest::newRow("unknown code") << QByteArray(R"({"language": "xx"})") << "fr";
        QTest::newRow("wrong type") << QByteArray(R"({"language": 12})") << "fr";
    }
    void stored_language_skips_picker() {
        QFETCH(QByteArray, file);
        QFETCH(QString, lang);
        write_config(file);
        int asked = 0;
        prepare_startup([&]() -> std::optional<QString> {
            ++asked;
            return QStringLiteral("en");
        });
        QCOMPARE(asked, 0);
        QCOMPARE(current_lang(), lang);
    }

    void theme_applied_from_record() {
        write_config(R"({"language": "en", "theme": "neon"})");
        prepare_startup({});
        QCOMPARE(C("BG"), QStringLiteral("#000000"));
    }

    // The warning names what is missing the way the platform gets it: packages after the
    // package manager's install command, and what ships beside the player (the tag helper,
    // and on Windows every library) after the advice to reinstall it.
    void deps_warning_text_data() {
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
        for (int p : {deb, mac, win}) {
            QTest::addRow("%d all present", p) << p << "en" << true << true << true << QString();
        }
        QTest::newRow("debian audio") << deb << "en" << false << true << true << apt + "libsdl2-2.0-0 libsdl2-mixer-2.0-0";
        QTest::newRow("debian tags") << deb << "en" << true << false << true << again + "dj-tavrel-tagreader";
        QTest::newRow("debian images") << deb << "en" << true << true << false << apt + "libqt6gui6";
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
        QCOMPARE(dj::deps_warning_text(DepsPlatform(platform), present), text);
    }

    // The message table's own text is the lead-in of the platform the program runs on.
    void deps_msg_is_this_platforms() {
        for (const char *lang : {"fr", "en", "de"}) {
            set_lang(lang);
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
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(en, &enter);
        QVERIFY(en->styleSheet().contains("background-color:#60a5fa;color:#000;"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(en, &leave);
        QVERIFY(en->styleSheet().contains("background-color:#1c1c2e;color:#60a5fa;"));
    }
};

DJ_TEST_MAIN(TestStartup)
#include "test_startup.moc"
