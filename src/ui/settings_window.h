#pragma once
// The settings window. It edits a private copy of the configuration record in seven tabs
// and writes nothing anywhere before Save: Save writes the copy to the file and hands it to
// `on_save`; Reset, once confirmed, does the same with the default record; Cancel, Escape
// and the window manager's close throw the copy away. It knows nothing of the main window:
// the device list, the web browser and the backup folder come in as services.
#include "core/config.h"
#include "ui/settings_rules.h"

#include <QAbstractSpinBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QTabWidget;
class QVBoxLayout;

namespace dj {

class InputGrab;
class ThemedButton;
class PlainButton;

// A spin box over whole numbers whose text is the DJ's own: the arrows step within
// lo..hi, and typed text stays as typed (letters and decimals, for Save to judge) except
// that a number beyond the range is brought to the nearest bound when the box loses the
// focus and at Save, so what is stored is what the timers use.
class TextSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
public:
    TextSpinBox(int lo, int hi, QWidget *parent = nullptr);
    QString text_value() const;
    void set_text_value(const QString &text);
    int lo() const { return lo_; }
    int hi() const { return hi_; }
    // A typed number out of range becomes the nearest bound; other text stays.
    void clamp_typed();
    void stepBy(int steps) override;
    QValidator::State validate(QString &, int &) const override { return QValidator::Acceptable; }
    void fixup(QString &) const override {}

protected:
    StepEnabled stepEnabled() const override;
    void paintEvent(QPaintEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    int lo_, hi_;
};

// Paints a CurvePicture: the ground, the smoothed line, the two level captions, and a
// 1-px outline around it all.
class CurveCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit CurveCanvas(QWidget *parent = nullptr);
    void set_picture(CurvePicture pic);
    const CurvePicture &picture() const { return pic_; }
    std::function<void()> on_resized;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    CurvePicture pic_;
};

class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int GRAB_DELAY_MS = 100;
    static constexpr int WIDTH = 700, HEIGHT = 760;

    struct Services {
        // Runs on a worker thread; may take seconds.
        std::function<QStringList()> list_devices;
        // The system's own outputs among them (same thread); may be empty.
        std::function<QStringList()> list_outputs;
        std::function<void(const QUrl &)> open_url;
        QString backup_dir;
        // Writes the record Save or Reset hands on, before `on_save` gets it; save_config
        // when empty. The main window's own writer, so that an older record it still
        // holds never lands after this one.
        std::function<std::optional<QString>(const Config &)> write_config;
    };
    // The real ones: get_sound_devices, the default web browser, the home's backup folder.
    static Services default_services();

    SettingsWindow(QWidget *parent, const Config &cfg, std::function<void(const Config &)> on_save,
                   Services services = default_services());

    // Footer.
    void _save();
    void _reset();
    // The record Save would hand on now (numbers out of range brought to their bounds), or
    // none when a spin box holds no number (that box then has the focus) or a shortcut is
    // refused (its field marked and focused, the reasons in an error box).
    std::optional<Config> _collect();
    // The shortcut fields marked as refused by the last Save.
    bool hotkey_marked(size_t row) const;

    // The device buttons, rebuilt from `names` when the list arrives from its worker.
    // `outputs`: the names the system itself offers as outputs, marked in the list.
    void _fill_devices(const QStringList &names, const QStringList &outputs = {});
    bool devices_listed() const { return devices_listed_; }
    // The curve preview, for the curve selected now.
    void _draw_curve();
    void _choose_folder();

    // Building blocks.
    QWidget *_tab(QTabWidget *tabs, const char *key);
    void _section(QWidget *page, const QString &text);
    QCheckBox *_chk(QWidget *page, const QString &text, bool value, const QString &desc = {});
    QLabel *_note(QWidget *page, const QString &text);

    // Controls, tab by tab.
    QTabWidget *tabs = nullptr;
    QLineEdit *e_event_name = nullptr;
    TextSpinBox *sp_event_dur = nullptr;
    std::vector<std::pair<QString, QRadioButton *>> rb_lang;
    QCheckBox *chk_auto_log = nullptr;

    std::vector<std::pair<QString, QRadioButton *>> rb_devices;
    std::vector<QLabel *> lbl_device_marks;  // "system output" beside those that are
    QComboBox *cmb_rate = nullptr;
    QComboBox *cmb_buffer = nullptr;

    QCheckBox *chk_auto_next = nullptr;
    QCheckBox *chk_lock = nullptr;
    QCheckBox *chk_show_bpm = nullptr;
    QCheckBox *chk_show_cat = nullptr;
    QCheckBox *chk_show_notes = nullptr;
    QCheckBox *chk_show_waveform = nullptr;
    QCheckBox *chk_show_vu = nullptr;
    QCheckBox *chk_replay_gain = nullptr;
    TextSpinBox *sp_alert = nullptr;
    TextSpinBox *sp_sleep = nullptr;

    std::vector<std::pair<QString, QRadioButton *>> rb_curves;
    CurveCanvas *curve_cv = nullptr;
    std::array<QSlider *, 3> eq_sliders{};
    std::array<QLabel *, 3> eq_labels{};

    std::vector<std::pair<const char *, class KeyCaptureField *>> e_hotkeys;

    std::vector<std::pair<QString, QRadioButton *>> rb_themes;
    QLineEdit *e_folder = nullptr;
    ThemedButton *btn_folder = nullptr;

    QLabel *lbl_backups = nullptr;
    std::vector<std::pair<QString, QLabel *>> about_rows;  // row name, value label
    PlainButton *btn_website = nullptr;
    PlainButton *btn_youtube = nullptr;

    ThemedButton *btn_save = nullptr;
    ThemedButton *btn_cancel = nullptr;
    ThemedButton *btn_reset = nullptr;
    InputGrab *grab = nullptr;

    // The value holders of the radio groups: what Save stores, which may be a stored value
    // that no button offers.
    QString language_, device_, curve_, theme_;

private:
    void build_event_tab();
    void build_audio_tab();
    void build_playback_tab();
    void build_fade_tab();
    void build_hotkeys_tab();
    void build_ui_tab();
    void build_about_tab();
    void start_device_listing();
    QComboBox *number_combo(QWidget *page, const QList<int> &choices, const char *key, int fallback);
    TextSpinBox *spin_row(QWidget *page, const QString &label, int label_chars, int lo, int hi, const char *key,
                          int fallback, int field_chars, int vmargin, const QString &after = {});
    // A radio button on a row of its own in `into`, one of `group`, setting `holder` to `value`.
    QRadioButton *radio(QVBoxLayout *into, QButtonGroup *group, const QString &text, QString &holder,
                        const QString &value, int vmargin, const QFont &font, int side);

    void write_record(const Config &record);

    Config work_;
    std::function<void(const Config &)> on_save_;
    Services services_;
    QVBoxLayout *device_box_ = nullptr;
    QButtonGroup *device_group_ = nullptr;
    bool devices_listed_ = false;
    QString hotkey_style_, hotkey_refused_style_;
};

}  // namespace dj
