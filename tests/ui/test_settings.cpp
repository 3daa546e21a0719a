// The settings window: what Save and Reset hand on, stored values that no control offers,
// a hand-edited record of the wrong types, the curve preview, the equaliser labels, the
// backup count, the device list from its worker, and the main window's adoption of a
// saved record.
#include "audio/audio_test_support.h"
#include "support/app_support.h"
#include "support/real_boxes.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "core/config.h"
#include "core/config_writer.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/history_window.h"
#include "ui/hotkeys.h"
#include "ui/input_grab.h"
#include "ui/notes_window.h"
#include "ui/preflight_window.h"
#include "ui/scene_window.h"
#include "ui/settings_window.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <SDL_mixer.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QSemaphore>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

using namespace dj;
using namespace dj::test;

using Edit = std::function<void(SettingsWindow &)>;
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Json)

namespace {

// The record the window starts from: the defaults in English, plus overrides.
Config start_record(const Json &overrides = Json::object()) {
    Config c = DEFAULT_CFG;
    c["language"] = "en";
    for (auto it = overrides.begin(); it != overrides.end(); ++it) c[it.key()] = it.value();
    return c;
}

// A window over `cfg` that records what it hands on; no device lister, no browser.
struct Win {
    std::optional<Config> handed;
    int hand_count = 0;
    QList<QUrl> opened;
    QPointer<SettingsWindow> w;
    explicit Win(const Config &cfg, std::function<QStringList()> devices = {},
                 std::function<QStringList()> outputs = {}) {
        SettingsWindow::Services s;
        s.list_devices = std::move(devices);
        s.list_outputs = std::move(outputs);
        s.open_url = [this](const QUrl &u) { opened.append(u); };
        s.backup_dir = home_path(BACKUP_DIR);
        w = new SettingsWindow(nullptr, cfg, [this](const Config &c) {
            handed = c;
            ++hand_count;
        }, s);
        w->show();
    }
    ~Win() {
        if (w) delete w.data();
    }
    SettingsWindow *operator->() { return w.data(); }
};

void click_radio(const std::vector<std::pair<QString, QRadioButton *>> &group, const QString &value) {
    for (const auto &[v, b] : group)
        if (v == value) b->click();
}

QString checked_of(const std::vector<std::pair<QString, QRadioButton *>> &group) {
    QString found;
    for (const auto &[v, b] : group)
        if (b->isChecked()) found += (found.isEmpty() ? QString() : QStringLiteral(",")) + v;
    return found;
}

QByteArray config_file_bytes() {
    QFile f(config_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The level of a curve as the fade-out's formulas give it.
double formula(const QString &curve, double t) {
    if (curve == "expo") return 1.0 - std::pow(t, 0.4);
    if (curve == "sine") return std::cos(t * std::numbers::pi / 2.0);
    if (curve == "log") return 1.0 - std::log(1.0 + 9.0 * t) / std::log(10.0);
    return 1.0 - t;
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init() {
        install_scripted_dialogs();
        QFile::remove(config_path());
    }

    // Each control writes its own key, typed as the record keeps it; nothing else moves.
    void save_reads_each_control_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("expected");
        auto row = [](const char *name, Edit e, const char *key, Json v) {
            QTest::newRow(name) << e << QString::fromLatin1(key) << v;
        };
        row("event name", [](SettingsWindow &w) { w.e_event_name->setText("Gala d'été"); }, "event_name", "Gala d'été");
        row("event duration", [](SettingsWindow &w) { w.sp_event_dur->set_text_value("245"); }, "event_duration", 245);
        row("duration cut to whole", [](SettingsWindow &w) { w.sp_event_dur->set_text_value("12.7"); },
            "event_duration", 12);
        row("decimal comma", [](SettingsWindow &w) { w.sp_event_dur->set_text_value(" 99,9 "); }, "event_duration", 99);
        // Typed beyond the range: stored at the nearest bound, as the timers would use it.
        row("typed above range", [](SettingsWindow &w) { w.sp_event_dur->set_text_value("1000"); }, "event_duration",
            600);
        row("typed below range", [](SettingsWindow &w) { w.sp_event_dur->set_text_value("3"); }, "event_duration", 10);
        row("typed negative", [](SettingsWindow &w) { w.sp_sleep->set_text_value("-5"); }, "sleep_timer_min", 0);
        row("sleep above range", [](SettingsWindow &w) { w.sp_sleep->set_text_value("240"); }, "sleep_timer_min", 180);
        row("alert above range", [](SettingsWindow &w) { w.sp_alert->set_text_value("45,5"); }, "countdown_alert", 30);
        row("arrow stops at top", [](SettingsWindow &w) {
            w.sp_alert->set_text_value("29");
            w.sp_alert->stepBy(5);
        }, "countdown_alert", 30);
        row("language", [](SettingsWindow &w) { click_radio(w.rb_lang, "de"); }, "language", "de");
        row("auto log", [](SettingsWindow &w) { w.chk_auto_log->setChecked(false); }, "auto_log", false);
        row("device", [](SettingsWindow &w) { click_radio(w.rb_devices, w.rb_devices.back().first); }, "sound_device",
            fixed_sound_devices().back().toStdString());
        row("sample rate", [](SettingsWindow &w) { w.cmb_rate->setCurrentText("48000"); }, "sample_rate", 48000);
        row("buffer", [](SettingsWindow &w) { w.cmb_buffer->setCurrentText("1024"); }, "buffer_size", 1024);
        row("auto next", [](SettingsWindow &w) { w.chk_auto_next->setChecked(true); }, "auto_next", true);
        row("lock", [](SettingsWindow &w) { w.chk_lock->setChecked(true); }, "lock_while_playing", true);
        row("show bpm", [](SettingsWindow &w) { w.chk_show_bpm->setChecked(false); }, "show_bpm", false);
        row("show category", [](SettingsWindow &w) { w.chk_show_cat->setChecked(false); }, "show_category", false);
        row("show notes", [](SettingsWindow &w) { w.chk_show_notes->setChecked(false); }, "show_notes", false);
        row("show waveform", [](SettingsWindow &w) { w.chk_show_waveform->setChecked(false); }, "show_waveform", false);
        row("show vu", [](SettingsWindow &w) { w.chk_show_vu->setChecked(false); }, "show_vu", false);
        row("replay gain", [](SettingsWindow &w) { w.chk_replay_gain->setChecked(true); }, "replay_gain", true);
        row("alert", [](SettingsWindow &w) { w.sp_alert->set_text_value("25"); }, "countdown_alert", 25);
        row("sleep", [](SettingsWindow &w) { w.sp_sleep->set_text_value("30"); }, "sleep_timer_min", 30);
        row("curve", [](SettingsWindow &w) { click_radio(w.rb_curves, "sine"); }, "fade_curve", "sine");
        row("theme", [](SettingsWindow &w) { click_radio(w.rb_themes, "neon"); }, "theme", "neon");
        row("folder", [](SettingsWindow &w) { w.e_folder->setText("/srv/music/heats"); }, "last_folder",
            "/srv/music/heats");
        row("bass", [](SettingsWindow &w) { w.eq_sliders[0]->setValue(5); }, "eq_bass", 5);
        row("treble", [](SettingsWindow &w) { w.eq_sliders[2]->setValue(-3); }, "eq_treble", -3);
        row("play key", [](SettingsWindow &w) { w.e_hotkeys[0].second->setText("p"); }, "hotkey_play", "p");
        row("cue key", [](SettingsWindow &w) { w.e_hotkeys[8].second->setText("F5"); }, "hotkey_cue", "F5");
    }
    void save_reads_each_control() {
        QFETCH(Edit, edit);
        QFETCH(QString, key);
        QFETCH(Json, expected);
        // Keys the window does not edit, and one the program does not know, ride along.
        const Config before = start_record({{"volume", 0.42}, {"fade_target", 105.0}, {"my_own_key", {1, 2}}});
        Win win(before);
        edit(*win.w);
        win->_save();
        QVERIFY(win.handed);
        const Config &out = *win.handed;
        const std::string k = key.toStdString();
        QCOMPARE(QString::fromStdString(out.at(k).dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(out.at(k).type(), expected.type());
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.key() != k) QVERIFY2(out.at(it.key()) == it.value(), it.key().c_str());
        QCOMPARE(out.size(), before.size());
        QCOMPARE(QString::fromStdString(dump_config(load_config())), QString::fromStdString(dump_config(out)));
        QTRY_VERIFY(!win.w);  // closed (and deleted)
    }

    // Any spin box without a number stops Save before anything is stored.
    void save_refuses_text_in_a_spin_box_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        const char *texts[] = {"abc", "", "12abc", "1e3", "--4", "99999999999999"};
        for (int box = 0; box < 3; ++box)
            for (const char *t : texts) QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(box).arg(t))) << box << t;
    }
    void save_refuses_text_in_a_spin_box() {
        QFETCH(int, box);
        QFETCH(QString, text);
        save_config(start_record());
        const QByteArray file_before = config_file_bytes();
        Win win(start_record());
        win->e_event_name->setText("changed");
        TextSpinBox *boxes[] = {win->sp_event_dur, win->sp_alert, win->sp_sleep};
        boxes[box]->set_text_value(text);
        win->_save();
        QVERIFY(!win.handed);
        QCOMPARE(config_file_bytes(), file_before);
        QVERIFY(win.w && win->isVisible());
        QCOMPARE(boxes[box]->text_value(), text);  // left as typed, for the DJ to correct
    }

