/*
 * Qt Test cases that open the real DJApp window and check what its widgets say, how they are
 * coloured and where they sit at a range of window sizes. make_app writes the configuration before
 * it constructs the window, so a case picks its settings first and then measures. Layout cases
 * resize the window and poll with the QTRY macros, because the new geometry arrives through the
 * event loop. The helpers they poll return a description of what is wrong, or nothing when all is
 * well, so one expression serves as both condition and failure message. The shared_ window lives
 * across the rows of role_widgets and is dropped by init before another case runs.
 * opens_within_screen starts this same executable again, so that window_on_this_screen runs on a
 * screen of a chosen size.
 */
#include "support/test_env.h"

#include "support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/card_column.h"
#include "ui/file_drop.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using namespace dj;

namespace {

// Writes the configuration file the window reads: English, plus the given keys.
void write_config(const Json &extra) {
    Json cfg = Json::object();
    cfg["language"] = "en";
    // The extra keys are written after the language, so a "language" among them replaces "en";
    // toolbar_texts_whole relies on this for its French and German rows.
    for (const auto &[k, v] : extra.items()) cfg[k] = v;
    QFile f(config_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const std::string text = cfg.dump(2);
    // The byte count comes from the UTF-8 string, not from a character count. f is destroyed on
    // return, which flushes and closes the file before make_app constructs the window that reads
    // it.
    f.write(text.data(), qint64(text.size()));
}

// Builds and shows a window of its own for the caller, who owns it and closes it by letting the
// pointer go. The result is null when the window never gets exposed, so each caller checks it with
// QVERIFY before use.
std::unique_ptr<DJApp> make_app(const Json &extra = Json::object()) {
    write_config(extra);
    auto app = std::make_unique<DJApp>();
    // This replaces whatever size the window would open with, so the cases start from the same
    // 1300x820; growing_widens_only_track_panel counts its 200 and 180 extra pixels from here.
    app->resize(1300, 820);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    // Handles events still queued after exposure, such as pending layout requests, before the
    // caller takes its first measurement.
    QCoreApplication::processEvents();
    return app;
}

// Turns a row name of role_widgets into that widget of the given window. The table is built anew
// on each call because its pointers belong to one window. An unknown name gives null, which the
// caller reports together with the name.
QWidget *member(DJApp &a, const QString &name) {
    const std::map<QString, QWidget *> m = {
        {"lbl_ev_name", a.lbl_ev_name},     {"lbl_event_timer", a.lbl_event_timer},
        {"lbl_sleep", a.lbl_sleep},         {"lbl_status", a.lbl_status},
        {"lbl_watchdog", a.lbl_watchdog},   {"lbl_sl_name", a.lbl_sl_name},
        {"lbl_ab", a.lbl_ab},               {"btn_ab_toggle", a.btn_ab_toggle},
        {"lbl_folder", a.lbl_folder},       {"lbl_count", a.lbl_count},
        {"lbl_total_dur", a.lbl_total_dur}, {"lbl_track", a.lbl_track},
        {"lbl_artist_np", a.lbl_artist_np}, {"lbl_cat_np", a.lbl_cat_np},
        {"lbl_bpm_np", a.lbl_bpm_np},       {"lbl_time", a.lbl_time},
        {"lbl_fade_info", a.lbl_fade_info}, {"lbl_notes", a.lbl_notes},
        {"lbl_dur", a.lbl_dur},             {"lbl_fd_val", a.lbl_fd_val},
        {"lbl_vol", a.lbl_vol},             {"lbl_vu_db", a.lbl_vu_db},
        {"btn_play", a.btn_play},           {"btn_pause", a.btn_pause},
        {"btn_stop", a.btn_stop},           {"btn_load", a.btn_load},
        {"btn_fade_now", a.btn_fade_now},   {"btn_prev", a.btn_prev},
        {"btn_next", a.btn_next},           {"cue1", a._cue_btns.at(0).caption},
        {"cue4", a._cue_btns.at(3).caption}, {"cue4_go", a._cue_btns.at(3).go},
    };
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

// Labels and buttons keep their text in unrelated classes, hence the two casts. Another kind of
// widget, or null, gives an empty string, which view_problem may then use as the name in its
// message.
QString text_of(QWidget *w) {
    if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
    return {};
}

// The colour the widget's text is drawn in, as its style resolved it.
QString fg_of(QWidget *w) {
    // A style sheet reaches the palette when the widget is polished, which can otherwise wait
    // until it is first shown. Reading the palette earlier could give the unstyled colour.
    w->ensurePolished();
    // Buttons and labels keep their text colour under different palette roles, so asking a button
    // for WindowText would compare the wrong entry.
    const auto role = qobject_cast<QAbstractButton *>(w) ? QPalette::ButtonText : QPalette::WindowText;
    return w->palette().color(role).name();
}

// The colour actually painted in the widget's top-left corner, outside any text.
QString bg_of(QWidget *w) { return w->grab().toImage().pixelColor(0, 0).name(); }

// Brings an expected colour to the "#rrggbb" form that QColor::name() gives, so plain string
// comparison works. "#fff" has four characters and becomes "#ffffff", a longer hex value passes
// through unchanged, and other input is looked up as a theme role through C().
QString role_or_hex(const QString &c) {
    if (c.startsWith('#')) return c.size() == 4 ? QColor(c).name() : c;
    return C(c);
}

// Writes size first, then position: QRect(10, 4, 420, 285) becomes "420x285+10+4".
QString rect_text(const QRect &r) {
    return QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Why `w` is not wholly in view: outside its window, cut off by one of its parents, or
// covered by another widget. Empty when it is.
QString view_problem(QWidget *w) {
    QWidget *win = w->window();
    const QString name = w->objectName().isEmpty() ? text_of(w) : w->objectName();
    // An empty size is ruled out here because the probe points further down are counted back from
    // the width and height and would turn negative.
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return name + " not shown";
    const QRect in_win(w->mapTo(win, QPoint(0, 0)), w->size());
    if (!win->rect().contains(in_win))
        return QString("%1 at %2, outside the %3x%4 window").arg(name, rect_text(in_win)).arg(win->width()).arg(win->height());
    // A widget can lie inside the window's rectangle and still be clipped by a parent, for
    // instance by the viewport of a scroll area, so each parent below the window is checked in its
    // own coordinates.
    for (QWidget *p = w->parentWidget(); p && p != win; p = p->parentWidget()) {
        const QRect in_p(w->mapTo(p, QPoint(0, 0)), w->size());
        if (!p->rect().contains(in_p))
            return QString("%1 cut off by %2 (%3 in %4x%5)")
                .arg(name, p->objectName().isEmpty() ? QString(p->metaObject()->className()) : p->objectName(),
                     rect_text(in_p))
                .arg(p->width())
                .arg(p->height());
    }
    // Probes near the four corners and at the centre. For a widget of 100x30 they are (2,2),
    // (97,2), (2,27), (97,27) and (50,15).
    const QPoint probes[] = {{2, 2}, {w->width() - 3, 2}, {2, w->height() - 3}, {w->width() - 3, w->height() - 3},
                             {w->width() / 2, w->height() / 2}};
    for (const QPoint &pt : probes) {
        // childAt gives the topmost visible child at that point. The widget itself or one of its
        // own children counts as uncovered; a null result fails the test below and is reported as
        // "nothing".
        QWidget *hit = win->childAt(w->mapTo(win, pt));
        if (hit != w && !w->isAncestorOf(hit))
            return QString("%1 covered at (%2,%3) by %4").arg(name).arg(pt.x()).arg(pt.y()).arg(hit ? hit->metaObject()->className() : "nothing");
    }
    return {};
}

// The height a widget asks for at its present width.
int natural_height(QWidget *w) {
    // Wrapped text needs more lines in a narrow widget, so the height is asked for the present
    // width where the widget supports that; a plain size hint could assume another width. The
    // minimum height acts as a floor, also when the hint is negative.
    const int h = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
    return std::max(h, w->minimumHeight());
}

// The seven buttons of the Controls card.
QList<QWidget *> controls_of(DJApp &a) {
    // controls_problems casts each entry to ThemedButton with static_cast, so whatever is added
    // here has to be of that type.
    return {a.btn_play, a.btn_pause, a.btn_stop, a.btn_load, a.btn_fade_now, a.btn_prev, a.btn_next};
}

// What keeps the Controls card and the footer from being wholly in view; in the window's
// picture, each button must show its own colour at both ends, the footer its BG2.
QStringList controls_problems(DJApp &a) {
    QStringList out;
    // A single picture of the whole window shows what ends up on top, which a grab of each button
    // alone would not. Widget coordinates are used directly as pixel coordinates, which holds at a
    // device pixel ratio of 1.
    const QImage shot = a.grab().toImage();
    for (QWidget *w : controls_of(a)) {
        const QString p = view_problem(w);
        if (!p.isEmpty()) {
            out << p;
            // The colour is sampled just for buttons that are in view; a point outside the picture
            // has no meaningful pixel to compare.
            continue;
        }
        // The trip through QColor gives the button's colour the same spelling as the sampled
        // pixel's name().
        const QString bg = QColor(static_cast<ThemedButton *>(w)->base_color()).name();
        // Samples at mid-height, three pixels in from either end: x = 3 and x = 96 for a button
        // 100 wide. A button overdrawn on one side only still fails at that end.
        for (const QPoint &at : {QPoint(3, w->height() / 2), QPoint(w->width() - 4, w->height() / 2)}) {
            const QString seen = shot.pixelColor(w->mapTo(&a, at)).name();
            if (seen != bg) out << QString("%1 shows %2, not %3").arg(text_of(w), seen, bg);
        }
    }
    QWidget *footer = a.findChild<QWidget *>("footer");
    // The remaining checks all use the footer, so the list collected so far is returned with this
    // entry added.
    if (!footer) return out << "no footer";
    if (QString p = view_problem(footer); !p.isEmpty()) out << p;
    if (QString p = view_problem(a.lbl_credit); !p.isEmpty()) out << p;
    // The point (0, height) is the first row below the footer, so it has to equal the window's
    // height: in a window 680 high, a footer 24 high must start at y = 656.
    if (footer->mapTo(&a, QPoint(0, footer->height())).y() != a.height()) out << "footer not at the window's foot";
    if (shot.pixelColor(footer->mapTo(&a, QPoint(2, 2))).name() != C("BG2")) out << "footer not painted";
    return out;
}

// The now-playing card as it looks with a track in hand and a long title.
void fill_now_playing(DJApp &a) {
    // Only label texts are set here; no track is loaded and nothing plays. The change in height
    // that the layout cases then see comes from these texts alone.
    a.lbl_track->setText("Cha Cha Flow — Extended Competition Version with a Long Title");
    a.lbl_artist_np->setText("Ballroom Orchestra");
    a.lbl_cat_np->setText("Cha-Cha-Cha");
    a.lbl_bpm_np->setText("♩ 124 BPM");
    a.lbl_fade_info->setText("⏱  Fade-out in 01:12");
    a.lbl_notes->setText("📝 Start after the announcer; second heat only.");
}

// What a 1366×768 laptop screen leaves the window once a 40-px taskbar and a 30-px title
// bar are taken off (checked against initial_window_size in opening_size).
const QSize LAPTOP_WINDOW(1300, 697);

// Counts the layout requests some widgets receive.
class LayoutRequests : public QObject {
public:
    // One counter for all the widgets the filter is installed on; column_settles puts it on two
    // and judges the sum.
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        // Returning false passes the event on to the widget. Returning true would swallow the
        // request, the layout would not run, and the count would say nothing about real behaviour.
        return false;
    }
};

}  // namespace

// Qt Test runs the private slots as cases and feeds each one the rows of the slot with the same
// name plus _data. initTestCase, init and cleanupTestCase are called by the framework around them,
// init once before each row.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    // Runs once, ahead of every case, so the scripted dialogs are in place before the first window
    // is built.
    void initTestCase() { test::install_scripted_dialogs(); }
    void init() {
        // Only the rows of role_widgets share a window; never two windows at once.
        if (qstrcmp(QTest::currentTestFunction(), "role_widgets") != 0) shared_.reset();
        // Expected colours are looked up through C() while a case runs, so each row starts from
        // the same theme whatever an earlier case chose; screenshots, for one, opens windows with
        // "light".
        apply_theme("dark_purple");
    }
    // The next case's init normally releases the window. This covers a run in which role_widgets
    // comes last, for instance when it is the only case named on the command line.
    void cleanupTestCase() { shared_.reset(); }

    void role_widgets_data();
    void role_widgets();
    void fade_toggles_data();
    void fade_toggles();
    void starting_values_data();
    void starting_values();
    void fade_length_label_follows_slider();
    void category_filter();
    void tree_columns();
    void growing_widens_only_track_panel();
    void search_clear_and_hover_colours();
    void dropped_files();
    void accessible_names();
    void controls_in_view_data();
    void controls_in_view();
    void column_gives_room_in_order_data();
    void column_gives_room_in_order();
    void filled_line_takes_its_room_back();
    void column_settles();
    void wheel_over_controls_while_cards_scroll();
    void fit_column_rule_data();
    void fit_column_rule();
    void toolbar_texts_whole_data();
    void toolbar_texts_whole();
    void opening_size_data();
    void opening_size();
    void opens_within_screen_data();
    void opens_within_screen();
    void window_on_this_screen();
    void screenshots();
    void panel_holds_still_data();
    void panel_holds_still();

private:
    // Null except while the rows of role_widgets run. Other cases keep their window in a local
    // variable.
    std::unique_ptr<DJApp> shared_;
};

void TestLayout::role_widgets_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("fg");
    QTest::addColumn<QString>("bg");  // empty: set later by the playback state, not checked

