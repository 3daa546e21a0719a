/*
 * Checks the main window's layout, starting values, colours, drag and drop and accessible names
 * against a real DJApp shown on screen. A test gets its window from make_app, which first writes
 * the configuration file and then constructs the app, because the settings have to be on disk
 * before the window reads them. Small helpers turn a widget into plain strings (its text, resolved
 * text colour and painted background), so expectations can be written as theme role names or hex
 * values. The rows of role_widgets share one window, while the other tests build their own, and
 * init drops the shared one before they start. Screenshots are written on request and are not
 * compared with anything.
 */
#include "support/test_env.h"

#include "support/scripted_dialogs.h"

#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/dj_app.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>

#include <memory>

using namespace dj;

namespace {

// Writes the configuration file the window reads: English, plus the given keys.
void write_config(const Json &extra) {
    // Rebuilds the whole file on each call, so overrides from an earlier test cannot leak into the
    // next. The extra keys are copied after the language, which lets a caller replace that too.
    Json cfg = Json::object();
    cfg["language"] = "en";
    for (const auto &[k, v] : extra.items()) cfg[k] = v;
    QFile f(config_path());
    // QVERIFY returns from this helper alone. If the file cannot be opened the test is marked as
    // failed, but make_app still carries on and builds the window.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const std::string text = cfg.dump(2);
    f.write(text.data(), qint64(text.size()));
}

// Builds a visible window at a known 1300 x 820, the size from which the growth test computes its
// differences. Returns null if the window is never exposed, so callers must check the pointer with
// QVERIFY before using it. The caller owns the window, and it closes when the pointer goes out of
// scope.
std::unique_ptr<DJApp> make_app(const Json &extra = Json::object()) {
    write_config(extra);
    auto app = std::make_unique<DJApp>();
    app->resize(1300, 820);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    // Delivers events still queued after the window appears, so that sizes and colours are read
    // from a settled layout.
    QCoreApplication::processEvents();
    return app;
}

// Maps the names used in the role_widgets rows to the window's widgets. A name missing from the
// table gives null, which the test reports with the name. The cue entries count from 1 while the
// list counts from 0, so "cue4" is index 3; at() throws if the window has fewer cues.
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

// Reads labels and buttons alike. Any other kind of widget, and null, gives an empty string.
QString text_of(QWidget *w) {
    if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
    return {};
}

// The colour the widget's text is drawn in, as its style resolved it.
QString fg_of(QWidget *w) {
    // The style may not have been applied to the palette yet; without this call the palette could
    // still hold the default colours.
    w->ensurePolished();
    // Buttons and labels take their text colour from different palette roles, so reading the wrong
    // one would compare an unrelated colour. The result is in the long form "#rrggbb".
    const auto role = qobject_cast<QAbstractButton *>(w) ? QPalette::ButtonText : QPalette::WindowText;
    return w->palette().color(role).name();
}

// The colour actually painted in the widget's top-left corner, outside any text.
QString bg_of(QWidget *w) { return w->grab().toImage().pixelColor(0, 0).name(); }

// Turns an expected colour into the form that fg_of and bg_of return. A four-character value is
// expanded, so "#fff" becomes "#ffffff"; a longer hex value passes through unchanged and must
// already be lower case. Anything without a leading # is looked up as a theme role.
QString role_or_hex(const QString &c) {
    if (c.startsWith('#')) return c.size() == 4 ? QColor(c).name() : c;
    return C(c);
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot with the same name plus
// _data. As init runs before each data row and not just before each function, it has to recognise
// role_widgets to keep the shared window alive between rows.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    // Runs once, ahead of every test, so the scripted dialogs are in place before the first window
    // is built.
    void initTestCase() { test::install_scripted_dialogs(); }
    void init() {
        // Only the rows of role_widgets share a window; never two windows at once.
        if (qstrcmp(QTest::currentTestFunction(), "role_widgets") != 0) shared_.reset();
        // Comes after the old window is gone and before a new one is made. It also gives every
        // test the same starting theme, whatever the test before it selected.
        apply_theme("dark_purple");
    }
    // Still needed when role_widgets is the last test to run, for example when it is picked alone
    // on the command line: no later init would release its window.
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
    void screenshots();

private:
    // Filled by the first row of role_widgets and empty in the other tests, where init has reset
    // it.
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

    // Streams the values in the order the columns were added; Qt Test checks their types against
    // those columns, so a new column must be added in both places. The name goes in twice, as the
    // row's tag and as the key that member() looks up.
    auto row = [](const char *name, const QString &text, const char *fam, int pt, bool bold, const char *fg,
                  const char *bg) { QTest::newRow(name) << name << text << fam << pt << bold << fg << bg; };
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
    // The default fade point is 90 seconds, which reads as 01:30.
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
    // The first row that runs builds the window. If that failed, the pointer is still null and the
    // next row tries again. Since the window is shared, a row must only read from it and never
    // change it.
    if (!app) app = make_app();
    QVERIFY(app);
    QWidget *w = member(*app, name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(text_of(w), text);
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pointSize(), points);
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(fg_of(w), role_or_hex(fg));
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
    QTest::newRow("off, off") << 0.0 << false << "Fade-In: OFF" << "TEXT3" << "BG4" << "Fade-Out: OFF" << "RED"
                              << "BG4";
    // The label rounds to whole seconds: 3.6 gives "4s", where cutting off the fraction would give
    // "3s".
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

    // Starts as a null value and becomes an object with the first key assigned to it.
    Json extra;
    extra["fade_in_duration"] = fade_in;
    extra["fade_out_enabled"] = out_enabled;
    auto app = make_app(extra);
    QVERIFY(app);
    QCOMPARE(app->btn_fade_in->text(), in_text);
    // Checks the colour twice, once as the button stores it and once as it is painted, so a stored
    // colour that never reaches the screen is caught.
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

    QTest::newRow("defaults") << "" << 0.0 << "Fade-out at 01:30" << "3.0 s" << 3.0 << "85 %" << 0.85;
    // 105 seconds is 1 minute and 45 seconds. The other columns keep their defaults, which shows
    // that one setting does not disturb the rest.
    QTest::newRow("fade_target 105") << "fade_target" << 105.0 << "Fade-out at 01:45" << "3.0 s" << 3.0 << "85 %"
                                     << 0.85;
    QTest::newRow("fade_duration 5") << "fade_duration" << 5.0 << "Fade-out at 01:30" << "5.0 s" << 5.0 << "85 %"
                                     << 0.85;
    // The slider moves in steps of 0.5, so 4.2 lies between 4.0 and 4.5. The configured value must
    // survive as it is and not snap to a step.
    QTest::newRow("fade_duration off-step") << "fade_duration" << 4.2 << "Fade-out at 01:30" << "4.2 s" << 4.2
                                            << "85 %" << 0.85;
    QTest::newRow("volume 0.9") << "volume" << 0.9 << "Fade-out at 01:30" << "3.0 s" << 3.0 << "90 %" << 0.9;
    // 0.855 is 85.5 percent, shown rounded up as "86 %" while the stored volume keeps its third
    // decimal.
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
    // With an empty key nothing is added, and the window starts from its defaults.
    if (!key.isEmpty()) extra[key.toStdString()] = value;
    auto app = make_app(extra);
    QVERIFY(app);
    QCOMPARE(app->lbl_dur->text(), dur_text);
    QCOMPARE(app->lbl_fd_val->text(), fd_text);
    // QCOMPARE compares doubles with a tiny relative tolerance, so values such as 4.2 need not
    // match to the last bit.
    QCOMPARE(app->fade_dur_value(), fade_len);
    QCOMPARE(app->lbl_vol->text(), vol_text);
    QCOMPARE(app->vol_value(), vol);
    // The manual boxes never start from the fade point.
    QCOMPARE(app->e_min->value(), 0);
    QCOMPARE(app->e_sec->value(), 0);
    QCOMPARE(app->e_min->maximum(), 59);
    QCOMPARE(app->e_sec->maximum(), 59);
}

void TestLayout::fade_length_label_follows_slider() {
    auto app = make_app();
    QVERIFY(app);
    QSlider *s = app->fade_dur_var;
    s->setFocus();
    // The steps build on each other: from the default 3.0 one key press adds 0.5, then End and
    // Home jump to the limits, 15.0 and 1.0. Label and value must both follow.
    QTest::keyClick(s, Qt::Key_Right);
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
    // 0.333 is 33.3 percent, so the slider stands at 33. If the volume were read back from the
    // slider it would come out as 0.33.
    QCOMPARE(app->vol_var->value(), 33);
    // Values above the range are clamped: 7.0 ends up as full volume, 1.0.
    app->set_vol_value(7.0);
    QCOMPARE(app->vol_value(), 1.0);
}

void TestLayout::category_filter() {
    auto app = make_app();
    QVERIFY(app);
    QComboBox *f = app->_cat_filter;
    QStringList entries;
    for (int i = 0; i < f->count(); ++i) entries << f->itemText(i);
    const QStringList expected = {"(toutes/all)", "Cha-Cha-Cha",     "Samba",    "Rumba",      "Paso Doble",
                                  "Jive",         "Valse Lente",     "Tango",    "Valse Viennoise", "Slow Fox",
                                  "Quick Step",   "Libre / Autre"};
    // Compares the order as well as the names, so adding or moving a category means updating this
    // list.
    QCOMPARE(entries, expected);
    // A combo box normally selects its first entry when it is filled, so having nothing selected
    // is a deliberate state that the window must set up. The entry for all categories exists but
    // is not preselected.
    QCOMPARE(f->currentIndex(), -1);
    QCOMPARE(f->currentText(), QString());
    QVERIFY(!f->isEditable());
}

void TestLayout::tree_columns() {
    auto app = make_app();
    QVERIFY(app);
    const QStringList headings = {"#", "", "Titre", "Cat.", "BPM", "Durée", "🕺 Danseur"};
    // Fixed widths by column. The 210 of column 2 is not compared here because that column
    // stretches; the growth test treats it as a lower bound.
    const int widths[] = {34, 26, 210, 90, 46, 58, 120};
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment aligns[] = {Qt::AlignCenter, Qt::AlignCenter, left, Qt::AlignCenter,
                                    Qt::AlignCenter, Qt::AlignCenter, left};

    QTreeView *t = app->tree;
    QVERIFY(!t->rootIsDecorated());
    QVERIFY(t->uniformRowHeights());
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);

