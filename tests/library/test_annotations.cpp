#include "support/test_env.h"

#include "support/app_support.h"

#include "core/theme.h"
#include "library/annotations.h"
#include "library/dances.h"
#include "ui/history_window.h"
#include "ui/input_grab.h"
#include "ui/notes_window.h"
#include "ui/themed_button.h"
#include "ui/track_list_model.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

using namespace dj;
using namespace dj::test;

namespace {

int row_of_entry(DJApp &app, int idx) { return app.tree_model->row_of(idx); }

QString dancer_cell(DJApp &app, int idx) { return app.tree_model->cell(row_of_entry(app, idx), TrackListModel::ColDancer); }

RowTag tag_of(DJApp &app, int idx) { return app.tree_model->tag_of_row(row_of_entry(app, idx)); }

// About 2 MB: `word` repeated, with a line break after every `line_words` words (0: one
// paragraph; an empty word: no space at all).
QString two_megabytes(const QString &word, int line_words = 0) {
    if (word.isEmpty()) return QString(2'000'000, QLatin1Char('x'));
    QString s;
    s.reserve(2'000'000 + word.size() + 1);
    for (int n = 1; s.size() < 2'000'000; ++n)
        s += word + (line_words > 0 && n % line_words == 0 ? QLatin1Char('\n') : QLatin1Char(' '));
    return s;
}

// Types text the way a keyboard layout delivers it: one key event per character with its
// text (QTest's own helpers know ASCII keys only).
void type_text(QWidget *w, const QString &text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

void select_row(DJApp &app, int idx) {
    app.tree->selectionModel()->select(app.tree_model->index(row_of_entry(app, idx), 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

class TestAnnotations : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void dance_lists() {
        QCOMPARE(LATIN_DANCES, QStringList({"Cha-Cha-Cha", "Samba", "Rumba", "Paso Doble", "Jive"}));
        QCOMPARE(STANDARD_DANCES, QStringList({"Valse Lente", "Tango", "Valse Viennoise", "Slow Fox", "Quick Step"}));
        QCOMPARE(DANCE_CATEGORIES_SELECTABLE, QStringList({"", "Cha-Cha-Cha", "Samba", "Rumba", "Paso Doble", "Jive",
                                                           "Valse Lente", "Tango", "Valse Viennoise", "Slow Fox",
                                                           "Quick Step", "Libre / Autre"}));
        QVERIFY(!is_latin(QStringLiteral("Libre / Autre")) && !is_standard(QStringLiteral("Libre / Autre")));
        QVERIFY(!is_latin(QString()) && !is_standard(QString()));
    }

    // Only the fields changed in the window are written: what the tag worker read while the
    // window was open, and values an older file stored in a form of its own, survive.
    void apply_note_edit_writes_changed_fields_only() {
        TrackEntry e;
        e.j = Json::parse(R"({"type":"file","path":"/m/a.mp3","name":"a","bpm":128,"notes":"n"})");
        const NoteFields before = note_fields_of(e);
        QCOMPARE(before, (NoteFields{"", "128", "n", ""}));

        // Untouched: the numeric tempo and the missing fields stay as they are.
        apply_note_edit(e, before, before);
        QCOMPARE(QString::fromStdString(e.j.dump()),
                 QStringLiteral(R"({"type":"file","path":"/m/a.mp3","name":"a","bpm":128,"notes":"n"})"));

        // The worker read a tempo meanwhile; the DJ changed only the category.
        e.j["bpm"] = "100";
        NoteFields after = before;
        after.category = QStringLiteral("Rumba");
        apply_note_edit(e, before, after);
        QCOMPARE(e.bpm(), QStringLiteral("100"));
        QCOMPARE(e.category(), QStringLiteral("Rumba"));

        // A tempo the DJ typed wins over the worker's.
        after.bpm = QStringLiteral("abc");
        apply_note_edit(e, before, after);
        QCOMPARE(e.bpm(), QStringLiteral("abc"));
    }

    void chooser_preset_rule() {
        QCOMPARE(chooser_preset(QString()), QStringLiteral("#242438"));
        QCOMPARE(chooser_preset(QStringLiteral("not a colour")), QStringLiteral("#242438"));
        QCOMPARE(chooser_preset(QStringLiteral("#A1B2C3")), QStringLiteral("#a1b2c3"));
    }

    // The notes, dancer and history windows open over the middle of the main window,
    // where the DJ is looking, not in a corner of the screen.
    void windows_open_over_the_main_window_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("notes") << "notes";
        QTest::newRow("dancer") << "dancer";
        QTest::newRow("history") << "history";
    }
    void windows_open_over_the_main_window() {
        QFETCH(QString, which);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.move(60, 30);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWidget *w = which == "notes" ? static_cast<QWidget *>(app._edit_notes(0))
                     : which == "dancer" ? static_cast<QWidget *>(app._set_dancer(0))
                                         : static_cast<QWidget *>(app._open_history());
        QVERIFY(w && w->isVisible());
        // Centred on it as far as the screen allows (the test screen is small).
        const QRect free = app.screen()->availableGeometry();
        QVERIFY(w->frameGeometry().contains(app.frameGeometry().center()) || !free.contains(app.frameGeometry().center()));
        QVERIFY2(free.contains(w->frameGeometry()) || w->frameGeometry().width() > free.width(), qPrintable(QString("%1 %2 %3 %4 in %5x%6").arg(w->frameGeometry().x()).arg(w->frameGeometry().y()).arg(w->frameGeometry().width()).arg(w->frameGeometry().height()).arg(free.width()).arg(free.height())));
        const QPoint off = w->frameGeometry().center() - app.frameGeometry().center();
        if (free.contains(app.frameGeometry()))
            QVERIFY2(off.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
        w->close();
    }

    void notes_window_layout() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("category", QStringLiteral("Tango"));
        QPointer<TrackNotesWindow> w = app._edit_notes(0);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("📝  Notes — t0"));
        QCOMPARE(w->size(), QSize(480, 400));
        QVERIFY(w->isWindow() && !w->isModal());
        QCOMPARE(w->cmb_category->count(), 12);
        for (int i = 0; i < 12; ++i) QCOMPARE(w->cmb_category->itemText(i), DANCE_CATEGORIES_SELECTABLE[i]);
        QCOMPARE(w->cmb_category->currentText(), QStringLiteral("Tango"));
        QVERIFY(!w->cmb_category->isEditable());
        QCOMPARE(w->btn_save->text(), QStringLiteral("💾  Save"));
        QCOMPARE(w->btn_cancel->text(), QStringLiteral("✕  Cancel"));
        QCOMPARE(w->btn_clear_color->text(), QStringLiteral("Effacer"));
        // A freshly listed file has no colour: the swatch shows BG3.
        QCOMPARE(w->swatch->filled(), C("BG3"));
        QCOMPARE(w->swatch->cursor().shape(), Qt::PointingHandCursor);
        w->close();
        // Folder rows and indexes outside the list open nothing.
        QVERIFY(!app._edit_notes(-1));
        QVERIFY(!app._edit_notes(1));
    }

    // The chooser opens on the stored colour, or #242438 without one, never on a colour picked
    // earlier in the window; cancelling it changes nothing; "Effacer" empties the colour.
    void colour_chooser_through_the_seam_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("preset");
        QTest::newRow("no colour") << QString() << QStringLiteral("#242438");
        QTest::newRow("a colour") << QStringLiteral("#123456") << QStringLiteral("#123456");
    }
    void colour_chooser_through_the_seam() {
        QFETCH(QString, stored);
        QFETCH(QString, preset);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("color", stored);
        TrackNotesWindow *w = app._edit_notes(0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QTest::mouseClick(w->swatch, Qt::LeftButton);  // cancelled: no colour queued
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("color"));
        QCOMPARE(f.dialogs->calls[0].text, preset);
        QCOMPARE(w->pending_color(), stored);

        f.dialogs->colors.enqueue(QColor(QStringLiteral("#ff8800")));
        QTest::mouseClick(w->swatch, Qt::LeftButton);
        QCOMPARE(w->pending_color(), QStringLiteral("#ff8800"));
        QCOMPARE(w->swatch->filled(), QStringLiteral("#ff8800"));
        QTest::mouseClick(w->swatch, Qt::RightButton);  // only the left button asks
        QTest::mouseClick(w->swatch, Qt::LeftButton);
        QCOMPARE(f.dialogs->calls.size(), 3);
        QCOMPARE(f.dialogs->calls[2].text, preset);
        QCOMPARE(w->pending_color(), QStringLiteral("#ff8800"));

        QTest::mouseClick(w->btn_clear_color, Qt::LeftButton);
        QCOMPARE(w->pending_color(), QString());
        QCOMPARE(w->swatch->filled(), C("BG3"));
        w->close();
    }

    // Typed text goes in as typed: non-ASCII letters, line breaks, a tempo that is not a number.
    void save_stores_what_was_typed() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        app._setlist_dirty = false;
        const Json other_before = app.playlist[0]->j;
        TrackNotesWindow *w = app._edit_notes(1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->cmb_category->setCurrentText(QStringLiteral("Samba"));
        QTest::keyClicks(w->e_bpm, QStringLiteral("abc"));
        f.dialogs->colors.enqueue(QColor(QStringLiteral("#22aa44")));
        QTest::mouseClick(w->swatch, Qt::LeftButton);
        w->txt_notes->setFocus();
        type_text(w->txt_notes, QStringLiteral("Entrée à 1:10, «vite»\nZoë, \"Jive\""));
        QPointer<TrackNotesWindow> alive(w);
        QTest::mouseClick(w->btn_save, Qt::LeftButton);
        QTRY_VERIFY(!alive);

        const TrackEntry &e = *app.playlist[1];
        QCOMPARE(e.category(), QStringLiteral("Samba"));
        QCOMPARE(e.bpm(), QStringLiteral("abc"));
        QCOMPARE(e.color(), QStringLiteral("#22aa44"));
        QCOMPARE(e.notes(), QStringLiteral("Entrée à 1:10, «vite»\nZoë, \"Jive\""));
        QCOMPARE(e.name(), QStringLiteral("t1"));  // other fields stay
        QCOMPARE(app.playlist[0]->j, other_before);
        QVERIFY(app._setlist_dirty);
        // The list was redrawn: the Latin style and mark, the tempo as typed.
        QCOMPARE(tag_of(app, 1), RowTag::Latin);
        QCOMPARE(app.tree_model->cell(row_of_entry(app, 1), TrackListModel::ColCat), QStringLiteral("L • Samba"));
        QCOMPARE(app.tree_model->cell(row_of_entry(app, 1), TrackListModel::ColBpm), QStringLiteral("abc"));
    }

    // Saving an untouched window still counts as a change of the setlist, and rewrites the
    // four fields with their old values (notes with a carriage return included).
    void save_without_change_sets_the_flag() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("notes", QStringLiteral("a\r\nb\u00a0c"));
        app.playlist[0]->set_text("category", QStringLiteral("Jive"));
        const Json before = app.playlist[0]->j;
        app._setlist_dirty = false;
        app._edit_notes(0)->_save();
        QCOMPARE(app.playlist[0]->j, before);
        QVERIFY(app._setlist_dirty);
    }

