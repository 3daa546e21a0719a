/*
 * Checks the history from record to export: building a record, turning records into CSV text,
 * showing them in the window and writing the file, with a last test on the atomic write
 * underneath. Expected output is spelled out in full, so a change in wording, column order,
 * rounding or line ending shows up as a failed comparison. The window tests build their own
 * AppFixture, put records straight into its _history, queue the path a save dialog will answer
 * with, run the export, then read back the logged dialog calls and the file. The interface
 * language is shared between tests and has to be put back after a test changes it.
 */
#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"
#include "support/unprivileged.h"

#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "library/csv.h"
#include "library/history.h"
#include "ui/history_window.h"
#include "ui/themed_button.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace dj;
using namespace dj::test;

namespace {

// Fixed date, and empty artist and category unless given, so a test names just the values it
// checks. The argument order differs from the member order in the braces below: played and faded
// come before artist here, after category there.
HistoryRecord record(const QString &time, const QString &name, double played, bool faded,
                     const QString &artist = {}, const QString &category = {},
                     const QString &date = QStringLiteral("2026-03-14")) {
    return {time, name, artist, category, played, faded, date};
}

// The marker text keeps a file that cannot be opened apart from one that is empty; a comparison
// with an empty or expected content then fails visibly instead of passing by chance.
QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The row must exist: topLevelItem gives null for an index out of range, so callers check the row
// count first.
QStringList row_texts(const QTreeWidget &t, int row) {
    QStringList out;
    for (int c = 0; c < t.columnCount(); ++c) out << t.topLevelItem(row)->text(c);
    return out;
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. Without it the "de" row would leave German
    // on, and later tests that expect "Export CSV" or "Yes" would depend on the order of running.
    void cleanup() { set_lang(QStringLiteral("en")); }

    // The header in the current language (but "Artiste" in all), the date first, oldest
    // first, "Yes"/"No". A heat past midnight keeps its own date.
    void csv_header_and_words_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("en") << "en"
                            << QByteArray("Date,Time,Track,Artiste,Category,Played,Fade\r\n"
                                          "2026-03-14,23:58:05,First,A,Rumba,01:30,Yes\r\n"
                                          "2026-03-15,00:01:40,Second,,,00:55,No\r\n");
        QTest::newRow("fr") << "fr"
                            << QByteArray("Date,Heure,Piste,Artiste,Catégorie,Joué,Fade\r\n"
                                          "2026-03-14,23:58:05,First,A,Rumba,01:30,Oui\r\n"
                                          "2026-03-15,00:01:40,Second,,,00:55,Non\r\n");
        QTest::newRow("de") << "de"
                            << QByteArray("Datum,Zeit,Titel,Artiste,Kategorie,Gespielt,Fade\r\n"
                                          "2026-03-14,23:58:05,First,A,Rumba,01:30,Ja\r\n"
                                          "2026-03-15,00:01:40,Second,,,00:55,Nein\r\n");
    }
    void csv_header_and_words() {
        QFETCH(QString, lang);
        QFETCH(QByteArray, expected);
        set_lang(lang);
        // The fractions show that seconds are cut, not rounded: 90.7 s gives 01:30, where rounding
        // would give 01:31, and 55.2 s gives 00:55. The second record has no artist or category,
        // which must leave two empty cells (",,") so that the later columns stay in place.
        const History h = {record("23:58:05", "First", 90.7, true, "A", "Rumba"),
                           record("00:01:40", "Second", 55.2, false, {}, {}, "2026-03-15")};
        QCOMPARE(history_csv(h), expected);
    }