    // Shared by both passes, and fetches the header and model anew each time because the model is
    // swapped in between. A failed check leaves only this lambda, so the test function continues
    // although the failure is recorded.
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
        // Column 2 alone should absorb spare width. If the last section stretched as well, its
        // fixed 120 would not hold.
        QVERIFY(!h->stretchLastSection());
    };
    check("built");

    // Another model (the playlist's) takes over; re-applying restores the columns, twice in a row.
    auto *other = new QStandardItemModel(0, 7, t);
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
    auto sizes = [&] {
        QList<int> s;
        for (int i = 0; i < 7; ++i) s << h->sectionSize(i);
        return s;
    };
    QCOMPARE(app->right_panel->width(), 430);
    // These sizes are the baseline for the differences below and must be taken before the first
    // resize.
    const int panel_w = panel->width(), right_h = app->right_panel->height(), tree_h = app->tree->height();
    const int header_h = app->lbl_status->parentWidget()->height();
    const QList<int> before = sizes();
    QVERIFY(before[2] >= 210);  // the name column takes the spare width from the start

    app->resize(1500, 820);
    // The window grew from 1300 to 1500, and all 200 pixels must go to the track panel. A resize
    // may take effect only after more events are handled, so this waits for it; the plain
    // comparisons that follow rely on that wait.
    QTRY_COMPARE(panel->width(), panel_w + 200);
    QCOMPARE(app->right_panel->width(), 430);
    QList<int> after = sizes();
    // Within the tree the same 200 pixels land in the stretching column, and the other six stay as
    // they were.
    QCOMPARE(after[2], before[2] + 200);
    for (int i : {0, 1, 3, 4, 5, 6}) QCOMPARE(after[i], before[i]);

    app->resize(1500, 1000);
    // Height is tested separately with the width held at 1500. The extra 180 pixels (1000 - 820)
    // go to the tree and the right panel, while the strip holding the status label keeps its
    // height.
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
    // The same times as the captions above, in seconds: "1:45" is 60 + 45 = 105. The two lists
    // must stay in step.
    const int secs[] = {80, 90, 100, 105, 120, 150};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(app->btn_preset[i].btn->text(), texts[i]);
        QCOMPARE(app->btn_preset[i].seconds, secs[i]);
    }
    PlainButton *p = app->btn_preset[5].btn;
    QCOMPARE(bg_of(p), C("BG4"));
    // Enter and leave events are sent straight to the button, so the test does not depend on where
    // the real pointer is.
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
        // The resting colour is taken before the pointer enters and compared while it is over the
        // button. The fixed values are checked after the loop, once the leave event has been sent.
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
    // Covers the filter's cases: the suffix is matched whatever its case, a remote address is
    // dropped even though it ends in .mp3, and "mix.mp3.bak" is dropped because only the last
    // suffix counts. Spaces and accents are kept, and so is the order of the files.
    mime.setUrls({QUrl::fromLocalFile("/music/Valse.WAV"), QUrl::fromLocalFile("/music/notes.txt"),
                  QUrl("https://example.org/remote.mp3"), QUrl::fromLocalFile("/music/Jive.Mp3"),
                  QUrl::fromLocalFile("/music/mix.mp3.bak"), QUrl::fromLocalFile("/music/é t.flac")});
    const QStringList expected = {"/music/Valse.WAV", "/music/Jive.Mp3", "/music/é t.flac"};
    QCOMPARE(dropped_audio_files(&mime), expected);
    // A file manager sends the stray bytes of a name percent-encoded; they stay the name's.
    QMimeData raw;
    // Set as raw bytes because the name mixes two encodings: %E9 alone is not valid UTF-8, while
    // %C3%A9 is. Both must come back byte for byte from path_to_native, or the file could not be
    // found on disk. The second entry has a stray byte in its folder name and is dropped for its
    // .txt suffix.
    raw.setData("text/uri-list", "file:///music/caf%E9%20%C3%A9t%E9.wav\r\nfile:///music/d%E9mo/notes.txt\r\n");
    const QStringList from_raw = dropped_audio_files(&raw);
    // Must come before the next line, which reads the first element.
    QCOMPARE(from_raw.size(), 1);
    QCOMPARE(path_to_native(from_raw[0]), QByteArray("/music/caf\xe9 \xc3\xa9t\xe9.wav"));
    QMimeData text_only;
    // Plain text that looks like an audio path is not a file list and yields nothing.
    text_only.setText("/music/Valse.wav");
    QVERIFY(dropped_audio_files(&text_only).isEmpty());
    QVERIFY(dropped_audio_files(nullptr).isEmpty());

    auto app = make_app();
    QVERIFY(app);
    QList<QStringList> got;
    app->on_files_dropped = [&](const QStringList &p) { got << p; };
    // The strip and the track list must behave alike. For the list, the events go to its viewport,
    // the child widget that receives them in an item view. The cast gives both entries of the
    // braced list the same type.
    for (QWidget *target : {static_cast<QWidget *>(app->drop_strip), app->tree->viewport()}) {
        QVERIFY(target->acceptDrops());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // A drop without audio files must be left unaccepted, and must not reach the callback
        // either, which the final comparison confirms.
        QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &text_only, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &refused);
        QVERIFY(!refused.isAccepted());
    }
    // Exactly two calls, one per target, each with the filtered list.
    QCOMPARE(got, QList<QStringList>({expected, expected}));
}