    // Colours stay role names or hex strings in the table, because Qt Test calls a _data function
    // before init() applies the theme. role_widgets resolves them with role_or_hex when the row
    // runs.
    auto row = [](const char *name, const QString &text, const char *fam, int pt, bool bold, const char *fg,
                  const char *bg) { QTest::newRow(name) << name << text << fam << pt << bold << fg << bg; };
    // The texts are those of a freshly opened English window with no track, folder or setlist
    // loaded. An empty text is an expectation too: that label must start out blank.
    row("lbl_ev_name", "Compétition de danse", "Helvetica", 9, false, "ACCENT2", "BG2");
    row("lbl_event_timer", "⏱  --:--", "Courier", 24, true, "TEXT3", "BG2");
    row("lbl_sleep", "", "Helvetica", 8, false, "ORANGE", "BG2");
    row("lbl_status", "● READY", "Helvetica", 11, false, "TEXT3", "BG2");
    row("lbl_watchdog", "🔒", "Helvetica", 8, false, "GREEN", "BG2");
    row("lbl_sl_name", "(new setlist)", "Helvetica", 9, false, "ACCENT2", "BG3");
    row("lbl_ab", "A-B: —", "Helvetica", 8, false, "TEXT3", "BG3");
    row("btn_ab_toggle", "🔁  A-B Loop", "Helvetica", 8, false, "TEXT3", "BG4");
    row("lbl_folder", "  No folder loaded", "Helvetica", 8, false, "TEXT3", "BG2");
    row("lbl_count", "0 track(s)", "Helvetica", 8, false, "TEXT3", "BG2");
    row("lbl_total_dur", "Total duration: --:--", "Helvetica", 8, false, "TEXT3", "BG2");
    row("lbl_track", "—", "Helvetica", 12, true, "TEXT", "BG2");
    row("lbl_artist_np", "", "Helvetica", 9, false, "TEXT2", "BG2");
    row("lbl_cat_np", "", "Helvetica", 9, false, "ACCENT2", "BG2");
    row("lbl_bpm_np", "", "Helvetica", 9, false, "TEXT3", "BG2");
    row("lbl_time", "00:00  /  --:--", "Courier", 17, true, "ACCENT2", "BG2");
    row("lbl_fade_info", "", "Helvetica", 9, false, "ORANGE", "BG2");
    row("lbl_notes", "", "Helvetica", 8, false, "TEXT3", "BG2");
    row("lbl_dur", "Fade-out at 01:30", "Helvetica", 10, true, "ACCENT2", "BG2");
    row("lbl_fd_val", "3.0 s", "Helvetica", 9, false, "TEXT", "BG2");
    row("lbl_vol", "85 %", "Helvetica", 11, false, "TEXT", "BG2");
    row("lbl_vu_db", "–∞", "Helvetica", 8, false, "TEXT3", "BG2");
    row("cue1", "Cue 1", "Helvetica", 8, false, "TEXT3", "BG2");
    row("cue4", "Cue 4", "Helvetica", 8, false, "TEXT3", "BG2");
    row("cue4_go", "GO", "Helvetica", 8, false, "#fff", "ACCENT");
    row("btn_play", "▶ PLAY", "Helvetica", 12, true, "#fff", "GREEN");
    row("btn_pause", "⏸", "Helvetica", 12, true, "#fff", "ORANGE");
    row("btn_stop", "⏹", "Helvetica", 12, true, "#fff", "RED");
    row("btn_load", "⬆", "Helvetica", 12, true, "TEXT2", "BG4");
    row("btn_fade_now", "🌅  FADE OUT NOW", "Helvetica", 12, true, "#fff", "");
    row("btn_prev", "⏮  Previous", "Helvetica", 11, false, "TEXT2", "BG4");
    row("btn_next", "Next  ⏭", "Helvetica", 11, false, "TEXT2", "BG4");
}