    void effacer_then_save_drops_the_colored_style() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("color", QStringLiteral("#123456"));
        app.playlist[0]->set_text("notes", QStringLiteral("n"));
        app._refresh_tree();
        QCOMPARE(tag_of(app, 0), RowTag::Colored);
        TrackNotesWindow *w = app._edit_notes(0);
        w->btn_clear_color->click();
        w->btn_save->click();
        QCOMPARE(app.playlist[0]->color(), QString());
        QCOMPARE(tag_of(app, 0), RowTag::Noted);
    }

    // Cancel, the frame's close button and Escape leave the entry, the list and the flag alone.
    void cancel_changes_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("close button of the frame") << "frame";
        QTest::newRow("Escape key") << "escape";
    }
    void cancel_changes_nothing() {
        QFETCH(QString, how);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("color", QStringLiteral("#123456"));
        const Json before = app.playlist[0]->j;
        app._setlist_dirty = false;
        QPointer<TrackNotesWindow> w = app._edit_notes(0);
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        w->cmb_category->setCurrentText(QStringLiteral("Rumba"));
        w->e_bpm->setText(QStringLiteral("99"));
        w->txt_notes->setPlainText(QStringLiteral("x"));
        w->btn_clear_color->click();
        if (how == QLatin1String("escape")) {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.data()));
            QTest::keyClick(w->txt_notes, Qt::Key_Escape);
        } else if (how == QLatin1String("frame")) {
            w->close();
        } else {
            w->btn_cancel->click();
        }
        QTRY_VERIFY(!w);
        QCOMPARE(app.playlist[0]->j, before);
        QVERIFY(!app._setlist_dirty);
        QCOMPARE(tag_of(app, 0), RowTag::Colored);
    }

    // The now-playing card follows an edit of the current track: category and the first 100
    // characters of the notes; the tempo label stays. Another row's edit leaves the card alone.
    // A text as labels, titles and tooltips show it: whole up to the limit, else cut with
    // "…", a character outside the BMP counted as one and never split.
    void shown_text_rule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        const QString clef = QStringLiteral("\U0001D11E");
        QTest::newRow("short") << QStringLiteral("Tango") << 300 << QStringLiteral("Tango");
        QTest::newRow("empty") << QString() << 300 << QString();
        QTest::newRow("at the limit") << QString(300, 'a') << 300 << QString(300, 'a');
        QTest::newRow("one more") << QString(301, 'a') << 300 << QString(300, 'a') + QStringLiteral("…");
        QTest::newRow("pairs count as one") << QString(3, 'a') + clef + clef << 5 << QString(3, 'a') + clef + clef;
        QTest::newRow("pair kept whole") << QString(3, 'a') + clef + clef + QStringLiteral("b") << 4
                                         << QString(3, 'a') + clef + QStringLiteral("…");
    }
    void shown_text_rule() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        QCOMPARE(shown_text(text, max), shown);
    }

    // The notes window over a track whose name is megabytes long: it opens with the name
    // cut in its heading and title; saving notes from it leaves the name whole. The
    // now-playing card shows it cut too.
    void a_huge_name_is_shown_cut_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("2 MB of words") << two_megabytes(QStringLiteral("Tango"));
        QTest::newRow("2 MB without a space") << two_megabytes(QString());
    }
    void a_huge_name_is_shown_cut() {
        QFETCH(QString, name);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("name", name);
        app._refresh_tree();
        QPointer<TrackNotesWindow> w = app._edit_notes(0);
        QVERIFY(w);
        const QString cut = name.left(SHOWN_TEXT_MAX) + QStringLiteral("…");
        QCOMPARE(w->windowTitle(), T("notes_title") + cut);
        QStringList headings;
        for (const QLabel *l : w->findChildren<QLabel *>())
            if (l->text().startsWith(QStringLiteral("📝  "))) headings << l->text();
        QCOMPARE(headings, QStringList({QStringLiteral("📝  ") + cut}));
        w->e_bpm->setText(QStringLiteral("112"));
        w->txt_notes->setPlainText(QStringLiteral("Entrée rapide"));
        w->txt_notes->document()->setModified(true);
        w->_save();
        QTRY_VERIFY(!w);
        const TrackEntry &e = *app.playlist[0];
        QCOMPARE(e.name(), name);
        QCOMPARE(e.bpm(), QStringLiteral("112"));
        QCOMPARE(e.notes(), QStringLiteral("Entrée rapide"));

        app.current_idx = 0;
        app._show_track_labels(e, e.name());
        QCOMPARE(app.lbl_track->text(), cut);
    }

    // Notes of megabytes: in lines, the text box edits them whole; a paragraph too long
    // for it is shown cut, read-only, with a line that says so, and the notes go back whole.
    void huge_notes_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("editable");
        QTest::newRow("2 MB in lines") << two_megabytes(QStringLiteral("Couple"), 12) << true;
        QTest::newRow("2 MB in one paragraph") << two_megabytes(QStringLiteral("Couple")) << false;
        QTest::newRow("2 MB without a space") << two_megabytes(QString()) << false;
        QTest::newRow("a paragraph at the limit") << QString(NOTES_PARAGRAPH_MAX, 'n') + QStringLiteral("\nfin") << true;
        QTest::newRow("one character more") << QString(NOTES_PARAGRAPH_MAX + 1, 'n') + QStringLiteral("\nfin") << false;
    }
    void huge_notes() {
        QFETCH(QString, notes);
        QFETCH(bool, editable);
        QCOMPARE(notes_editable(notes), editable);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.playlist[0]->set_text("notes", notes);
        QPointer<TrackNotesWindow> w = app._edit_notes(0);
        QVERIFY(w);
        QCOMPARE(w->txt_notes->isReadOnly(), !editable);
        QCOMPARE(w->lbl_notes_too_long != nullptr, !editable);
        if (editable) {
            QCOMPARE(w->txt_notes->toPlainText(), notes);
            w->txt_notes->moveCursor(QTextCursor::End);
            w->txt_notes->insertPlainText(QStringLiteral(" ✓"));
        } else {
            QCOMPARE(w->txt_notes->toPlainText(), shown_text(notes, NOTES_SHOWN_WHEN_TOO_LONG));
            QCOMPARE(w->lbl_notes_too_long->text(), T("notes_too_long").arg(notes.size()));
        }
        w->e_bpm->setText(QStringLiteral("120"));
        w->_save();
        QTRY_VERIFY(!w);
        QCOMPARE(app.playlist[0]->notes(), editable ? notes + QStringLiteral(" ✓") : notes);
        QCOMPARE(app.playlist[0]->bpm(), QStringLiteral("120"));
    }

    void now_playing_card_follows_the_current_track() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        app.current_idx = 0;
        app.lbl_cat_np->setText(QStringLiteral("old"));
        app.lbl_bpm_np->setText(QStringLiteral("♩ 90 BPM"));
        app.lbl_notes->setText(QStringLiteral("old notes"));

        TrackNotesWindow *other = app._edit_notes(1);
        other->cmb_category->setCurrentText(QStringLiteral("Tango"));
        other->_save();
        QCOMPARE(app.lbl_cat_np->text(), QStringLiteral("old"));
        QCOMPARE(app.lbl_notes->text(), QStringLiteral("old notes"));

        const QString notes = QString(200, QLatin1Char('a')) + QStringLiteral("é") + QString(49, QLatin1Char('b'));
        TrackNotesWindow *w = app._edit_notes(0);
        w->cmb_category->setCurrentText(QStringLiteral("Slow Fox"));
        w->e_bpm->setText(QStringLiteral("30"));
        w->txt_notes->setPlainText(notes);
        w->txt_notes->document()->setModified(true);
        w->_save();
        QCOMPARE(app.playlist[0]->notes(), notes);  // stored whole
        QCOMPARE(app.lbl_cat_np->text(), QStringLiteral("Slow Fox"));
        QCOMPARE(app.lbl_notes->text(), QString(100, QLatin1Char('a')));
        QCOMPARE(app.lbl_bpm_np->text(), QStringLiteral("♩ 90 BPM"));
    }

    // From 80 ms after opening until it closes, the main window takes no mouse or key input;
    // the notes window itself does.
    void notes_window_grabs_input() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QSignalSpy clicks(app.btn_prev, &QAbstractButton::clicked);
        QPointer<TrackNotesWindow> w = app._edit_notes(0);
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QTRY_VERIFY(w->grab->active());

        QTest::mouseClick(app.btn_prev, Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);
        select_row(app, 1);
        QTest::keyClick(app.tree, Qt::Key_Delete);
        QCOMPARE(int(app.playlist.size()), 2);
        QTest::keyClicks(w->e_bpm, QStringLiteral("120"));
        QCOMPARE(w->e_bpm->text(), QStringLiteral("120"));

        // Input as the platform delivers it, to the window first and then to its widgets:
        // the notes window takes it, the main window still does not.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        w->e_bpm->clear();
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, w->e_bpm->mapTo(w.data(), w->e_bpm->rect().center()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->e_bpm));
        QTest::keyClick(w->windowHandle(), Qt::Key_9, Qt::NoModifier);
        QTRY_COMPARE(w->e_bpm->text(), QStringLiteral("9"));
        QTest::mouseClick(app.windowHandle(), Qt::LeftButton, {}, app.btn_prev->mapTo(&app, app.btn_prev->rect().center()));
        QCoreApplication::processEvents();
        QCOMPARE(clicks.count(), 0);

        w->btn_cancel->click();
        QTRY_VERIFY(!w);
        QTest::mouseClick(app.btn_prev, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    // The dancer window: the stored name, selected, in a field that has the focus; Return and
    // the button save it trimmed; blanks only store the empty name. A changed name is an
    // edit of the setlist (the modified flag); the stored name confirmed again is none.
    void dancer_names_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("by_return");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dirty");
        QTest::newRow("blanks around, Return") << QStringLiteral("  Anna & Ben  ") << true << QStringLiteral("Anna & Ben") << true;
        QTest::newRow("non-ASCII, button") << QStringLiteral("Zoë / Jürgen") << false << QStringLiteral("Zoë / Jürgen") << true;
        QTest::newRow("blanks only") << QStringLiteral("   ") << true << QString() << true;
        QTest::newRow("the same name") << QStringLiteral(" Old") << true << QStringLiteral("Old") << false;
    }
    void dancer_names() {
        QFETCH(QString, typed);
        QFETCH(bool, by_return);
        QFETCH(QString, stored);
        QFETCH(bool, dirty);
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        const QString path = app.playlist[1]->path();
        app._dancers[path] = QStringLiteral("Old");
        app._setlist_dirty = false;
        app.show();
        QPointer<DancerWindow> w = app._set_dancer(1);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QCOMPARE(w->windowTitle(), QStringLiteral("🕺  Danseur / Groupe"));
        QCOMPARE(w->size(), QSize(380, 160));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->e_name->text(), QStringLiteral("Old"));
        QCOMPARE(w->e_name->selectedText(), QStringLiteral("Old"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->e_name));
        QCOMPARE(w->btn_ok->text(), QStringLiteral("✓  Valider"));

        type_text(w->e_name, typed);  // replaces the selected text
        if (by_return)
            QTest::keyClick(w->e_name, Qt::Key_Return);
        else
            QTest::mouseClick(w->btn_ok, Qt::LeftButton);
        QTRY_VERIFY(!w);
        QCOMPARE(app._get_dancer(path), stored);
        QCOMPARE(dancer_cell(app, 1), stored);
        QCOMPARE(dancer_cell(app, 0), QString());
        QCOMPARE(app._setlist_dirty, dirty);
    }

    void dancer_window_closed_by_its_frame_discards() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        QPointer<DancerWindow> w = app._set_dancer(0);
        w->e_name->setText(QStringLiteral("Typed"));
        w->close();
        QTRY_VERIFY(!w);
        QVERIFY(app._dancers.empty());
        QCOMPARE(app._get_dancer(app.playlist[0]->path()), QString());
        QVERIFY(!app._set_dancer(1));
        QVERIFY(!app._set_dancer(-1));
    }

    // The table is keyed by path: two rows of one file share the name, and it shows again
    // when the folder is listed afresh.
    void dancers_follow_the_path() {
        QTemporaryDir music;
        QVERIFY(write_tone(music.filePath(QStringLiteral("Jive.wav")), 1.0));
        AppFixture f;
        DJApp &app = *f;
        app._load_folder(music.path());
        QVERIFY(test::listing_done(app));
        QTRY_COMPARE(int(app.playlist.size()), 1);
        const int jive = 0;
        app._set_dancer(jive)->_save();  // empty name stored as the empty name
        QCOMPARE(app._dancers.count(app.playlist[0]->path()), size_t(1));
        DancerWindow *w = app._set_dancer(jive);
        w->e_name->setText(QStringLiteral("Couple 12"));
        w->_save();
        app.playlist.push_back(TrackEntry::make_file(app.playlist[0]->path(), QStringLiteral("Jive copy")));
        app._refresh_tree();
        QCOMPARE(dancer_cell(app, 1), QStringLiteral("Couple 12"));

        app._load_folder(dir.path());
        QVERIFY(test::listing_done(app));
        app._load_folder(music.path());
        QVERIFY(test::listing_done(app));
        QTRY_COMPARE(int(app.playlist.size()), 1);
        QCOMPARE(dancer_cell(app, 0), QStringLiteral("Couple 12"));
    }

    // The list's pop-up menu entries reach the two windows.
    void menu_hooks_open_the_windows() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path()));
        DJApp &app = *f;
        QVERIFY(app.on_edit_notes && app.on_set_dancer);
        app.on_edit_notes(1);
        app.on_set_dancer(0);
        QCOMPARE(app.findChildren<TrackNotesWindow *>().size(), 1);
        QCOMPARE(app.findChildren<DancerWindow *>().size(), 1);
        QCOMPARE(app.findChildren<TrackNotesWindow *>()[0]->windowTitle(), QStringLiteral("📝  Notes — t1"));
    }
};

DJ_TEST_MAIN(TestAnnotations)
#include "test_annotations.moc"