void TestLayout::accessible_names() {
    auto app = make_app();
    QVERIFY(app);
    int checked = 0;
    auto name_of = [](QWidget *w) {
        // A widget without an accessible interface gives an empty name, which then fails the
        // comparison, as the loops skip widgets that have no text.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    for (QLabel *l : app->findChildren<QLabel *>()) {
        if (l->text().isEmpty()) continue;
        QVERIFY2(name_of(l) == l->text(), qPrintable(l->text()));
        ++checked;
    }
    for (QAbstractButton *b : app->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty()) continue;
        QVERIFY2(name_of(b) == b->text(), qPrintable(b->text()));
        ++checked;
    }
    // Guards against passing on nothing: if the searches found few or no widgets, the loops would
    // succeed without having checked much.
    QVERIFY(checked > 60);
    // A label rewritten later is read out with its new text.
    app->lbl_status->setText("▶  PLAYING");
    // This fails if the name was fixed as a copy of the text when the window was built.
    QCOMPARE(name_of(app->lbl_status), QString("▶  PLAYING"));
    // So is a button whose text changes with the state (pause / resume).
    app->btn_pause->setText("▶");
    QCOMPARE(name_of(app->btn_pause), QString("▶"));
    // The canvases are drawn and have no text to be read out, so they need an explicit name and
    // description.
    QCOMPARE(app->prog_cv->accessibleName(), QString("Progress"));
    QCOMPARE(app->vu_cv->accessibleName(), QString("Level meter"));
    QVERIFY(!app->prog_cv->accessibleDescription().isEmpty());
    QVERIFY(!app->vu_cv->accessibleDescription().isEmpty());
}