void TestLayout::role_widgets() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(QString, fg);
    QFETCH(QString, bg);

    std::unique_ptr<DJApp> &app = shared_;  // one window serves every row
    // Whichever row comes first builds the window, so a row can also be run on its own. If
    // exposure fails, shared_ stays null and the next row tries again.
    if (!app) app = make_app();
    QVERIFY(app);
    QWidget *w = member(*app, name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(text_of(w), text);
    // family() gives the family that was requested, not the one the system substituted, so this
    // check does not depend on which fonts are installed.
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pointSize(), points);
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(fg_of(w), role_or_hex(fg));
    // The background is read from painted pixels, whereas the text colour above comes from the
    // palette, because sampling drawn letters would catch blended edge pixels.
    if (!bg.isEmpty()) QCOMPARE(bg_of(w), role_or_hex(bg));
}

void TestLayout::fade_toggles_data() {
    QTest::addColumn<double>("fade_in");
    QTest::addColumn<bool>("out_enabled");
    QTest::addColumn<QString>("in_text");
    QTest::addColumn<QString>("in_fg");
    QTest::addColumn<QString>("in_bg");
    QTest::addColumn<QString>("out_text");
    QTest::addColumn<QString>("out_fg");
    QTest::addColumn<QString>("out_bg");

    QTest::newRow("2s, on") << 2.0 << true << "Fade-In: 2s" << "#000" << "GREEN" << "Fade-Out: ON" << "#fff"
                            << "ACCENT";
    // A fade-in of 0.0 reads as OFF, not as "0s". Both toggles fall back to BG4 when off, but
    // their texts differ in colour: TEXT3 for the fade-in, RED for the fade-out.
    QTest::newRow("off, off") << 0.0 << false << "Fade-In: OFF" << "TEXT3" << "BG4" << "Fade-Out: OFF" << "RED"
                              << "BG4";
    // The label rounds to whole seconds: 3.6 shows as "4s", where cutting off the fraction would
    // show "3s".
    QTest::newRow("rounded") << 3.6 << true << "Fade-In: 4s" << "#000" << "GREEN" << "Fade-Out: ON" << "#fff"
                             << "ACCENT";
}

void TestLayout::fade_toggles() {
    QFETCH(double, fade_in);
    QFETCH(bool, out_enabled);
    QFETCH(QString, in_text);
    QFETCH(QString, in_fg);
    QFETCH(QString, in_bg);
    QFETCH(QString, out_text);
    QFETCH(QString, out_fg);
    QFETCH(QString, out_bg);

    Json extra;
    extra["fade_in_duration"] = fade_in;
    extra["fade_out_enabled"] = out_enabled;
    // Each row needs its own window, since the two settings are taken from the configuration that
    // make_app writes before construction.
    auto app = make_app(extra);
    QVERIFY(app);
    QCOMPARE(app->btn_fade_in->text(), in_text);
    // The colour is checked in two ways: base_color() is what the button holds, bg_of() is the
    // pixel it really paints. A style that overrides the button's colour would pass the first and
    // fail the second.
    QCOMPARE(app->btn_fade_in->base_color(), role_or_hex(in_bg));
    QCOMPARE(fg_of(app->btn_fade_in), role_or_hex(in_fg));
    QCOMPARE(bg_of(app->btn_fade_in), role_or_hex(in_bg));
    QCOMPARE(app->btn_fade_out_tog->text(), out_text);
    QCOMPARE(app->btn_fade_out_tog->base_color(), role_or_hex(out_bg));
    QCOMPARE(fg_of(app->btn_fade_out_tog), role_or_hex(out_fg));
    QCOMPARE(bg_of(app->btn_fade_out_tog), role_or_hex(out_bg));
}

void TestLayout::starting_values_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("dur_text");
    QTest::addColumn<QString>("fd_text");
    QTest::addColumn<double>("fade_len");
    QTest::addColumn<QString>("vol_text");
    QTest::addColumn<double>("vol");

    // An empty key adds nothing to the configuration, so this row states the defaults that the
    // other rows change one at a time.
    QTest::newRow("defaults") << "" << 0.0 << "Fade-out at 01:30" << "3.0 s" << 3.0 << "85 %" << 0.85;
    // 105 seconds is one minute and 45 seconds, hence 01:45; the fade length and the volume must
    // stay at their defaults.
    QTest::newRow("fade_target 105") << "fade_target" << 105.0 << "Fade-out at 01:45" << "3.0 s" << 3.0 << "85 %"
                                     << 0.85;
    QTest::newRow("fade_duration 5") << "fade_duration" << 5.0 << "Fade-out at 01:30" << "5.0 s" << 5.0 << "85 %"
                                     << 0.85;
    // The slider moves in steps of 0.5 s, so 4.2 falls between two of them. Both the label and the
    // value must keep 4.2 and not snap to 4.0.
    QTest::newRow("fade_duration off-step") << "fade_duration" << 4.2 << "Fade-out at 01:30" << "4.2 s" << 4.2
                                            << "85 %" << 0.85;
    QTest::newRow("volume 0.9") << "volume" << 0.9 << "Fade-out at 01:30" << "3.0 s" << 3.0 << "90 %" << 0.9;
    // 0.855 is 85.5 percent, which the label rounds to 86 % while the stored value stays 0.855.
    QTest::newRow("volume exact") << "volume" << 0.855 << "Fade-out at 01:30" << "3.0 s" << 3.0 << "86 %" << 0.855;
}

void TestLayout::starting_values() {
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, dur_text);
    QFETCH(QString, fd_text);
    QFETCH(double, fade_len);
    QFETCH(QString, vol_text);
    QFETCH(double, vol);

    Json extra = Json::object();
    // One key at most is set per row; value is ignored when the key is empty.
    if (!key.isEmpty()) extra[key.toStdString()] = value;
    auto app = make_app(extra);
    QVERIFY(app);
    QCOMPARE(app->lbl_dur->text(), dur_text);
    QCOMPARE(app->lbl_fd_val->text(), fd_text);
    QCOMPARE(app->fade_dur_value(), fade_len);
    QCOMPARE(app->lbl_vol->text(), vol_text);
    QCOMPARE(app->vol_value(), vol);
    // The manual boxes never start from the fade point.
    QCOMPARE(app->e_min->value(), 0);
    // Whatever fade_target says, both boxes open at 0. Even in the row with 105 seconds they must
    // not show 1 and 45.
    QCOMPARE(app->e_sec->value(), 0);
    QCOMPARE(app->e_min->maximum(), 59);
    QCOMPARE(app->e_sec->maximum(), 59);
}

void TestLayout::fade_length_label_follows_slider() {
    auto app = make_app();
    QVERIFY(app);
    // The slider starts from the default of 3.0 s, so one step up has to read 3.5 s. The End and
    // Home keys then show the limits of the range, 15.0 s and 1.0 s.
    QSlider *s = app->fade_dur_var;
    s->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // what its arrow key does
    QCOMPARE(app->lbl_fd_val->text(), QString("3.5 s"));
    QCOMPARE(app->fade_dur_value(), 3.5);
    QTest::keyClick(s, Qt::Key_End);
    QCOMPARE(app->lbl_fd_val->text(), QString("15.0 s"));
    QTest::keyClick(s, Qt::Key_Home);
    QCOMPARE(app->lbl_fd_val->text(), QString("1.0 s"));
    QCOMPARE(app->fade_dur_value(), 1.0);

    // The volume keeps an exact value the program puts in; the slider shows the nearest step.
    app->set_vol_value(0.333);
    QCOMPARE(app->vol_value(), 0.333);
    QCOMPARE(app->vol_var->value(), 33);
    // A volume above the range is clamped: 7.0 becomes 1.0.
    app->set_vol_value(7.0);
    QCOMPARE(app->vol_value(), 1.0);
}

void TestLayout::category_filter() {
    auto app = make_app();
    QVERIFY(app);
    QComboBox *f = app->_cat_filter;
    QStringList entries;
    // The entries are collected in display order, so a category that is moved, renamed or added
    // fails the comparison as surely as one that is missing.
    for (int i = 0; i < f->count(); ++i) entries << f->itemText(i);
    const QStringList expected = {"(toutes/all)", "Cha-Cha-Cha",     "Samba",    "Rumba",      "Paso Doble",
                                  "Jive",         "Valse Lente",     "Tango",    "Valse Viennoise", "Slow Fox",
                                  "Quick Step",   "Libre / Autre"};
    QCOMPARE(entries, expected);
    // Index -1 means that nothing is selected, not even the first entry "(toutes/all)", and the
    // box therefore shows an empty text.
    QCOMPARE(f->currentIndex(), -1);
    QCOMPARE(f->currentText(), QString());
    QVERIFY(!f->isEditable());
}