    // Leaving a spin box brings a number typed beyond its range to the nearest bound; other
    // text stays for Save to refuse.
    void typed_out_of_range_on_leaving_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sleep 240") << 2 << "240" << "180";
        QTest::newRow("event 1000") << 0 << "1000" << "600";
        QTest::newRow("alert 1") << 1 << "1" << "3";
        QTest::newRow("in range") << 1 << "12" << "12";
        QTest::newRow("letters stay") << 0 << "abc" << "abc";
    }
    void typed_out_of_range_on_leaving() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Win win(start_record());
        QVERIFY(QTest::qWaitForWindowActive(win.w));
        TextSpinBox *boxes[] = {win->sp_event_dur, win->sp_alert, win->sp_sleep};
        for (int i = 0; i < win->tabs->count(); ++i)
            if (win->tabs->widget(i)->isAncestorOf(boxes[box])) win->tabs->setCurrentIndex(i);
        boxes[box]->setFocus();
        QTRY_VERIFY(boxes[box]->hasFocus());
        boxes[box]->set_text_value(typed);
        win->tabs->setFocus();
        QTRY_VERIFY(!boxes[box]->hasFocus());
        QCOMPARE(boxes[box]->text_value(), shown);
    }

    // A shortcut that could not act is refused at Save, in the user's language: the
    // Shortcuts tab comes forward, the field is marked and focused, the box names the key
    // and the reason, and nothing is stored. Mended, the mark goes and Save goes through.
    void shortcut_refused_at_save_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");  // the whole reason as the box must show it
        QTest::addColumn<QString>("mended");
        set_lang("en");
        QTest::newRow("Rigth en") << "en" << 3 << "Rigth" << T("hk_bad_name").arg("Rigth") << "Right";
        set_lang("fr");
        QTest::newRow("Space fr") << "fr" << 0 << "Space" << T("hk_bad_case").arg("Space", "space") << "space";
        set_lang("de");
        QTest::newRow("empty de") << "de" << 8 << "" << T("hk_empty") << "c";
        QTest::newRow("same key de") << "de" << 2 << "f" << T("hk_same_key").arg("f", hotkey_row_label(1)) << "s";
        set_lang("en");
        QTest::newRow("digit en") << "en" << 8 << "3" << T("hk_digit_key").arg("3") << "KP_3";
        QTest::newRow("modifier en") << "en" << 7 << "Control_L" << T("hk_modifier").arg("Control_L") << "F11";
    }
    void shortcut_refused_at_save() {
        QFETCH(QString, lang);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        QFETCH(QString, mended);
        set_lang(lang);
        const auto back_to_french = qScopeGuard([] { set_lang("fr"); });
        ScriptedDialogs *dlg = install_scripted_dialogs();
        save_config(start_record());
        const QByteArray file_before = config_file_bytes();
        Win win(start_record());
        QVERIFY(QTest::qWaitForWindowActive(win.w));
        KeyCaptureField *field = win->e_hotkeys[size_t(row)].second;
        field->setText(typed);
        win->_save();
        QVERIFY(!win.handed);
        QCOMPARE(config_file_bytes(), file_before);
        QCOMPARE(dlg->calls.size(), 1);
        QCOMPARE(dlg->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dlg->calls[0].title, T("hk_refused_title"));
        QCOMPARE(dlg->calls[0].text, T("hk_refused_msg") + hotkey_row_label(size_t(row)) + " — " + reason);
        QVERIFY(win->hotkey_marked(size_t(row)));
        for (size_t i = 0; i < win->e_hotkeys.size(); ++i)
            if (int(i) != row) QVERIFY(!win->hotkey_marked(i));
        QVERIFY(win->tabs->currentWidget()->isAncestorOf(field));
        QTRY_VERIFY(field->hasFocus());
        field->setText(mended);
        QVERIFY(!win->hotkey_marked(size_t(row)));
        win->_save();
        QVERIFY(win.handed);
        QCOMPARE(QString::fromStdString((*win.handed)[HOTKEY_ROWS[size_t(row)].key].get<std::string>()), mended);
    }

    // The wheel changes a drop-down, a spin box or a slider only once it has the focus.
    void wheel_only_when_focused_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("sample rate") << "rate";
        QTest::newRow("spin box") << "spin";
        QTest::newRow("slider") << "slider";
    }
    void wheel_only_when_focused() {
        QFETCH(QString, control);
        Win win(start_record());
        QVERIFY(QTest::qWaitForWindowActive(win.w));
        QWidget *w = control == "rate" ? static_cast<QWidget *>(win->cmb_rate)
                     : control == "spin" ? static_cast<QWidget *>(win->sp_alert)
                                         : static_cast<QWidget *>(win->eq_sliders[0]);
        for (int i = 0; i < win->tabs->count(); ++i)
            if (win->tabs->widget(i)->isAncestorOf(w)) win->tabs->setCurrentIndex(i);
        const auto value = [&] {
            if (control == "rate") return win->cmb_rate->currentText();
            if (control == "spin") return win->sp_alert->text_value();
            return QString::number(win->eq_sliders[0]->value());
        };
        const auto wheel = [&](int steps) {
            for (int i = 0; i < steps; ++i) {
                const QPoint c = w->rect().center();
                QWheelEvent e(c, w->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
                QApplication::sendEvent(w, &e);
            }
        };
        win->btn_save->setFocus();
        QTRY_VERIFY(!w->hasFocus());
        const QString before = value();
        wheel(2);
        QCOMPARE(value(), before);
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        wheel(2);
        QVERIFY2(value() != before, qPrintable(value()));
    }

    // The spin boxes take the theme's field colour, as the text fields do, on every theme.
    void spin_boxes_take_the_theme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark_purple") << "dark_purple";
        QTest::newRow("neon") << "neon";
        QTest::newRow("light") << "light";
    }
    void spin_boxes_take_the_theme() {
        QFETCH(QString, theme);
        apply_theme(theme);
        const auto back = qScopeGuard([] { apply_theme("dark_purple"); });
        Win win(start_record());
        QVERIFY(QTest::qWaitForWindowExposed(win.w));
        win->tabs->setCurrentIndex(0);
        TextSpinBox *sp = win->sp_event_dur;
        sp->set_text_value(QString());
        QTRY_VERIFY(sp->isVisible());
        const QImage img = sp->grab().toImage();
        // Left of the arrows and clear of any text: the box's own ground.
        const QColor ground = img.pixelColor(img.width() / 3, img.height() / 2);
        QCOMPARE(ground.name(), QColor(C("BG4")).name());
    }

    // Screen readers hear the secondary windows announced as windows or dialogs.
    void windows_are_announced_as_such() {
        Win win(start_record());
        History history;
        const TrackPtr track = TrackEntry::make_file("/m/a.mp3", "a");
        const std::pair<QWidget *, QAccessible::Role> windows[] = {
            {win.w, QAccessible::Dialog},
            {new TrackNotesWindow(nullptr, *track, [](const NoteFields &) {}), QAccessible::Dialog},
            {new DancerWindow(nullptr, "a", "", [](const QString &) {}), QAccessible::Dialog},
            {new HistoryWindow(nullptr, history), QAccessible::Window},
            {new PreflightWindow(nullptr), QAccessible::Window},
            {new SceneWindow(nullptr, [] { return SceneState{}; }), QAccessible::Window},
        };
        for (const auto &[w, role] : windows) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(iface, qPrintable(w->objectName()));
            QCOMPARE(iface->role(), role);
            QVERIFY(iface->role() != QAccessible::Client);  // what AT-SPI reads as "filler"
            if (w != win.w) delete w;
        }
    }

    // Only the system's own outputs are marked: the nine fixed names all play through the
    // default output, and a card name the system does not offer as an output is not one.
    void real_outputs_are_marked() {
        const QStringList listed = fixed_sound_devices() << "PCH [HDA Intel PCH]" << "USB Audio CODEC";
        Win win(start_record(), [listed] { return listed; },
                [] { return QStringList{"USB Audio CODEC", "HDMI Audio"}; });
        QTRY_VERIFY(win->devices_listed());
        win->tabs->setCurrentIndex(1);
        QCOMPARE(int(win->lbl_device_marks.size()), 1);
        QLabel *mark = win->lbl_device_marks[0];
        QCOMPARE(mark->text(), QStringLiteral("● ") + T("device_real"));
        const auto it = std::find_if(win->rb_devices.begin(), win->rb_devices.end(),
                                     [](const auto &p) { return p.first == "USB Audio CODEC"; });
        QVERIFY(it != win->rb_devices.end());
        QTRY_VERIFY(mark->isVisible());
        QCOMPARE(mark->geometry().center().y(), it->second->geometry().center().y());
        QVERIFY(mark->geometry().left() > it->second->geometry().left());
    }

    void reset_asks_first_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void reset_asks_first() {
        QFETCH(bool, yes);
        ScriptedDialogs *dlg = install_scripted_dialogs();
        dlg->yes_no.enqueue(yes);
        const Config before = start_record({{"volume", 0.3}, {"event_name", "Open de Lyon"}});
        save_config(before);
        const QByteArray file_before = config_file_bytes();
        Win win(before);
        win->e_event_name->setText("typed but not saved");
        win->btn_reset->click();
        QCOMPARE(dlg->calls.size(), 1);
        QCOMPARE(dlg->calls[0].kind, QStringLiteral("yes_no"));
        QCOMPARE(dlg->calls[0].text, T("settings_reset_msg"));
        QCOMPARE(dlg->calls[0].default_answer, std::optional<Answer>(Answer::no));
        QCOMPARE(dlg->calls[0].escape_answer, std::optional<Answer>(Answer::no));
        if (!yes) {
            QVERIFY(!win.handed);
            QCOMPARE(config_file_bytes(), file_before);
            QVERIFY(win.w && win->isVisible());
            return;
        }
        QVERIFY(win.handed);
        QVERIFY(*win.handed == DEFAULT_CFG);
        QCOMPARE(QString::fromStdString(dump_config(load_config())), QString::fromStdString(dump_config(DEFAULT_CFG)));
        QTRY_VERIFY(!win.w);
    }

    // Through the real question: Space and Return answer No, the settings stay.
    void reset_keys_answer_no_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void reset_keys_answer_no() {
        QFETCH(int, key);
        const Config before = start_record({{"volume", 0.3}});
        save_config(before);
        const QByteArray file_before = config_file_bytes();
        Win win(before);
        set_dialogs(nullptr);
        const auto seen = press_in_next_box(key);
        win->btn_reset->click();
        install_scripted_dialogs();
        QVERIFY(seen->opened);
        QVERIFY(!win.handed);
        QCOMPARE(config_file_bytes(), file_before);
    }

    // A value the choices lack is shown as stored, selects no button and is saved unchanged.
    void stored_values_outside_the_choices() {
        Win win(start_record({{"sample_rate", 32000}, {"buffer_size", 3000}, {"theme", "sunset"},
                              {"sound_device", "default"}, {"language", ""}, {"fade_curve", "bounce"},
                              {"event_duration", 5}}));
        QCOMPARE(win->cmb_rate->currentText(), QStringLiteral("32000"));
        QCOMPARE(win->cmb_buffer->currentText(), QStringLiteral("3000"));
        QCOMPARE(checked_of(win->rb_themes), QString());
        QCOMPARE(checked_of(win->rb_devices), QString());
        QCOMPARE(checked_of(win->rb_lang), QString());
        QCOMPARE(checked_of(win->rb_curves), QString());
        QCOMPARE(win->sp_event_dur->text_value(), QStringLiteral("5"));
        win->_save();
        QVERIFY(win.handed);
        const Config &out = *win.handed;
        QVERIFY(out["sample_rate"] == 32000 && out["sample_rate"].is_number_integer());
        QVERIFY(out["buffer_size"] == 3000);
        QVERIFY(out["theme"] == "sunset");
        QVERIFY(out["sound_device"] == "default");
        QVERIFY(out["language"] == "");
        QVERIFY(out["fade_curve"] == "bounce");
        // Beyond its box's range, it is stored at the nearest bound, as the countdown uses it.
        QVERIFY(out["event_duration"] == 10);
    }

    // Every key of a hand-edited record holds a value of the wrong type: the window opens
    // on its fallbacks and Save writes well-typed values.
    void wrong_types_show_fallbacks_data() {
        QTest::addColumn<Json>("bad");
        QTest::newRow("string") << Json("oops");
        QTest::newRow("number") << Json(7.5);
        QTest::newRow("bool") << Json(true);
        QTest::newRow("object") << Json::object({{"a", 1}});
        QTest::newRow("array") << Json::array({1, 2});
        QTest::newRow("null") << Json();
    }
    void wrong_types_show_fallbacks() {
        QFETCH(Json, bad);
        Config cfg = DEFAULT_CFG;
        for (auto it = cfg.begin(); it != cfg.end(); ++it) it.value() = bad;
        Win win(cfg);
        const bool is_str = bad.is_string(), is_num = bad.is_number(), is_bool = bad.is_boolean();
        QCOMPARE(win->e_event_name->text(), is_str ? QStringLiteral("oops") : QString());
        QCOMPARE(win->sp_event_dur->text_value(), is_num ? QStringLiteral("7") : QStringLiteral("180"));
        QCOMPARE(win->cmb_rate->currentText(), is_num ? QStringLiteral("7") : QStringLiteral("44100"));
        QCOMPARE(checked_of(win->rb_lang), is_str ? QString() : QStringLiteral("fr"));
        QCOMPARE(checked_of(win->rb_curves), is_str ? QString() : QStringLiteral("expo"));
        QCOMPARE(checked_of(win->rb_themes), is_str ? QString() : QStringLiteral("dark_purple"));
        QCOMPARE(win->chk_auto_log->isChecked(), is_bool ? true : true);
        QCOMPARE(win->chk_auto_next->isChecked(), is_bool);
        QCOMPARE(win->e_hotkeys[0].second->text(), is_str ? QStringLiteral("oops") : QStringLiteral("space"));
        QCOMPARE(win->eq_labels[0]->text(), is_num ? QStringLiteral("+7 dB") : QStringLiteral("+0 dB"));
        // Nine times the same name that is no key would be refused; the types are the point here.
        if (is_str)
            for (size_t i = 0; i < HOTKEY_ROWS.size(); ++i)
                win->e_hotkeys[i].second->setText(QString::fromLatin1(HOTKEY_ROWS[i].fallback));
        win->_save();
        QVERIFY(win.handed);
        const Config &out = *win.handed;
        for (const char *k : {"sample_rate", "buffer_size", "event_duration", "countdown_alert", "sleep_timer_min",
                              "eq_bass", "eq_mid", "eq_treble"})
            QVERIFY2(out[k].is_number_integer(), k);
        for (const char *k : {"auto_log", "auto_next", "lock_while_playing", "show_bpm", "show_category",
                              "show_notes", "show_waveform", "show_vu", "replay_gain"})
            QVERIFY2(out[k].is_boolean(), k);
        for (const char *k : {"event_name", "language", "sound_device", "fade_curve", "theme", "last_folder",
                              "hotkey_play", "hotkey_cue"})
            QVERIFY2(out[k].is_string(), k);
        // Keys the window does not edit keep what they held.
        QVERIFY(out["volume"] == bad && out["waveform_cache"] == bad);
    }

    // The ReplayGain box comes right after the level-meter box and says its state.
    void replay_gain_box_says_its_state() {
        set_lang(QStringLiteral("en"));
        Config cfg = DEFAULT_CFG;
        Win win(cfg);
        QCheckBox *box = win->chk_replay_gain;
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("ReplayGain: OFF"));
        box->setChecked(true);
        QCOMPARE(box->text(), QStringLiteral("ReplayGain: ON"));
        // Built right after the level-meter box, so it sits under it in the page's column.
        const QList<QCheckBox *> boxes = box->parentWidget()->findChildren<QCheckBox *>();
        const qsizetype vu = boxes.indexOf(win->chk_show_vu);
        QVERIFY(vu >= 0);
        QCOMPARE(boxes.value(vu + 1), box);
        set_lang(QStringLiteral("fr"));
        cfg["replay_gain"] = true;
        Win on(cfg);
        QCOMPARE(on->chk_replay_gain->text(), QStringLiteral("ReplayGain : ON"));
        QVERIFY(on->chk_replay_gain->isChecked());
    }

    // The preview's points follow the fade-out's formulas exactly.
    void curve_preview_points_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<int>("w");
        for (const char *c : {"expo", "sine", "log", "linear", "unknown"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 620").arg(c))) << c << 620;
            QTest::newRow(qPrintable(QStringLiteral("%1 333").arg(c))) << c << 333;
        }
        QTest::newRow("no width yet") << "expo" << 0;
    }
    void curve_preview_points() {
        QFETCH(QString, curve);
        QFETCH(int, w);
        const CurvePicture pic = curve_picture(curve, w);
        const int width = w > 0 ? w : 620;
        QCOMPARE(pic.w, width);
        QCOMPARE(pic.h, 90);
        QCOMPARE(int(pic.points.size()), 101);
        for (int i = 0; i <= 100; ++i) {
            const double t = i / 100.0;
            const QPoint expect(int(t * width), int((1.0 - formula(curve, t)) * 84) + 3);
            // The last point is silence for every curve: the bottom line at 87.
            QCOMPARE(pic.points[size_t(i)], i == 100 ? QPoint(width, 87) : expect);
        }
        QCOMPARE(pic.points.front().y(), 3);
        QCOMPARE(int(pic.texts.size()), 2);
        QCOMPARE(pic.texts[0].text, QStringLiteral("100%"));
        QCOMPARE(pic.texts[0].top_left, QPoint(6, 4));
        QCOMPARE(pic.texts[1].text, QStringLiteral("0%"));
        QCOMPARE(pic.texts[1].top_left, QPoint(6, 78));
    }

    // A curve button redraws the preview at once; Cancel keeps the stored curve.
    void curve_button_redraws_before_save() {
        save_config(start_record());
        const QByteArray file_before = config_file_bytes();
        Win win(start_record());
        win->tabs->setCurrentIndex(3);
        QTRY_VERIFY(win->curve_cv->isVisible());
        const int w = win->curve_cv->width();
        QCOMPARE(win->curve_cv->picture().points, curve_picture("expo", w).points);
        click_radio(win->rb_curves, "log");
        QCOMPARE(win->curve_cv->picture().points, curve_picture("log", w).points);
        QVERIFY(win->curve_cv->picture().points != curve_picture("expo", w).points);
        win->btn_cancel->click();
        QTRY_VERIFY(!win.w);
        QVERIFY(!win.handed);
        QCOMPARE(config_file_bytes(), file_before);
    }

    void equaliser_labels_data() {
        QTest::addColumn<int>("db");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "+0 dB";
        QTest::newRow("plus") << 5 << "+5 dB";
        QTest::newRow("minus") << -3 << "-3 dB";
        QTest::newRow("top") << 12 << "+12 dB";
        QTest::newRow("bottom") << -12 << "-12 dB";
    }
    void equaliser_labels() {
        QFETCH(int, db);
        QFETCH(QString, text);
        Win win(start_record({{"eq_mid", 1}}));
        QCOMPARE(win->eq_labels[1]->text(), QStringLiteral("+1 dB"));
        win->eq_sliders[1]->setValue(db);
        QCOMPARE(win->eq_labels[1]->text(), text);
    }

    void about_counts_backups() {
        const QString dir = home_path(BACKUP_DIR);
        QDir().mkpath(dir);
        for (const char *n : {"backup_20261221_a.djsl", "backup_20261221_b.djsl", "notes.txt", "xbackup_c.djsl"})
            QVERIFY(write_file_bytes(dir + "/" + n, "x"));
        QVERIFY(QDir().mkpath(dir + "/backup_folder"));
        {
            Win win(start_record());
            QCOMPARE(win->lbl_backups->text(), QStringLiteral("3 fichier(s) dans DJTavrel_Backups"));
            win->btn_youtube->click();
            win->btn_website->click();
            QCOMPARE(win.opened, (QList<QUrl>{QUrl(MAKER_YOUTUBE), QUrl(MAKER_WEBSITE)}));
        }
        QCOMPARE(backup_count(dir), 3);
        QCOMPARE(backup_count(dir + "/no_such_folder"), 0);
        QCOMPARE(backup_count(dir + "/notes.txt"), 0);
        QFile::setPermissions(dir, QFileDevice::WriteOwner);
        {
            UnprivilegedScope nobody;
            QCOMPARE(backup_count(dir), 0);
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The device list arrives from its worker; the window neither waits for it nor minds
    // being gone before it comes.
    void device_list_from_worker() {
        auto gate = std::make_shared<QSemaphore>(0);
        const QStringList listed = fixed_sound_devices() << "USB Audio CODEC";
        {
            Win win(start_record({{"sound_device", "USB Audio CODEC"}}), [gate, listed] {
                gate->acquire();
                return listed;
            });
            QVERIFY(!win->devices_listed());
            QCOMPARE(checked_of(win->rb_devices), QString());
            gate->release();
            QTRY_VERIFY(win->devices_listed());
            QCOMPARE(int(win->rb_devices.size()), listed.size());
            QCOMPARE(checked_of(win->rb_devices), QStringLiteral("USB Audio CODEC"));
        }
        {
            // Saved before the list came: the stored device stays.
            Win win(start_record({{"sound_device", "USB Audio CODEC"}}), [gate, listed] {
                gate->acquire();
                return listed;
            });
            win->_save();
            QVERIFY(win.handed && (*win.handed)["sound_device"] == "USB Audio CODEC");
            QTRY_VERIFY(!win.w);
            gate->release();
        }
        {
            // Closed and deleted before the list came.
            Win win(start_record(), [gate, listed] {
                gate->acquire();
                return listed;
            });
            delete win.w.data();
            gate->release();
        }
        // Let both late lists reach the UI thread, where they must find no window.
        QTest::qWait(300);
        QCoreApplication::processEvents();
    }

    // The "Audio" box of a save opens over the main window while the settings window still
    // holds its grab: the box must take its click, or nothing could ever close it.
    void a_box_over_the_grab_takes_its_click() {
        AppFixture a(make_list("F", fresh_home().path()));
        a->settings_list_devices = [] { return fixed_sound_devices(); };
        SettingsWindow *w = a->_open_settings();
        QTRY_VERIFY(w->grab->active());
        QMessageBox box(QMessageBox::Information, QStringLiteral("Audio"), T("reinit_ok"), QMessageBox::Ok, a.app.get());
        bool clicked = false;
        QTimer::singleShot(100, &box, [&] {
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            clicked = true;
        });
        // A box the grab starves is closed by this guard instead, with another answer.
        QTimer::singleShot(5000, &box, [&] { box.done(-1); });
        const int answer = box.exec();
        QVERIFY(clicked);
        QCOMPARE(answer, int(QMessageBox::Ok));
        // The main window itself stays shut out while the settings are open.
        QVERIFY(w->grab->active());
        a->_search_var->setFocus();
        QTest::keyClicks(a->_search_var, QStringLiteral("x"));
        QCOMPARE(a->_search_var->text(), QString());
        w->close();
    }

    // Hotkeys typed into the window's fields stay in them.
    void hotkeys_wait_while_open() {
        AppFixture a(make_list("FF", fresh_home().path()));
        a->settings_list_devices = [] { return fixed_sound_devices(); };
        a->on_play_row(0);
        QVERIFY(a->engine->is_active());
        SettingsWindow *w = a->_open_settings();
        QTRY_VERIFY(w->grab->active());
        w->e_event_name->setFocus();
        QTest::keyClick(w->e_event_name, Qt::Key_S);  // the stop key
        QTest::keyClick(w->e_event_name, Qt::Key_Space);
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
        QVERIFY(w->e_event_name->text().endsWith(QStringLiteral("s ")));
        w->close();
    }

    // What the main window does at once with a saved record.
    void apply_takes_effect_data() {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("nothing") << Json::object() << false;
        QTest::newRow("event name") << Json{{"event_name", "Championnat régional"}} << false;
        QTest::newRow("same rate as float") << Json{{"sample_rate", 44100.0}} << false;
        QTest::newRow("rate") << Json{{"sample_rate", 48000}} << true;
        QTest::newRow("buffer") << Json{{"buffer_size", 1024}} << true;
        // Names that lead to the output already open (the default one) open nothing.
        QTest::newRow("device not offered") << Json{{"sound_device", "pulse"}} << false;
        QTest::newRow("fixed device name") << Json{{"sound_device", "Casque / Écouteurs"}} << false;
        QTest::newRow("play key") << Json{{"hotkey_play", "p"}} << false;
        QTest::newRow("sleep") << Json{{"sleep_timer_min", 20}} << false;
    }
    void apply_takes_effect() {
        QFETCH(Json, changes);
        QFETCH(bool, reopens);
        AppFixture a(make_list("FF", fresh_home().path()));
        double now = 1000.0;
        a->_now = [&now] { return now; };
        Config next = a->cfg;
        for (auto it = changes.begin(); it != changes.end(); ++it) next[it.key()] = it.value();
        a->on_play_row(0);
        QVERIFY(a->engine->is_active());
        QTRY_VERIFY(a->engine->get_pos() > 0.3);
        const double pos_before = a->engine->get_pos();
        a->_apply_settings(next);

        QVERIFY(a->cfg == next);
        QVERIFY(a->engine->config() == next);
        // Re-opened or not, the track plays on from where it was.
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
        QVERIFY2(a->engine->get_pos() >= pos_before, qPrintable(QString::number(a->engine->get_pos())));
        QCOMPARE(a->lbl_status->text(), T("playing"));
        QCOMPARE(QString::fromStdString(dump_config(written_config(*a))), QString::fromStdString(dump_config(next)));
        QCOMPARE(a->lbl_ev_name->text(), cfg_str(next, "event_name"));
        if (reopens) {
            QCOMPARE(a.dialogs->calls.size(), 1);
            QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("info"));
            QCOMPARE(a.dialogs->calls[0].title, QStringLiteral("Audio"));
            QCOMPARE(a.dialogs->calls[0].text, T("reinit_ok"));
            if (changes.contains("sample_rate")) {
                int freq = 0;
                QVERIFY(Mix_QuerySpec(&freq, nullptr, nullptr) != 0);
                QCOMPARE(freq, 48000);
            }
        } else {
            QCOMPARE(a.dialogs->calls.size(), 0);
        }
        if (next["sleep_timer_min"] == 20) {
            QCOMPARE(a->_sleep_end.value_or(-1), 1000.0 + 1200.0);
            now = 1500.0;
            a->_apply_settings(next);  // saved again: counted from this save
            QCOMPARE(a->_sleep_end.value_or(-1), 1500.0 + 1200.0);
        } else {
            QVERIFY(!a->_sleep_end);
        }
        if (next["hotkey_play"] == "p") {
            a->on_play_row(0);
            const auto press = [&](Qt::Key key, const QString &text) {
                QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
                QApplication::sendEvent(a.app.get(), &e);
            };
            press(Qt::Key_Space, " ");
            QVERIFY(!a->engine->is_paused());  // the old key no longer acts
            press(Qt::Key_P, "p");
            QVERIFY(a->engine->is_paused());
        }
    }

    // 0 is offered as "off": saving it disarms a countdown armed before. A key that the
    // window merely writes out at its fallback (absent before) re-opens nothing.
    void apply_sleep_off_and_fallbacks() {
        AppFixture a(make_list("FF", fresh_home().path()));
        double now = 1000.0;
        a->_now = [&now] { return now; };
        Config armed = a->cfg;
        armed["sleep_timer_min"] = 20;
        a->_apply_settings(armed);
        QVERIFY(a->_sleep_end);
        QVERIFY(!a->lbl_sleep->text().isEmpty());
        Config off = armed;
        off["sleep_timer_min"] = 0;
        a->_apply_settings(off);
        QVERIFY(!a->_sleep_end);
        QVERIFY(a->lbl_sleep->text().isEmpty());

        Config bare = a->cfg;
        for (const char *k : {"sample_rate", "buffer_size", "sound_device"}) bare.erase(k);
        a->cfg = bare;
        a->on_play_row(0);
        Config filled = bare;
        filled["sample_rate"] = 44100;
        filled["buffer_size"] = 4096;
        filled["sound_device"] = "default";
        a->_apply_settings(filled);
        QCOMPARE(a.dialogs->calls.size(), 0);
        QVERIFY(a->engine->is_active());
    }

    // A device that does not open: the error box, the engine not ready, and Play then
    // reports no audio.
    void failed_reopen_reports() {
        AppFixture a(make_list("FF", fresh_home().path()));
        Config next = a->cfg;
        next["sample_rate"] = 22050;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            a->_apply_settings(next);
        }
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(a.dialogs->calls[0].title, QStringLiteral("Audio"));
        QCOMPARE(a.dialogs->calls[0].text, T("reinit_err"));
        QVERIFY(!a->engine->ready());
        a.dialogs->calls.clear();
        a->on_play_row(0);
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].text, T("no_audio_lib"));
    }

    // Saved while a fade-out runs, with a new rate: the fade goes on on the new output and
    // ends as fades end, once.
    void apply_during_a_fade() {
        AppFixture a(make_list("FF", fresh_home().path()));
        qobject_cast<StepSlider *>(a->fade_dur_var)->set_value_f(2.0);
        a->on_play_row(0);
        a->_force_fade();
        QVERIFY(a->_fading);
        Config next = a->cfg;
        next["sample_rate"] = 48000;
        a->_apply_settings(next);
        QVERIFY(a->_fading);
        QVERIFY(a->engine->is_active());
        QVERIFY(a->engine->_is_fading());
        QCOMPARE(a->lbl_status->text(), T("fading"));
        QTRY_COMPARE_WITH_TIMEOUT(a->lbl_status->text(), T("finished"), 10000);
        QVERIFY(!a->_fading);
        QVERIFY(!a->engine->is_active());
        QCOMPARE(int(a->_history.size()), 1);
    }

    // After Reset the two fade toggles show what the player now does: the defaults.
    void reset_shows_the_fade_toggles() {
        AppFixture a({}, Json{{"fade_out_enabled", false}, {"fade_in_duration", 2.0}});
        QCOMPARE(a->btn_fade_out_tog->text(), QStringLiteral("Fade-Out: OFF"));
        QCOMPARE(a->btn_fade_in->text(), QStringLiteral("Fade-In: 2s"));
        a->_apply_settings(Config(DEFAULT_CFG));
        QVERIFY(cfg_bool(a->cfg, "fade_out_enabled"));
        QCOMPARE(a->btn_fade_out_tog->text(), QStringLiteral("Fade-Out: ON"));
        QCOMPARE(a->btn_fade_out_tog->base_color(), C("ACCENT"));
        QCOMPARE(a->btn_fade_in->text(), QStringLiteral("Fade-In: OFF"));
        QCOMPARE(a->btn_fade_in->base_color(), C("BG4"));
        // And the toggles go on from there.
        a->_toggle_fade_out_enabled();
        QCOMPARE(a->btn_fade_out_tog->text(), QStringLiteral("Fade-Out: OFF"));
    }

    // The ⚙ button opens one window over the record in use; Reset hands on the defaults
    // while the sliders keep the values in use.
    void gear_button_and_reset_in_the_main_window() {
        AppFixture a({}, Json{{"event_name", "Gala"}, {"volume", 0.4}});
        a->settings_list_devices = [] { return fixed_sound_devices(); };
        a->btn_settings->click();
        QPointer<SettingsWindow> w = a->_settings_win;
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->e_event_name->text(), QStringLiteral("Gala"));
        a->btn_settings->click();
        QCOMPARE(a->_settings_win.data(), w.data());  // the same window brought forward
        a.dialogs->yes_no.enqueue(true);
        w->_reset();
        QTRY_VERIFY(!w);
        QVERIFY(a->cfg == DEFAULT_CFG);
        QCOMPARE(a->lbl_ev_name->text(), QStringLiteral("Compétition de danse"));
        QCOMPARE(a->vol_value(), 0.4);
        QCOMPARE(current_lang(), QStringLiteral("en"));  // the stored "" leaves the running language
    }

    // A volume change still waiting for its write when the settings are saved or reset
    // never lands after them: the file holds the record handed on at once, and keeps it.
    void an_older_volume_write_never_follows_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("save") << false;
        QTest::newRow("reset") << true;
    }
    void an_older_volume_write_never_follows() {
        QFETCH(bool, reset);
        AppFixture a({}, Json{{"event_name", "Gala"}});
        a->settings_list_devices = [] { return fixed_sound_devices(); };
        // A slow disk: the first volume write is still under way when the window saves,
        // and the last volume change waits behind it. Each write looks at what it replaces.
        DJApp *app = a.app.get();
        auto slow_started = std::make_shared<std::atomic<bool>>(false);
        auto older_over_newer = std::make_shared<std::atomic<bool>>(false);
        a->_cfg_writer = std::make_unique<ConfigWriter>(
            [app](const std::optional<QString> &failure) { app->_show_cfg_write(failure); },
            [slow_started, older_over_newer](const Config &c) {
                if (cfg_double(c, "volume") == 0.1) {
                    *slow_started = true;
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
                QFile on_disk(config_path());
                if (cfg_str(c, "event_name") == QStringLiteral("Gala") && on_disk.open(QIODevice::ReadOnly) &&
                    cfg_str(parse_config(on_disk.readAll()), "event_name") != QStringLiteral("Gala"))
                    *older_over_newer = true;
                return save_config(c);
            });
        for (int i = 1; i <= 5; ++i) {
            a->set_vol_value(i / 10.0);
            a->_on_vol();
            if (i == 1) QTRY_VERIFY(*slow_started);
        }
        QPointer<SettingsWindow> w = a->_open_settings();
        w->e_event_name->setText(QStringLiteral("Gala d'été"));
        if (reset) {
            a.dialogs->yes_no.enqueue(true);
            w->_reset();
        } else {
            w->_save();
        }
        const QByteArray saved = config_file_bytes();
        const Config expected = reset ? Config(DEFAULT_CFG) : a->cfg;
        QCOMPARE(QString::fromUtf8(saved), QString::fromStdString(dump_config(expected)));
        for (int i = 0; i < 60; ++i) {  // past the slow write and the writer's interval
            QTest::qWait(50);
            QCOMPARE(config_file_bytes(), saved);
        }
        QVERIFY(!*older_over_newer);
        QTRY_VERIFY(!w);
    }
};

DJ_TEST_MAIN(TestSettings)
#include "test_settings.moc"