void TestLayout::screenshots() {
    const QString dir = qEnvironmentVariable("DJ_SCREENSHOT_DIR");
    // Skips the test unless a target folder is given, so an ordinary run writes no images.
    if (dir.isEmpty()) QSKIP("DJ_SCREENSHOT_DIR not set");
    QDir().mkpath(dir);
    // Makes three images for each theme, for example layout_light.png, layout_light_filled.png and
    // layout_light_min.png. The window belongs to the loop body, so it is destroyed before the
    // next theme's window is built.
    for (const char *theme : {"dark_purple", "light"}) {
        Json extra;
        extra["theme"] = theme;
        auto app = make_app(extra);
        QVERIFY(app);
        // Gives the window time to paint before it is captured; the later waits do the same after
        // the labels or the size change.
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1.png").arg(theme))));

        // The same window with a track in hand, to see that filled labels fit.
        app->lbl_track->setText("Cha Cha Flow — Extended Competition Version with a Long Title");
        app->lbl_artist_np->setText("Ballroom Orchestra");
        app->lbl_cat_np->setText("Cha-Cha-Cha");
        app->lbl_bpm_np->setText("♩ 124 BPM");
        app->lbl_fade_info->setText("⏱  Fade-out in 01:12");
        app->lbl_notes->setText("📝 Start after the announcer; second heat only.");
        app->lbl_sleep->setText("⏰ 14:59");
        app->lbl_folder->setText("  📁 /home/dj/Music/Competition 2024/Latin");
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1_filled.png").arg(theme))));
        // The minimum size, taken with the long texts still in place, is the tightest case for
        // clipped labels.
        app->resize(1020, 680);
        QTest::qWait(50);
        QVERIFY(app->grab().save(QDir(dir).filePath(QString("layout_%1_min.png").arg(theme))));
    }
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below, after the full declaration.
DJ_TEST_MAIN(TestLayout)
#include "test_layout.moc"