void TestLayout::tree_columns() {
    auto app = make_app();
    QVERIFY(app);
    const QStringList headings = {"#", "", "Titre", "Cat.", "BPM", "Durée", "🕺 Danseur"};
    // The 210 at index 2 is not compared here, since that column stretches;
    // growing_widens_only_track_panel uses the same number as its lower limit.
    const int widths[] = {34, 26, 210, 90, 46, 58, 120};
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment aligns[] = {Qt::AlignCenter, Qt::AlignCenter, left, Qt::AlignCenter,
                                    Qt::AlignCenter, Qt::AlignCenter, left};

    QTreeView *t = app->tree;
    QVERIFY(!t->rootIsDecorated());
    QVERIFY(t->uniformRowHeights());
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);

    // Compares all seven columns with the tables above and is run once for the built window and
    // once after the model changes. A failing QCOMPARE marks the case as failed but leaves just
    // this lambda.
    auto check = [&](const char *when) {
        QHeaderView *h = t->header();
        QCOMPARE(h->count(), 7);
        for (int i = 0; i < 7; ++i) {
            const QString at = QString("%1, column %2").arg(when).arg(i);
            QCOMPARE(t->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), headings[i]);
            QCOMPARE(t->model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                     aligns[i]);
            QCOMPARE(h->sectionResizeMode(i), i == 2 ? QHeaderView::Stretch : QHeaderView::Fixed);
            if (i != 2) QVERIFY2(h->sectionSize(i) == widths[i], qPrintable(at));
        }
        // Were the last section stretched as well, it would compete with column 2 for the spare
        // width and lose its fixed 120 px.
        QVERIFY(!h->stretchLastSection());
    };
    check("built");

    // Another model (the playlist's) takes over; re-applying restores the columns, twice in a row.
    auto *other = new QStandardItemModel(0, 7, t);
    // The new model gets the headings but no alignments. The second check therefore passes only if
    // _apply_tree_columns sets the header alignment on the model, besides the widths and resize
    // modes on the view.
    for (int i = 0; i < 7; ++i) other->setHorizontalHeaderItem(i, new QStandardItem(headings[i]));
    t->setModel(other);
    app->_apply_tree_columns();
    app->_apply_tree_columns();
    check("new model");
}

void TestLayout::growing_widens_only_track_panel() {
    auto app = make_app();
    QVERIFY(app);
    QWidget *panel = app->tree->window()->findChild<QWidget *>("track_panel");
    QVERIFY(panel);
    QHeaderView *h = app->tree->header();
    // Reads the section widths afresh on each call, so the lists taken before and after the resize
    // can be compared column by column.
    auto sizes = [&] {
        QList<int> s;
        for (int i = 0; i < 7; ++i) s << h->sectionSize(i);
        return s;
    };
    QCOMPARE(app->right_panel->width(), 430);
    // These are the reference sizes at 1300x820. Later checks are written as differences from
    // them, so they do not depend on the exact heights that the fonts produce.
    const int panel_w = panel->width(), right_h = app->right_panel->height(), tree_h = app->tree->height();
    const int header_h = app->lbl_status->parentWidget()->height();
    const QList<int> before = sizes();
    QVERIFY(before[2] >= 210);  // the name column takes the spare width from the start

    app->resize(1500, 820);
    // The window went from 1300 to 1500, and all 200 px must reach the track panel. Polling is
    // needed because the resize is laid out through events; once the panel has its width, the
    // plain comparisons can follow.
    QTRY_COMPARE(panel->width(), panel_w + 200);
    QCOMPARE(app->right_panel->width(), 430);
    QList<int> after = sizes();
    // Inside the tree the same 200 px must end up in the stretching name column, while the six
    // others keep their widths.
    QCOMPARE(after[2], before[2] + 200);
    for (int i : {0, 1, 3, 4, 5, 6}) QCOMPARE(after[i], before[i]);

    app->resize(1500, 1000);
    // Growing from 820 to 1000 adds 180 px, which the tree and the right panel must both take in
    // full, leaving nothing for the header.
    QTRY_COMPARE(app->tree->height(), tree_h + 180);
    QCOMPARE(app->right_panel->height(), right_h + 180);
    QCOMPARE(app->lbl_status->parentWidget()->height(), header_h);
    QCOMPARE(panel->width(), panel_w + 200);

    // The smallest window still shows the whole control column's width.
    QCOMPARE(app->minimumSize(), QSize(1020, 680));
}

void TestLayout::search_clear_and_hover_colours() {
    auto app = make_app();
    QVERIFY(app);
    QTest::keyClicks(app->_search_var, "samba");
    QCOMPARE(app->_search_var->text(), QString("samba"));
    QTest::mouseClick(app->btn_search_clear, Qt::LeftButton);
    QCOMPARE(app->_search_var->text(), QString());

    QCOMPARE(int(app->btn_preset.size()), 6);
    const QStringList texts = {"1:20", "1:30", "1:40", "1:45", "2:00", "2:30"};
    // The seconds that match the texts entry by entry, such as 1:45 for 105. Checking both catches
    // a button whose caption and action disagree.
    const int secs[] = {80, 90, 100, 105, 120, 150};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(app->btn_preset[i].btn->text(), texts[i]);
        QCOMPARE(app->btn_preset[i].seconds, secs[i]);
    }
    PlainButton *p = app->btn_preset[5].btn;
    QCOMPARE(bg_of(p), C("BG4"));
    // The enter event is made by hand and sent straight to the button, so the outcome does not
    // hang on where the real pointer is. The dance buttons below receive the same event object.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), p->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(p, &enter);
    QCOMPARE(bg_of(p), C("ACCENT"));
    QCOMPARE(fg_of(p), QString("#ffffff"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(p, &leave);
    QCOMPARE(bg_of(p), C("BG4"));
    QCOMPARE(fg_of(p), C("TEXT2"));

    // The dance buttons keep their fixed colours under the pointer.
    for (PlainButton *b : {app->btn_latin, app->btn_standard}) {
        // The resting colour is read from the button itself, so the loop tests only that hovering
        // changes nothing; the exact colours are checked after it.
        const QString rest = bg_of(b);
        QCoreApplication::sendEvent(b, &enter);
        QCOMPARE(bg_of(b), rest);
        QCoreApplication::sendEvent(b, &leave);
    }
    QCOMPARE(bg_of(app->btn_latin), QString("#2d1215"));
    QCOMPARE(fg_of(app->btn_latin), QString("#f87171"));
    QCOMPARE(bg_of(app->btn_standard), QString("#0f1e2d"));
    QCOMPARE(fg_of(app->btn_standard), QString("#60a5fa"));
}

void TestLayout::dropped_files() {
    QMimeData mime;
    // Each URL stands for one rule: extensions match in any letter case, other file types and
    // remote addresses are left out, only the last extension counts, so "mix.mp3.bak" is refused,
    // and spaces and accents in a name are kept. The accepted files keep their order.
    mime.setUrls({QUrl::fromLocalFile("/music/Valse.WAV"), QUrl::fromLocalFile("/music/notes.txt"),
                  QUrl("https://example.org/remote.mp3"), QUrl::fromLocalFile("/music/Jive.Mp3"),
                  QUrl::fromLocalFile("/music/mix.mp3.bak"), QUrl::fromLocalFile("/music/é t.flac")});
    const QStringList expected = {"/music/Valse.WAV", "/music/Jive.Mp3", "/music/é t.flac"};
    QCOMPARE(dropped_audio_files(&mime), expected);
    // A file manager sends the stray bytes of a name percent-encoded; they stay the name's.
    QMimeData raw;
    // In this list %E9 is a lone byte that is not valid UTF-8, while %C3%A9 is a proper é. Both
    // occur in one name, so decoding it all as UTF-8 would lose the stray bytes. The second entry
    // has such a byte in its folder but is a text file and must be dropped.
    raw.setData("text/uri-list", "file:///music/caf%E9%20%C3%A9t%E9.wav\r\nfile:///music/d%E9mo/notes.txt\r\n");
    const QStringList from_raw = dropped_audio_files(&raw);
    QCOMPARE(from_raw.size(), 1);
    // Converting back has to give the very bytes the file manager sent, otherwise the file could
    // not be opened under that name.
    QCOMPARE(path_to_native(from_raw[0]), QByteArray("/music/caf\xe9 \xc3\xa9t\xe9.wav"));
    QMimeData text_only;
    // Plain text that happens to look like a path is not a dropped file.
    text_only.setText("/music/Valse.wav");
    QVERIFY(dropped_audio_files(&text_only).isEmpty());
    QVERIFY(dropped_audio_files(nullptr).isEmpty());

    auto app = make_app();
    QVERIFY(app);
    QList<QStringList> got;
    app->on_files_dropped = [&](const QStringList &p) { got << p; };
    // Files may be dropped on the strip or on the list. For the list the events go to the
    // viewport, the widget inside a scroll area that receives them.
    for (QWidget *target : {static_cast<QWidget *>(app->drop_strip), app->tree->viewport()}) {
        QVERIFY(target->acceptDrops());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // The refused drop carries text only. It must be left unaccepted and must not reach
        // on_files_dropped, which the comparison after the loop confirms.
        QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &text_only, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &refused);
        QVERIFY(!refused.isAccepted());
    }
    // Exactly one call per target, each with the filtered list: neither the drag-enter events nor
    // the refused drops add an entry.
    QCOMPARE(got, QList<QStringList>({expected, expected}));
}

