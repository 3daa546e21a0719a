/*
 * Checks how the configuration record travels between memory and its JSON file in the home folder:
 * what loading gives for a missing, partial or unusable file, which bytes saving writes, and how
 * the typed getters treat a value of the wrong type or range. The usual path is to write a file by
 * hand, load it, save the record and compare the text on disk. The tests share the HOME variable
 * and the file it leads to, so the order of setting, saving and restoring matters. The atomic
 * write is also tested alone, for file permissions.
 */
#include "support/test_env.h"

#include "core/atomic_file.h"
#include "core/config.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace dj;

namespace {
// Gives empty bytes for a file that cannot be opened as well as for an empty one, so a comparison
// with expected text fails in both cases.
QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The file is closed on return, so the bytes are on disk before the caller loads them. A failed
// QVERIFY leaves only this helper, not the test that called it.
void write_all(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The exact text of a saved default record: two-space indent, a fixed key order, floats with their
// ".0", accented letters as plain UTF-8 and no newline at the end. Two tests compare against it
// byte for byte, so a default that is added, moved or changed must be changed here too.
const char *GOLDEN_DEFAULTS = R"({
  "volume": 0.85,
  "fade_target": 90.0,
  "fade_duration": 3.0,
  "sample_rate": 44100,
  "buffer_size": 4096,
  "sound_device": "default",
  "auto_next": false,
  "countdown_alert": 10,
  "lock_while_playing": false,
  "crossfade_enabled": false,
  "crossfade_duration": 2.0,
  "hotkey_play": "space",
  "hotkey_fade": "f",
  "hotkey_stop": "s",
  "hotkey_next": "Right",
  "hotkey_prev": "Left",
  "hotkey_vol_up": "Up",
  "hotkey_vol_dn": "Down",
  "hotkey_scene": "F11",
  "hotkey_cue": "c",
  "last_folder": "",
  "theme": "dark_purple",
  "language": "",
  "show_bpm": true,
  "show_category": true,
  "show_notes": true,
  "show_waveform": true,
  "event_name": "Compétition de danse",
  "event_duration": 180,
  "fade_curve": "expo",
  "auto_log": true,
  "eq_bass": 0,
  "eq_mid": 0,
  "eq_treble": 0,
  "sleep_timer_min": 0,
  "replay_gain": false,
  "ab_loop": false,
  "waveform_cache": {},
  "fade_in_duration": 0.0,
  "fade_out_enabled": true,
  "show_vu": true
})";
}  // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    // A file the player creates gets the permissions the umask leaves; one it replaces
    // keeps its own.
    void saved_file_permissions() {
        const QString path = QDir::home().filePath(QStringLiteral("perm_check.json"));
        // The umask belongs to the whole process, so the result is kept and the mask put back
        // before a check can leave the test. The write's result tests false on success, hence the
        // negation.
        const mode_t before = ::umask(027);
        const bool written = !write_file_atomically(path, "{}");
        ::umask(before);
        QVERIFY(written);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // 0666 without the bits of 027 leaves 0640.
        QCOMPARE(int(st.st_mode & 0777), 0640);
        // 0600 differs from what a newly created file got above, so a replacement that lost the
        // old file's mode would show.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(!write_file_atomically(path, "{ }"));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // Runs before each test and each data row, so a file stored by one does not reach the next.
    void init() {
        QFile::remove(config_path());
        QFile(config_path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    void defaults_written_byte_for_byte() {
        QCOMPARE(DEFAULT_CFG.size(), size_t(41));
        save_config(load_config());
        QCOMPARE(read_all(config_path()), QByteArray(GOLDEN_DEFAULTS));
    }

    // Stored keys come first in their own order, then the missing defaults in theirs. The count is
    // 42 because "theme" and "volume" are already among the 41 defaults and only "zz_unknown" is
    // new.
    void partial_file_keeps_stored_keys_first() {
        write_all(config_path(), R"({"theme": "neon", "zz_unknown": [1, 2], "volume": 0.5})");
        Config c = load_config();
        QCOMPARE(c.size(), size_t(42));
        QCOMPARE(c["theme"].get<std::string>(), std::string("neon"));
        QCOMPARE(c["volume"].get<double>(), 0.5);
        save_config(c);
        const QByteArray text = read_all(config_path());
        QVERIFY(text.startsWith("{\n  \"theme\": \"neon\",\n  \"zz_unknown\": [\n    1,\n    2\n  ],\n  \"volume\": 0.5,\n"
                                "  \"fade_target\": 90.0,\n"));
        QVERIFY(!text.endsWith('\n'));
        // The unknown key survives repeated cycles.
        for (int i = 0; i < 3; ++i) save_config(load_config());
        QCOMPARE(read_all(config_path()), text);
    }

    // The first three rows are valid JSON whose top level is not an object; the others do not
    // parse at all.
    void unusable_files_give_defaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("list") << QByteArray("[1, 2, 3]");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"hello\"");
        QTest::newRow("invalid json") << QByteArray("{\"volume\": 0.5,");
        QTest::newRow("empty") << QByteArray("");
        // The length is given because the content starts with a zero byte, where a search for the
        // string's end would stop at once.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    }
    void unusable_files_give_defaults() {
        QFETCH(QByteArray, content);
        write_all(config_path(), content);
        QCOMPARE(load_config(), DEFAULT_CFG);
        // The faulty file stays untouched until the next save.
        QCOMPARE(read_all(config_path()), content);
    }

    void missing_file_gives_defaults() { QCOMPARE(load_config(), DEFAULT_CFG); }

    // A value out of range gives the default, not the nearest bound: -4 with the range 3 to 30
    // reads as 10, not 3. The getters leave the record alone, so saving writes the odd values
    // back.
    void wrong_types_fall_back_but_are_kept() {
        write_all(config_path(),
                  R"({"volume": "loud", "sample_rate": 7.5e9, "auto_next": "yes", "theme": 3, "countdown_alert": -4})");
        Config c = load_config();
        QCOMPARE(cfg_double(c, "volume", 0.0, 1.0), 0.85);
        QCOMPARE(cfg_int(c, "sample_rate", 8000, 384000), 44100);
        QCOMPARE(cfg_bool(c, "auto_next"), false);
        QCOMPARE(cfg_str(c, "theme"), QStringLiteral("dark_purple"));
        QCOMPARE(cfg_int(c, "countdown_alert", 3, 30), 10);
        save_config(c);
        const QByteArray text = read_all(config_path());
        QVERIFY(text.contains("\"volume\": \"loud\""));
        QVERIFY(text.contains("\"theme\": 3"));
    }

    // The comma in the searched text pins the whole number: 12 written as "12.0" or 105.0 written
    // as "105" would not match.
    void numbers_keep_their_kind() {
        Config c = DEFAULT_CFG;
        c["fade_target"] = 105.0;
        c["countdown_alert"] = 12;
        save_config(c);
        const QByteArray text = read_all(config_path());
        QVERIFY(text.contains("\"fade_target\": 105.0,"));
        QVERIFY(text.contains("\"countdown_alert\": 12,"));
        QVERIFY(text.contains("\"event_name\": \"Compétition de danse\""));
    }

    void unwritable_home_is_silent() {
        // A folder where the file should be makes every write fail, for root too.
        QFile::remove(config_path());
        QVERIFY(QDir().mkpath(config_path()));
        save_config(DEFAULT_CFG);
        QVERIFY(QFileInfo(config_path()).isDir());
        QCOMPARE(load_config(), DEFAULT_CFG);
        // The folder has to go here, since the file removal in init does not delete a folder.
        QDir(config_path()).removeRecursively();
    }

    void writable_file_in_locked_folder_is_still_saved() {
        // A home folder we may not create files in, holding a configuration file we may write.
        const QString locked = QDir::home().filePath("locked_home");
        QVERIFY(QDir().mkpath(locked));
        const QByteArray old_home = qgetenv("HOME");
        // The test's own home must let the other user pass through to the locked one.
        const QFile::Permissions home_perms = QFile(QDir::homePath()).permissions();
        QVERIFY(QFile(QDir::homePath()).setPermissions(home_perms | QFile::ExeOther));
        qputenv("HOME", locked.toUtf8());
        write_all(config_path(), "{}");
        QVERIFY(QFile(config_path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
        // Others may list and enter this folder but not write to it, so no new file can be made
        // beside the old one and the save has to write into the existing file.
        QVERIFY(QFile(locked).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther));
        {
            test::UnprivilegedScope nobody;
            save_config(DEFAULT_CFG);
        }
        // Read while HOME still leads to the locked folder, because config_path follows it. The
        // comparison comes last so that HOME and the permissions are restored even when the text
        // differs.
        const QByteArray text = read_all(config_path());
        qputenv("HOME", old_home);
        QFile(QDir::homePath()).setPermissions(home_perms);
        QCOMPARE(text, QByteArray(GOLDEN_DEFAULTS));
    }

    void ensure_dirs_creates_and_keeps() {
        ensure_dirs();
        for (const char *d : {SETLIST_DIR, LOG_DIR, BACKUP_DIR}) QVERIFY(QFileInfo(home_path(d)).isDir());
        // A file put in between the two calls shows that the second one leaves the contents of
        // existing folders alone.
        write_all(home_path(SETLIST_DIR) + "/keep.djsl", "{}");
        ensure_dirs();
        QVERIFY(QFileInfo::exists(home_path(SETLIST_DIR) + "/keep.djsl"));
    }
};

DJ_TEST_MAIN(TestConfig)
#include "test_config.moc"