    // Date and time come from one reading of the clock, so a record made at midnight's last
    // second does not get the next day's date.
    void record_takes_date_and_time_of_one_moment() {
        const auto track = TrackEntry::make_file(QStringLiteral("/m/a.wav"), QStringLiteral("a"));
        // The moment is passed in rather than read from the clock, which lets the test sit exactly
        // on the last second of a day.
        const HistoryRecord r =
            make_history_record(*track, 75.0, true, QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)));
        QCOMPARE(r.date, QStringLiteral("2026-03-14"));
        QCOMPARE(r.time, QStringLiteral("23:59:59"));
        QCOMPARE(r.played_dur, 75.0);
        QVERIFY(r.faded);
    }

    void csv_quoting_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Jive Time" << "Jive Time";
        QTest::newRow("comma") << "Samba, remix" << "\"Samba, remix\"";
        // A quote inside the field is doubled and the whole is then wrapped: The "one" becomes The
        // ""one"", plus one quote at either end, which gives the three quotes in a row at the
        // close.
        QTest::newRow("quote") << "The \"one\"" << "\"The \"\"one\"\"\"";
        QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
        // A lone carriage return needs quotes as much as a line feed does, since the rows
        // themselves end in CR LF and a reader may take either one for a row end.
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        QTest::newRow("non-ASCII, no quotes") << "Valse à «trois»" << "Valse à «trois»";
    }
    void csv_quoting() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(csv_field(field), written);
        // The same field inside a one-row document: cells are joined by a bare comma, the row ends
        // in CR LF even when it is the last, and the result is UTF-8 bytes.
        QCOMPARE(csv_document({{field, QStringLiteral("x")}}), (written + QStringLiteral(",x\r\n")).toUtf8());
    }

    // A text cell a spreadsheet would run as a formula is written as text, with a leading "'".
    void csv_text_cells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        // Both steps show here: the apostrophe goes in front of the text first, then the commas
        // and quotes in it cause the quoting, so the apostrophe ends up inside the outer quotes.
        QTest::newRow("hyperlink formula") << "=HYPERLINK(\"http://x\",\"y\")"
                                           << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
        QTest::newRow("plus") << "+33 6 12" << "'+33 6 12";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
        // Only the first character counts; an equals sign further in does not turn a cell into a
        // formula.
        QTest::newRow("inside, untouched") << "Samba = joy" << "Samba = joy";
        QTest::newRow("empty") << "" << "";
    }
    void csv_text_cells() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        // The order matters: csv_text_cell looks at the first character of the raw text, and after
        // csv_field that character could be a quote, hiding the "=" behind it.
        QCOMPARE(csv_field(csv_text_cell(text)), cell);
        // In the history export, every text column of a record.
        const History h = {record("20:01:05", text, 61.0, true, text, text)};
        // Section 1 is the record's row, section 0 being the header. Splitting on the full CR LF
        // pair keeps the "\r=1" row whole, because its carriage return has no line feed after it.
        const QString line = QString::fromUtf8(history_csv(h)).section(QStringLiteral("\r\n"), 1, 1, QString::SectionSkipEmpty);
        // One arg call fills all three %1 places, so title, artist and category must carry the
        // same guarded cell. The other columns stay unguarded, and 61.0 s reads 01:01.
        QCOMPARE(line, QStringLiteral("2026-03-14,20:01:05,%1,%1,%1,01:01,Yes").arg(cell));
    }

    void default_suffix() {
        QCOMPARE(with_default_suffix("/l/night", ".csv"), QStringLiteral("/l/night.csv"));
        QCOMPARE(with_default_suffix("/l/night.txt", ".csv"), QStringLiteral("/l/night.txt"));
        // The dot in the folder name is not a suffix of the file; a search for the last dot in the
        // whole path would find "d/night" and add nothing.
        QCOMPARE(with_default_suffix("/l.d/night", ".csv"), QStringLiteral("/l.d/night.csv"));
    }

    // Newest first, alternating BG3/BG4 rows, the total line; a window opened before more
    // records were logged keeps its rows, but its export holds them all, oldest first.
    void window_and_its_export() {
        AppFixture f;
        DJApp &app = *f;
        app._history = {record("20:00:00", "One", 10.0, true, "A1", "Samba"), record("20:02:00", "Two", 65.0, false),
                        record("20:04:00", "Three", 0.0, true)};
        // QPointer turns null if the window is destroyed, so the check below and later uses do not
        // rest on a dangling pointer.
        QPointer<HistoryWindow> w = app._open_history();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("📋  Session history"));
        QCOMPARE(w->size(), QSize(720, 520));
        QVERIFY(!w->isModal());
        QTreeWidget &t = *w->table;
        QStringList headings;
        for (int c = 0; c < t.columnCount(); ++c) headings << t.headerItem()->text(c);
        QCOMPARE(headings, QStringList({"Time", "Track", "Artiste", "Category", "Played", "Fade"}));
        const QList<int> widths = {75, 210, 140, 110, 75, 50};
        for (int c = 0; c < t.columnCount(); ++c) QCOMPARE(t.columnWidth(c), widths[c]);
        QCOMPARE(t.topLevelItemCount(), 3);
        // Row 0 is the last record of the list. A length of 0.0 still prints as 00:00 rather than
        // as an empty cell, and a fade shows as a tick here where the export writes a word.
        QCOMPARE(row_texts(t, 0), QStringList({"20:04:00", "Three", "", "", "00:00", "✓"}));
        QCOMPARE(row_texts(t, 1), QStringList({"20:02:00", "Two", "", "", "01:05", ""}));
        QCOMPARE(row_texts(t, 2), QStringList({"20:00:00", "One", "A1", "Samba", "00:10", "✓"}));
        // The three checks take a different column in each row (0, 3 and 5), so a colour set on
        // the first cell alone would fail.
        QCOMPARE(t.topLevelItem(0)->background(0).color(), CC("BG3"));
        QCOMPARE(t.topLevelItem(1)->background(3).color(), CC("BG4"));
        QCOMPARE(t.topLevelItem(2)->background(5).color(), CC("BG3"));
        QCOMPARE(t.topLevelItem(0)->textAlignment(0), int(Qt::AlignCenter));
        QCOMPARE(t.topLevelItem(0)->textAlignment(1), int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(w->lbl_total->text(), QStringLiteral("Total: 3 track(s) played"));
        QCOMPARE(w->btn_export->text(), QStringLiteral("📥  Export CSV"));

        // The records go into the app's list behind the open window's back: its table and total
        // are a snapshot from opening time, whereas the export further down reads the live list.
        app._history.push_back(record("20:06:00", "Four", 1.0, false));
        app._history.push_back(record("20:08:00", "Five, live", 2.0, true));
        QCOMPARE(t.topLevelItemCount(), 3);
        QCOMPARE(w->lbl_total->text(), QStringLiteral("Total: 3 track(s) played"));

        QDir(home_path(LOG_DIR)).removeRecursively();  // the export creates it again
        const QString target = home_path(LOG_DIR) + QStringLiteral("/night");
        // The answer must be queued before the click, because the export asks for its path while
        // the click is being handled.
        f.dialogs->saves.enqueue(target);
        w->btn_export->click();
        QCOMPARE(f.dialogs->calls.size(), 2);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("save_file"));
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("Export CSV"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("CSV (*.csv);;All (*.*)"));
        QCOMPARE(f.dialogs->calls[1].kind, QStringLiteral("info"));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("OK"));
        // The queued name has no suffix, so the message must show the path really written,
        // "night.csv", and not the one the dialog returned.
        QCOMPARE(f.dialogs->calls[1].text, QStringLiteral("Exported:\n") + target + QStringLiteral(".csv"));
        QCOMPARE(read_all(target + QStringLiteral(".csv")),
                 QByteArray("Date,Time,Track,Artiste,Category,Played,Fade\r\n"
                            "2026-03-14,20:00:00,One,A1,Samba,00:10,Yes\r\n"
                            "2026-03-14,20:02:00,Two,,,01:05,No\r\n"
                            "2026-03-14,20:04:00,Three,,,00:00,Yes\r\n"
                            "2026-03-14,20:06:00,Four,,,00:01,No\r\n"
                            "2026-03-14,20:08:00,\"Five, live\",,,00:02,Yes\r\n"));

        // A window opened now shows all five; each call opens another window.
        HistoryWindow *later = app._open_history();
        QVERIFY(later != w);
        QCOMPARE(later->table->topLevelItemCount(), 5);
        QCOMPARE(later->table->topLevelItem(0)->text(1), QStringLiteral("Five, live"));

        // After a session reset the live list is empty, and so is the export but for its header.
        app._history.clear();
        f.dialogs->saves.enqueue(target + QStringLiteral(".csv"));
        // The older window is used on purpose: its table still holds three rows, yet the export
        // follows the emptied list. The file from the first export is already there and must be
        // replaced whole, not appended to.
        w->_export();
        QCOMPARE(read_all(target + QStringLiteral(".csv")), QByteArray("Date,Time,Track,Artiste,Category,Played,Fade\r\n"));
    }

    void history_button_opens_a_window() {
        AppFixture f;
        DJApp &app = *f;
        app.btn_history->click();
        app.btn_history->click();
        // The windows are found as children of the app object, so this also requires that they are
        // parented to it.
        QCOMPARE(app.findChildren<HistoryWindow *>().size(), 2);
    }

    void export_cancelled_changes_nothing() {
        AppFixture f;
        DJApp &app = *f;
        app._history = {record("20:00:00", "One", 10.0, true)};
        const QStringList before = QDir(home_path(LOG_DIR)).entryList(QDir::Files);
        // No path was queued for the save dialog, which stands for the user cancelling it.
        app._open_history()->_export();
        QCOMPARE(f.dialogs->calls.size(), 1);  // only the dialog itself
        QCOMPARE(QDir(home_path(LOG_DIR)).entryList(QDir::Files), before);
        QCOMPARE(app._history.size(), size_t(1));
    }

    // A failed write shows the error box with the failure's text and leaves the old file.
    void export_failure_keeps_the_old_file_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only existing file") << "read-only";
        QTest::newRow("folder gone") << "gone";
        QTest::newRow("target is a folder") << "folder";
    }
    void export_failure_keeps_the_old_file() {
        QFETCH(QString, how);
        AppFixture f;
        DJApp &app = *f;
        app._history = {record("20:00:00", "One", 10.0, true)};
        // A folder anyone may write in, so that only the file's own mode refuses the write.
        QTemporaryDir open_dir(QDir::tempPath() + QStringLiteral("/hist-XXXXXX"));
        // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7777
        // is read, write and execute for everybody; it is not an octal mode.
        QVERIFY(QFile::setPermissions(open_dir.path(), QFileDevice::Permissions(0x7777)));
        QString target = open_dir.filePath(QStringLiteral("old.csv"));
        const QByteArray old = "old content\r\n";
        // The parent folder "missing" is not created, so the write has nowhere to put its file.
        if (how == QLatin1String("gone")) target = open_dir.filePath(QStringLiteral("missing/old.csv"));
        if (how == QLatin1String("folder")) QVERIFY(QDir().mkpath(target));
        if (how == QLatin1String("read-only")) {
            QVERIFY(write_file_bytes(target, old));
            // No write bit is left for anyone, while reading stays possible for the comparison at
            // the end.
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        }
        f.dialogs->saves.enqueue(target);
        HistoryWindow *w = app._open_history();
        {
            // A privileged process would pass over the mode bits and the read-only row would then
            // succeed in writing. The scope covers the export alone and has ended before the
            // checks below.
            UnprivilegedScope nobody;
            w->_export();
        }
        QCOMPARE(f.dialogs->calls.size(), 2);
        QCOMPARE(f.dialogs->calls[1].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("Error"));
        QVERIFY2(!f.dialogs->calls[1].text.isEmpty(), "the failure's text");
        if (how == QLatin1String("read-only")) QCOMPARE(read_all(target), old);
        // Hidden files are listed too, so a temporary file left by the failed write would be
        // caught. In the "folder" row the target is itself a directory and is not counted, hence
        // the empty list.
        QCOMPARE(QDir(open_dir.path()).entryList(QDir::Files | QDir::Hidden), how == QLatin1String("read-only")
                                                                                  ? QStringList{"old.csv"}
                                                                                  : QStringList{});
    }

    // A name whose bytes are not UTF-8 is written under exactly those bytes, and replaced
    // whole by the next write, with no temporary file left behind.
    void atomic_write_of_a_name_that_is_not_text() {
        ByteNamedDir d;
        DJ_NEED_BYTE_NAMES(d);
        // The byte E9 opens a multi-byte sequence in UTF-8 and a dot cannot continue it, so the
        // name is invalid as text. The escape ends at the dot because that is no hex digit; a
        // letter from a to f there would be swallowed into it.
        const QByteArray native = d.native("caf\xe9.csv");
        const QString path = path_from_native(native);
        // The return value is false on success, hence the negation; the second call meets the file
        // made by the first.
        QVERIFY(!write_file_atomically(path, "one"));
        QVERIFY(!write_file_atomically(path, "two"));
        QStringList names;
        std::error_code ec;
        // The listing stays with the native bytes instead of passing through QString names. With
        // the error code given, a folder that cannot be read ends the loop without throwing, and
        // the count below then fails.
        for (std::filesystem::directory_iterator it(d.native().toStdString(), ec), end; !ec && it != end;
             it.increment(ec))
            names << QString::fromStdString(it->path().filename().string());
        QCOMPARE(names.size(), 1);
        QFile f;
        const int fd = ::open(native.constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // Opening by descriptor avoids turning the name into text. AutoCloseHandle hands the
        // descriptor over to the QFile, so it must not be closed here as well.
        QVERIFY(f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(f.readAll(), QByteArray("two"));
    }
};

DJ_TEST_MAIN(TestHistory)
#include "test_history.moc"