void TestLayout::accessible_names() {
    auto app = make_app();
    QVERIFY(app);
    int checked = 0;
    auto name_of = [](QWidget *w) {
        // Without an accessible interface the name comes back empty, and the comparison with the
        // visible text then fails.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    for (QLabel *l : app->findChildren<QLabel *>()) {
        // A label that is still blank has nothing to be read out, so it is passed over and not
        // counted.
        if (l->text().isEmpty()) continue;
        QVERIFY2(name_of(l) == l->text(), qPrintable(l->text()));
        ++checked;
    }
    for (QAbstractButton *b : app->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty()) continue;
        QVERIFY2(name_of(b) == b->text(), qPrintable(b->text()));
        ++checked;
    }
    // If the searches found nothing, both loops would pass without testing a thing. The lower
    // limit rules that out.
    QVERIFY(checked > 60);
    // A label rewritten later is read out with its new text.
    app->lbl_status->setText("▶  PLAYING");
    QCOMPARE(name_of(app->lbl_status), QString("▶  PLAYING"));
    // So is a button whose text changes with the state (pause / resume).
    app->btn_pause->setText("▶");
    QCOMPARE(name_of(app->btn_pause), QString("▶"));
    // The two canvases paint themselves and have no text to take a name from, so name and
    // description must have been set on them explicitly.
    QCOMPARE(app->prog_cv->accessibleName(), QString("Progress"));
    QCOMPARE(app->vu_cv->accessibleName(), QString("Level meter"));
    QVERIFY(!app->prog_cv->accessibleDescription().isEmpty());
    QVERIFY(!app->vu_cv->accessibleDescription().isEmpty());
}

void TestLayout::controls_in_view_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("filled");
    QTest::newRow("1300x820") << QSize(1300, 820) << false;
    QTest::newRow("1300x820, track in hand") << QSize(1300, 820) << true;
    QTest::newRow("1366x768") << QSize(1366, 768) << false;
    // The tightest laptop case: 697 px of height together with long texts in the now-playing card,
    // which ask for more room than the empty labels do.
    QTest::newRow("laptop 1366x768 less taskbar") << LAPTOP_WINDOW << true;
    QTest::newRow("1020x680") << QSize(1020, 680) << false;
    QTest::newRow("1020x680, track in hand") << QSize(1020, 680) << true;
}

void TestLayout::controls_in_view() {
    QFETCH(QSize, size);
    QFETCH(bool, filled);
    auto app = make_app();
    QVERIFY(app);
    // The texts are set before the resize, so the column has to make room for the taller card at
    // the new size.
    if (filled) fill_now_playing(*app);
    app->resize(size);
    QTRY_COMPARE(app->size(), size);
    // The problems are worked out again on every poll, each time with a new picture of the window,
    // until the list is empty or the time runs out. The second call describes what was wrong at
    // the end.
    QTRY_VERIFY2(controls_problems(*app).isEmpty(), qPrintable(controls_problems(*app).join("; ")));
    // Room is never found by squeezing a card.
    auto squeezed = [&] {
        // Lists cards that are lower than their content asks for or not 410 px wide. A taller card
        // is accepted here, whereas column_gives_room_in_order demands the exact height.
        QStringList out;
        for (QFrame *c : app->right_panel->findChildren<QFrame *>("card"))
            if (c->height() < natural_height(c) || c->width() != 410) out << rect_text(c->geometry());
        return out;
    };
    QTRY_VERIFY2(squeezed().isEmpty(), qPrintable("squeezed cards: " + squeezed().join("; ")));
    // Three cards are in the scrolling part and two in the foot. The count also keeps squeezed()
    // from passing merely because no card was found.
    QCOMPARE(app->right_panel->findChildren<QFrame *>("card").size(), 5);
    // Cards that do not all show can be scrolled to, and the bar says so.
    if (auto *area = app->right_panel->findChild<QScrollArea *>())
        QTRY_COMPARE(area->verticalScrollBar()->isVisible(), area->widget()->height() > area->viewport()->height());
    // Pictures are saved only when DJ_SCREENSHOT_DIR is set; an ordinary run leaves no files
    // behind.
    const QString dir = qEnvironmentVariable("DJ_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        const QString name = QString("controls_%1x%2%3.png").arg(size.width()).arg(size.height()).arg(filled ? "_filled" : "");
        QVERIFY(app->grab().save(QDir(dir).filePath(name)));
    }
}

void TestLayout::column_gives_room_in_order_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("filled");
    QTest::newRow("1300 wide") << 1300 << false;
    QTest::newRow("1300 wide, track in hand") << 1300 << true;
    QTest::newRow("1020 wide") << 1020 << false;
    QTest::newRow("1020 wide, track in hand") << 1020 << true;
}

void TestLayout::column_gives_room_in_order() {
    QFETCH(int, width);
    QFETCH(bool, filled);
    auto app = make_app();
    QVERIFY(app);
    if (filled) fill_now_playing(*app);
    auto *col = qobject_cast<CardColumn *>(app->right_panel);
    QVERIFY(col);
    QScrollArea *area = col->cards_area();
    // The foot holds the volume card (with the level meter) and the Controls card.
    QWidget *foot = col->foot();
    QVERIFY(foot->isAncestorOf(app->btn_play) && foot->isAncestorOf(app->vu_cv));
    QCOMPARE(foot->findChildren<QFrame *>("card", Qt::FindDirectChildrenOnly).size(), 2);
    // Only direct children are taken, so a frame of the same name nested in a card would not
    // disturb the stacking order that geometry_problems walks through.
    const QList<QFrame *> cards = col->cards()->findChildren<QFrame *>("card", Qt::FindDirectChildrenOnly);
    QCOMPARE(cards.size(), 3);
    // Where the column's parts are against what fit() says: none squeezed, none overlapping.
    auto geometry_problems = [&] {
        QStringList out;
        // The plan is fetched again on every poll, because each resize computes a new one. The
        // widgets are then compared with it, so this lambda tests that the plan was applied, not
        // that it is a good one.
        const ColumnFit &f = col->fit();
        int y = 0;
        for (qsizetype i = 0; i < cards.size(); ++i) {
            QFrame *c = cards[i];
            if (c->height() != natural_height(c) || c->width() != 410)
                out << QString("card %1 is %2x%3, asks %4 high").arg(i).arg(c->width()).arg(c->height()).arg(natural_height(c));
            if (c->y() != y) out << QString("card %1 at y %2, not %3").arg(i).arg(c->y()).arg(y);
            // Three cards have two gaps between them, so the index is tested and nothing is added
            // after the last card.
            y += c->height() + (i < qsizetype(f.card_gaps.size()) ? f.card_gaps[size_t(i)] : 0);
        }
        if (col->cards()->height() != f.cards) out << "cards are not as high as their column says";
        // The area starts at x = 10 and is 420 wide, which takes it to the right edge of the 430
        // px panel; the cards and the foot are 410 wide.
        if (area->geometry() != QRect(10, f.top_gap, 420, f.view)) out << "area at " + rect_text(area->geometry());
        if (foot->geometry() != QRect(10, f.top_gap + f.view + f.foot_gap, 410, natural_height(foot)))
            out << "Controls card at " + rect_text(foot->geometry());
        if (area->verticalScrollBar()->isVisible() != f.scrolls()) out << "scroll bar shown wrongly";
        return out;
    };
    // These record that the sweep met both situations. If fonts or cards changed so much that one
    // never came up, its checks would be skipped unseen, and the two QVERIFY lines after the loop
    // would say so.
    bool saw_fit = false, saw_scroll = false;
    // Shrinks one window in 17 steps from 1000 to 680, so each height is reached from the previous
    // layout and not from a fresh start.
    for (int h = 1000; h >= 680; h -= 20) {
        const QString at = QString("%1x%2: ").arg(width).arg(h);
        app->resize(width, h);
        QTRY_COMPARE(app->height(), h);
        QTRY_VERIFY2(controls_problems(*app).isEmpty(), qPrintable(at + controls_problems(*app).join("; ")));
        QTRY_VERIFY2(geometry_problems().isEmpty(), qPrintable(at + geometry_problems().join("; ")));
        // The level meter is whole and in view at every height, never half scrolled away.
        QVERIFY2(view_problem(app->vu_cv).isEmpty(), qPrintable(at + view_problem(app->vu_cv)));
        // The foot never gives up height, so the meter has its full 36 px even when the cards
        // above it scroll.
        QCOMPARE(app->vu_cv->height(), 36);

        const ColumnFit &f = col->fit();
        // The sum of what the lines still keep. Zero means that every empty line has closed
        // completely.
        int spare_left = 0;
        for (int k : f.spare) spare_left += k;
        // 4 px above the cards, 5 above the foot, 4 below it and 5 between cards are the full
        // gaps, the same numbers that fit_column_rule feeds in.
        const bool gaps_full = f.top_gap == 4 && f.foot_gap == 5 && f.bottom_gap == 4 &&
                               std::all_of(f.card_gaps.begin(), f.card_gaps.end(), [](int g) { return g == 5; });
        const bool gaps_shut = f.top_gap + f.foot_gap + f.bottom_gap == 0 &&
                               std::all_of(f.card_gaps.begin(), f.card_gaps.end(), [](int g) { return g == 0; });
        // Empty lines give up their room before any gap closes; the cards scroll only then.
        if (spare_left > 0) QVERIFY2(gaps_full, qPrintable(at));
        // The same rule read from the other side: once a gap is no longer full, no line may have
        // room left to give.
        if (!gaps_full) QVERIFY2(spare_left == 0, qPrintable(at));
        if (f.scrolls()) QVERIFY2(gaps_shut, qPrintable(at));
        // The Controls card sits at the column's foot once anything had to give.
        if (col->height() < col->sizeHint().height())
            QVERIFY2(foot->geometry().bottom() + 1 + f.bottom_gap == col->height(), qPrintable(at));
        saw_scroll |= f.scrolls();

        // With room enough the column is laid out as it always was: stacked from the top,
        // every gap and line whole, nothing to scroll.
        if (col->height() >= col->sizeHint().height()) {
            saw_fit = true;
            QVERIFY2(gaps_full && !f.scrolls(), qPrintable(at));
            for (QLabel *l : {app->lbl_artist_np, app->lbl_cat_np, app->lbl_bpm_np, app->lbl_fade_info, app->lbl_notes})
                QVERIFY2(l->height() >= natural_height(l), qPrintable(at + text_of(l)));
            // With nothing given up, the area begins after the 4 px top gap and is as high as all
            // its cards, and the foot follows 5 px below it.
            QCOMPARE(area->geometry(), QRect(10, 4, 420, f.cards));
            QCOMPARE(foot->y(), 4 + f.cards + 5);
        }
    }
    QVERIFY(saw_fit);
    QVERIFY(saw_scroll);
}

void TestLayout::filled_line_takes_its_room_back() {
    auto app = make_app();
    QVERIFY(app);
    app->resize(1020, 680);
    auto *col = qobject_cast<CardColumn *>(app->right_panel);
    QVERIFY(col);
    // Short enough that the empty lines have given up all their room.
    QTRY_VERIFY(col->fit().scrolls());
    QTRY_COMPARE(app->lbl_artist_np->height(), 0);
    // The height of the cards with all empty lines closed, used as the reference for both changes
    // below.
    const int cards = col->fit().cards;

    app->lbl_artist_np->setText("Ballroom Orchestra");
    QTRY_VERIFY(app->lbl_artist_np->height() >= natural_height(app->lbl_artist_np));
    QVERIFY(app->lbl_artist_np->height() > 0);
    // At this size the gaps are shut and the other empty lines closed, so nothing else can move:
    // the cards must grow by exactly the height of this one line.
    QCOMPARE(col->fit().cards, cards + app->lbl_artist_np->height());
    QTRY_VERIFY2(controls_problems(*app).isEmpty(), qPrintable(controls_problems(*app).join("; ")));

    app->lbl_artist_np->clear();
    QTRY_COMPARE(app->lbl_artist_np->height(), 0);
    // Clearing the text must bring back the very same height, so no pixels are gained or lost over
    // a round trip.
    QCOMPARE(col->fit().cards, cards);
}

void TestLayout::column_settles() {
    auto app = make_app();
    QVERIFY(app);
    fill_now_playing(*app);
    app->resize(1020, 680);
    QWidget *cards = app->findChild<QWidget *>("control_cards");
    QVERIFY(cards);
    QTest::qWait(300);  // the new size has been laid out
    LayoutRequests seen;
    // The filter goes in only after the wait, so the requests caused by the filling and the resize
    // are not counted.
    cards->installEventFilter(&seen);
    app->right_panel->installEventFilter(&seen);
    // Nothing changes any more: a column that keeps laying itself out would spin the event loop.
    QTest::qWait(500);
    cards->removeEventFilter(&seen);
    app->right_panel->removeEventFilter(&seen);
    // A few late requests are tolerated. A column whose own layout triggers the next one would
    // produce far more than three in half a second.
    QVERIFY2(seen.count <= 3, qPrintable(QString("%1 layout requests while nothing changed").arg(seen.count)));
}

void TestLayout::wheel_over_controls_while_cards_scroll() {
    auto app = make_app();
    QVERIFY(app);
    app->resize(1020, 680);
    auto *col = qobject_cast<CardColumn *>(app->right_panel);
    QVERIFY(col);
    QScrollBar *bar = col->cards_area()->verticalScrollBar();
    // Both conditions are needed: the plan must say that the cards scroll, and the bar must have
    // received its range, or the wheel would have nothing to move.
    QTRY_VERIFY(col->fit().scrolls() && bar->maximum() > 0);
    // Sends one notch of the wheel towards the user, an angle of -120, straight to the centre of
    // the widget. On a slider that accepts it this lowers the value; on the cards it scrolls down.
    auto wheel_down = [](QWidget *w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    };

    // Scrolling the cards over the volume or the fade length leaves them as they are.
    const double vol = app->vol_value(), fade = app->fade_dur_value();
    wheel_down(app->vol_var);
    QCOMPARE(app->vol_value(), vol);
    // It is not enough that the volume stays put: the bar must have moved, which shows that the
    // wheel was handed on to the cards and not just swallowed.
    QVERIFY(bar->value() > 0);
    const int scrolled = bar->value();
    wheel_down(app->fade_dur_var);
    QCOMPARE(app->fade_dur_value(), fade);
    // At least as far, not strictly further, because the first notch may already have brought the
    // bar to its end.
    QVERIFY(bar->value() >= scrolled);
    wheel_down(app->e_min);
    QCOMPARE(app->e_min->value(), 0);

    // A slider the DJ has picked takes the wheel itself.
    app->activateWindow();
    // Keyboard focus takes effect only in an active window, hence the activation before it and the
    // polling after it.
    app->vol_var->setFocus();
    QTRY_VERIFY(app->vol_var->hasFocus());
    wheel_down(app->vol_var);
    QVERIFY(app->vol_value() < vol);

    // So does every slider while nothing scrolls.
    app->set_vol_value(vol);
    app->fade_dur_var->setFocus();
    // 1100 px is high enough for all the cards. Focus is moved off the volume slider, so that what
    // follows shows the wheel working without focus.
    app->resize(1300, 1100);
    QTRY_VERIFY(!col->fit().scrolls());
    app->setFocus();
    QTRY_VERIFY(!app->vol_var->hasFocus());
    wheel_down(app->vol_var);
    QVERIFY(app->vol_value() < vol);
}

void TestLayout::fit_column_rule_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("spare");      // what each line keeps
    QTest::addColumn<QList<int>>("card_gaps");  // what each gap between cards keeps
    QTest::addColumn<QList<int>>("own_gaps");   // top, above the foot, below it
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("foot_top");

    // Cards of 300 px at full (lines of 10 and 20, gaps of 5 and 5), a foot of 100, own gaps 4, 5, 4.
    QTest::newRow("room to spare") << 600 << QList<int>{10, 20} << QList<int>{5, 5} << QList<int>{4, 5, 4} << 300 << 309;
    // The full height is 4 + 300 + 5 + 100 + 4 = 413, and the foot starts at 4 + 300 + 5 = 309. In
    // the row above, the surplus stays below the foot.
    QTest::newRow("just fits") << 413 << QList<int>{10, 20} << QList<int>{5, 5} << QList<int>{4, 5, 4} << 300 << 309;
    // 413 - 398 leaves 15 px to find. The lines hold 30 in all, so each gives half: 10 becomes 5
    // and 20 becomes 10. The cards shrink to 285 and the foot starts at 4 + 285 + 5 = 294.
    QTest::newRow("lines give first") << 398 << QList<int>{5, 10} << QList<int>{5, 5} << QList<int>{4, 5, 4} << 285 << 294;
    QTest::newRow("lines gone") << 383 << QList<int>{0, 0} << QList<int>{5, 5} << QList<int>{4, 5, 4} << 270 << 279;
    // 41 px are missing. The lines give their 30, and the other 11 come from the 23 px of gaps,
    // which leaves 12, shared as 2 + 3 between the cards and 2 + 3 + 2 outside. The cards are 300
    // - 30 - 5 = 265 high and the foot starts at 2 + 265 + 3 = 270.
    QTest::newRow("then the gaps") << 372 << QList<int>{0, 0} << QList<int>{2, 3} << QList<int>{2, 3, 2} << 265 << 270;
    // With 30 px of lines and 10 px of inner gaps gone the cards need 260, and 260 + 100 fills the
    // 360 exactly. This is the last height at which nothing scrolls.
    QTest::newRow("gaps gone") << 360 << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{0, 0, 0} << 260 << 260;
    // The cards still need 260, but the foot takes 100 of the 200 px, so 100 remain as the view.
    QTest::newRow("then the cards scroll") << 200 << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{0, 0, 0} << 100 << 100;
    QTest::newRow("only the foot") << 100 << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{0, 0, 0} << 0 << 0;
    // Less height than the foot itself: the foot stays whole at the top, the view is empty, and
    // neither may turn negative.
    QTest::newRow("not even that") << 60 << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{0, 0, 0} << 0 << 0;
}

void TestLayout::fit_column_rule() {
    QFETCH(int, height);
    QFETCH(QList<int>, spare);
    QFETCH(QList<int>, card_gaps);
    QFETCH(QList<int>, own_gaps);
    QFETCH(int, view);
    QFETCH(int, foot_top);

    // The same needs serve all rows; only the height varies. cards counts the lines and the gaps
    // between cards at their full size.
    ColumnNeeds n;
    n.cards = 300;
    n.foot = 100;
    n.spare = {10, 20};
    n.card_gaps = {5, 5};
    n.top_gap = 4;
    n.foot_gap = 5;
    n.bottom_gap = 4;
    const ColumnFit f = fit_column(n, height);
    QCOMPARE(QList<int>(f.spare.begin(), f.spare.end()), spare);
    QCOMPARE(QList<int>(f.card_gaps.begin(), f.card_gaps.end()), card_gaps);
    QCOMPARE((QList<int>{f.top_gap, f.foot_gap, f.bottom_gap}), own_gaps);
    QCOMPARE(f.view, view);
    QCOMPARE(f.foot_top, foot_top);
    // The cards keep what their lines and gaps did not give up; the view shows as much as fits.
    int given = 0;
    // Adds up what lines and inner gaps lost. In the row for 372 that is 30 + 3 + 2 = 35, so the
    // cards must be 265 high. The three own gaps lie outside the cards and do not count.
    for (int i = 0; i < 2; ++i) given += n.spare[size_t(i)] - f.spare[size_t(i)] + n.card_gaps[size_t(i)] - f.card_gaps[size_t(i)];
    QCOMPARE(f.cards, n.cards - given);
    QCOMPARE(f.scrolls(), f.view < f.cards);
    // The foot and the gap below it end within the column. The maximum allows for the row of 60,
    // where a foot of 100 is taller than the height on offer.
    QVERIFY(f.foot_top + n.foot + f.bottom_gap <= std::max(height, n.foot));
}

void TestLayout::toolbar_texts_whole_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("one_row");
    QTest::newRow("en, 1020") << "en" << 1020 << false;
    QTest::newRow("fr, 1020") << "fr" << 1020 << false;
    QTest::newRow("de, 1020") << "de" << 1020 << false;
    // The one row in which both button groups have room side by side. At 1020 the toolbar must
    // wrap in each of the three languages.
    QTest::newRow("en, 1300") << "en" << 1300 << true;
}

void TestLayout::toolbar_texts_whole() {
    QFETCH(QString, lang);
    QFETCH(int, width);
    QFETCH(bool, one_row);
    Json extra;
    extra["language"] = lang.toStdString();
    auto app = make_app(extra);
    QVERIFY(app);
    app->resize(width, 820);
    QTRY_COMPARE(app->width(), width);
    QWidget *bar = app->findChild<QWidget *>("toolbar");
    QVERIFY(bar);
    const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
    // The count keeps the loops below from passing on an empty list, and it makes a newly added
    // button show up here.
    QCOMPARE(buttons.size(), 12);
    auto problems = [&] {
        QStringList out;
        for (QAbstractButton *b : buttons) {
            // A button smaller than its size hint would have to cut its text short.
            if (b->width() < b->sizeHint().width() || b->height() < b->sizeHint().height())
                out << QString("%1 is %2x%3, needs %4x%5")
                           .arg(b->text())
                           .arg(b->width())
                           .arg(b->height())
                           .arg(b->sizeHint().width())
                           .arg(b->sizeHint().height());
            if (QString p = view_problem(b); !p.isEmpty()) out << p;
            // Rectangles are compared in the toolbar's coordinates, so buttons with different
            // parents can be set against each other. Each overlap is reported from both sides.
            for (QAbstractButton *o : buttons)
                if (o != b && QRect(b->mapTo(bar, QPoint()), b->size()).intersects(QRect(o->mapTo(bar, QPoint()), o->size())))
                    out << b->text() + " overlaps " + o->text();
        }
        return out;
    };
    QTRY_VERIFY2(problems().isEmpty(), qPrintable(problems().join("; ")));
    // Where both groups fit side by side the toolbar keeps its single row.
    const int top = app->btn_sl_load->mapTo(bar, QPoint()).y();
    QCOMPARE(app->btn_reset->mapTo(bar, QPoint()).y() == top, one_row);
    QCOMPARE(app->btn_fade_out_tog->mapTo(bar, QPoint()).y() == top, one_row);
    // The right edge of the reset button stays 8 px from the toolbar's end, whether there is one
    // row or more.
    QVERIFY(app->btn_reset->mapTo(bar, QPoint(app->btn_reset->width(), 0)).x() == bar->width() - 8);
}

void TestLayout::opening_size_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QMargins(1, 30, 1, 1) << QSize(1300, 820);
    QTest::newRow("1366x768 less taskbar") << QSize(1366, 728) << QMargins() << QSize(1300, 728);
    // 728 less 30 for the title bar and 1 for the lower border is 697. The width of 1366 - 2 =
    // 1364 is capped at 1300.
    QTest::newRow("1366x768 less taskbar, title bar") << QSize(1366, 728) << QMargins(1, 30, 1, 1) << LAPTOP_WINDOW;
    QTest::newRow("1280x720") << QSize(1280, 720) << QMargins() << QSize(1280, 720);
    // The frame takes 8 + 8 from the width and 31 + 8 from the height: 1280 - 16 = 1264 and 720 -
    // 39 = 681, just above the minimum.
    QTest::newRow("1280x720, title bar") << QSize(1280, 720) << QMargins(8, 31, 8, 8) << QSize(1264, 681);
    // 700 - 30 = 670 falls below the minimum, so the height is raised to 680 although the frame
    // then no longer fits. The width has room and is used in full.
    QTest::newRow("1024x700, title bar") << QSize(1024, 700) << QMargins(0, 30, 0, 0) << QSize(1024, 680);
    QTest::newRow("800x600") << QSize(800, 600) << QMargins() << QSize(1020, 680);
    // 1302 - 2 and 851 - 31 come to exactly 1300x820, so a limit that is off by one shows here.
    QTest::newRow("exactly enough") << QSize(1302, 851) << QMargins(1, 30, 1, 1) << QSize(1300, 820);
    // A default QSize is invalid and has negative sides. It must lead to the usual size, not be
    // taken for a tiny screen and give the minimum.
    QTest::newRow("no screen") << QSize() << QMargins() << QSize(1300, 820);
}

void TestLayout::opening_size() {
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QCOMPARE(initial_window_size(available, frame), size);
}

void TestLayout::opens_within_screen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("800x600") << QSize(800, 600);
}

void TestLayout::opens_within_screen() {
    // The screen is chosen when the program starts: the window opens in a second run of
    // these tests, on a screen of the row's size.
    QFETCH(QSize, screen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cfg = dir.filePath("screen.json");
    {
        // The inner block closes the file, and so flushes it, before the second process reads it.
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"screens":[{"name":"test","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,)"
                        R"("logicalBaseDpi":96,"dpr":1}]})")
                    .arg(screen.width())
                    .arg(screen.height())
                    .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the second run use Qt's offscreen platform with the screen described in the file, so
    // no real display of that size is needed.
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + cfg);
    // Without this variable window_on_this_screen skips itself, as it does in the ordinary run.
    env.insert("DJ_LAYOUT_SCREEN_RUN", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    // Both output channels are merged, so the failure message below holds everything the second
    // run printed, in one text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The argument names the one case to run, which also keeps the second process from starting
    // further ones through opens_within_screen.
    p.start(QCoreApplication::applicationFilePath(), {"window_on_this_screen"});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
    // A skipped case ends with exit code 0 too, so the code alone proves little. The PASS line
    // shows that the case really ran; the spaces have to match Qt Test's plain output.
    QVERIFY2(out.contains("PASS   : TestLayout::window_on_this_screen()"), qPrintable(out));
}

void TestLayout::window_on_this_screen() {
    if (!qEnvironmentVariableIsSet("DJ_LAYOUT_SCREEN_RUN")) QSKIP("run by opens_within_screen on a screen of its own");
    write_config(Json::object());
    // make_app is not used, because it would resize the window and hide the size under test.
    DJApp app;  // as the program opens it: no size of our own
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    const QRect area = app.screen()->availableGeometry();
    // Measures the frame from the difference between outer and inner geometry, since the
    // decoration depends on the platform. right() and bottom() are inclusive edges on both
    // rectangles, so the offset of one cancels out.
    auto frame = [&] {
        const QRect outer = app.frameGeometry(), inner = app.geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    // The usual 1300x820 where it fits, else the largest size that does, never below 1020x680.
    auto expected = [&] {
        // Worked out afresh on each poll, since the frame may become known only after the window
        // has been shown.
        const QMargins m = frame();
        return QSize(std::clamp(area.width() - m.left() - m.right(), 1020, 1300),
                     std::clamp(area.height() - m.top() - m.bottom(), 680, 820));
    };
    QTRY_COMPARE(app.size(), expected());
    const QSize outer = app.frameGeometry().size();
    // Decided by the size with its frame: a window that fits must lie wholly on the available
    // area, while one held at its minimum size may stick out at the right and bottom.
    if (outer.width() <= area.width() && outer.height() <= area.height()) {
        QTRY_VERIFY2(area.contains(app.frameGeometry()), qPrintable(rect_text(app.frameGeometry()) + " off " + rect_text(area)));
    } else {
        // A screen smaller than the smallest window: its title bar and header stay on it.
        QCOMPARE(app.size(), QSize(1020, 680));
        QTRY_VERIFY(app.frameGeometry().top() == area.top());
        QVERIFY(app.frameGeometry().left() >= area.left());
    }
    QTRY_VERIFY2(controls_problems(app).isEmpty(), qPrintable(controls_problems(app).join("; ")));
}

void TestLayout::screenshots() {
    const QString dir = qEnvironmentVariable("DJ_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("DJ_SCREENSHOT_DIR not set");
    QDir().mkpath(dir);
    // Produces four pictures per theme: the fresh window, the filled one, and the filled one at
    // two other sizes. Nothing is compared; the case fails only when a window does not open or a
    // picture cannot be saved.
    for (const char *theme : {"dark_purple", "light"}) {
        Json extra;
        extra["theme"] = theme;
        auto app = make_app(extra);
        QVERIFY(app);
        // A short wait lets outstanding layout and painting finish before the picture is taken;
        // the same goes for the waits after each change.
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1.png").arg(theme))));

        // The same window with a track in hand, to see that filled labels fit.
        app->lbl_track->setText("Cha Cha Flow — Extended Competition Version with a Long Title");
        app->lbl_artist_np->setText("Ballroom Orchestra");
        app->lbl_cat_np->setText("Cha-Cha-Cha");
        app->lbl_bpm_np->setText("♩ 124 BPM");
        app->lbl_fade_info->setText("⏱  Fade-out in 01:12");
        app->lbl_notes->setText("📝 Start after the announcer; second heat only.");
        // Unlike fill_now_playing, this also fills the sleep timer and the folder line, which lie
        // outside the now-playing card.
        app->lbl_sleep->setText("⏰ 14:59");
        app->lbl_folder->setText("  📁 /home/dj/Music/Competition 2024/Latin");
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1_filled.png").arg(theme))));
        app->resize(1366, 768);
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1_1366x768.png").arg(theme))));
        app->resize(1020, 680);
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1_min.png").arg(theme))));
    }
}

// The two members defined after this point are declared in the class above, so they run like the
// others, in the order of their declarations.
DJ_TEST_MAIN(TestLayout)
#include "test_layout.moc"


// Play, pause, a fade and its end change what the panel says, never where anything in it
// is; and the level meter is whole and in view at every height down to the minimum.
void TestLayout::panel_holds_still_data() {
    QTest::addColumn<QSize>("size");
    // Each row plays through the whole sequence in a window of its own, because a layout that
    // holds still with room to spare may still shift when lines and gaps have closed.
    QTest::newRow("1300x820") << QSize(1300, 820);
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("laptop 1366x768 less taskbar") << LAPTOP_WINDOW;
    QTest::newRow("1160x720") << QSize(1160, 720);
    QTest::newRow("1020x680") << QSize(1020, 680);
}

void TestLayout::panel_holds_still() {
    QFETCH(QSize, size);
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const QString path = d.filePath("Samba Long Title For Two Lines Maybe.wav");
    // A real file is needed, since the engine has to play it. The tone advances 0.06 radians per
    // sample, about 421 Hz at 44100 samples per second.
    QVERIFY(test::write_file_bytes(path, test::pcm16_wav(44100, 2, 44100 * 20, [](qint64 n) {
        return 0.3 * std::sin(double(n) * 0.06);
    })));
    // A fade of one second ends well within the five seconds allowed below, and with auto_next off
    // the window remains in the finished state for the last checks.
    auto app = make_app(Json{{"fade_duration", 1.0}, {"auto_next", false}});
    QVERIFY(app);
    app->playlist = {TrackEntry::make_file(path, "Samba Long Title For Two Lines Maybe")};
    // The playlist was assigned directly, so the tree has to be told to show it.
    app->_refresh_tree();
    app->resize(size);
    QTRY_COMPARE(app->size(), size);

    // The names are the keys of the map that places() builds, so they have to be unique; two equal
    // names would hide one widget from the comparison.
    const std::vector<std::pair<QString, QWidget *>> watched = {
        {"progress", app->prog_cv},       {"fade info", app->lbl_fade_info}, {"cue 1 GO", app->_cue_btns.at(0).go},
        {"cue 4 SET", app->_cue_btns.at(3).set}, {"minutes", app->e_min}, {"fade length", app->fade_dur_var},
        {"volume", app->vol_var},         {"level", app->vu_cv},             {"decibels", app->lbl_vu_db},
        {"play", app->btn_play},          {"pause", app->btn_pause},         {"stop", app->btn_stop},
        {"fade now", app->btn_fade_now},  {"next", app->btn_next}};
    auto places = [&] {
        std::map<QString, QRect> out;
        // Positions are taken in window coordinates, so a shift of any parent shows up even if the
        // widget keeps its place within that parent.
        for (const auto &[name, w] : watched) out[name] = QRect(w->mapTo(app.get(), QPoint(0, 0)), w->size());
        return out;
    };
    // Names each widget that moved or changed size, with both rectangles. Both maps come from
    // places() and so have the same keys, which at() depends on.
    auto differences = [&](const std::map<QString, QRect> &a, const std::map<QString, QRect> &b) {
        QStringList out;
        for (const auto &[name, r] : a)
            if (b.at(name) != r) out << QString("%1 %2 -> %3").arg(name, rect_text(r), rect_text(b.at(name)));
        return out;
    };
    const QString dir = qEnvironmentVariable("DJ_SCREENSHOT_DIR");
    // Compares the present state with the idle layout, not with the previous state, so small
    // shifts cannot add up unnoticed. state also ends up in the name of the picture.
    auto check = [&](const QString &state, const std::map<QString, QRect> &idle) {
        QTest::qWait(250);  // a few ticks: the labels have what this state shows
        QCoreApplication::processEvents();
        const QString at = QString("%1x%2 %3: ").arg(size.width()).arg(size.height()).arg(state);
        QVERIFY2(differences(idle, places()).isEmpty(), qPrintable(at + differences(idle, places()).join("; ")));
        QVERIFY2(view_problem(app->vu_cv).isEmpty(), qPrintable(at + view_problem(app->vu_cv)));
        QVERIFY2(view_problem(app->lbl_vu_db).isEmpty(), qPrintable(at + view_problem(app->lbl_vu_db)));
        QCOMPARE(app->vu_cv->height(), 36);
        QVERIFY2(controls_problems(*app).isEmpty(), qPrintable(at + controls_problems(*app).join("; ")));
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(app->grab().save(QDir(dir).filePath(QString("panel_%1x%2_%3.png").arg(size.width()).arg(size.height()).arg(state))));
        }
    };

    QTest::qWait(250);
    // The reference is taken after the resize has settled. The first check compares idle with a
    // later moment of idle, which shows that the layout rests before playback begins.
    const std::map<QString, QRect> idle = places();
    check("idle", idle);
    app->current_idx = 0;
    app->_play();
    QVERIFY(app->engine->is_active());
    // The fade line was blank while idle. Waiting for its text makes sure the comparison happens
    // when the label that used to be empty is in use.
    QTRY_VERIFY(!app->lbl_fade_info->text().isEmpty());
    check("playing", idle);
    app->_pause();
    check("paused", idle);
    // The second call resumes playback, as the next line confirms. The fade has to start from a
    // running track.
    app->_pause();
    QVERIFY(!app->engine->is_paused());
    app->_force_fade();
    QVERIFY(app->_fading);
    check("fading", idle);
    // The status text shows that the fade has run its course. T() gives the wording in the
    // window's language.
    QTRY_COMPARE_WITH_TIMEOUT(app->lbl_status->text(), T("finished"), 5000);
    QTRY_VERIFY(app->lbl_fade_info->text().isEmpty() || !app->engine->is_active());
    check("done", idle);
    // Started anew and stopped at once, so that "stopped" is reached from playback and not from
    // the finished state.
    app->_play();
    app->_stop();
    check("stopped", idle);
}
