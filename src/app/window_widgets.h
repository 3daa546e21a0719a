#pragma once
// The main window's widgets that the controller's operations read and write, by the place
// they stand in. layout.cpp and control_panel.cpp build them; every pointer is null until
// then. DJApp inherits them, so an operation names a widget as its own member.
#include <vector>

class QLabel;
class QLineEdit;
class QComboBox;
class QTreeView;
class QSpinBox;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace dj {

class ThemedButton;
class PlainButton;
class ClickLabel;
class DropStrip;
class FileDropFilter;
class ProgressCanvas;
class LevelCanvas;
class TrackListModel;

struct MainWindowWidgets {
    QVBoxLayout *_root_layout = nullptr;  // header, accent line, toolbar, body, footer

    // Header: the event's name and countdown, the sleep timer, the state, the watchdog.
    QLabel *lbl_ev_name = nullptr;
    QLabel *lbl_event_timer = nullptr;  // a ClickLabel
    QLabel *lbl_sleep = nullptr;
    QLabel *lbl_status = nullptr;
    QLabel *lbl_watchdog = nullptr;  // a ClickLabel
    QLabel *lbl_logo = nullptr;      // null when the logo could not be decoded
    ThemedButton *btn_settings = nullptr;
    ThemedButton *btn_scene = nullptr;
    ThemedButton *btn_history = nullptr;

    // Toolbar: the setlist, the A-B loop, the fade switches, the session reset.
    QLabel *lbl_sl_name = nullptr;
    ThemedButton *btn_sl_load = nullptr;
    ThemedButton *btn_sl_save = nullptr;
    ThemedButton *btn_sl_save_as = nullptr;
    ThemedButton *btn_sl_export = nullptr;
    QLabel *lbl_ab = nullptr;
    ThemedButton *btn_set_a = nullptr;
    ThemedButton *btn_set_b = nullptr;
    ThemedButton *btn_ab_toggle = nullptr;
    ThemedButton *btn_ab_clear = nullptr;
    ThemedButton *btn_fade_in = nullptr;
    ThemedButton *btn_fade_out_tog = nullptr;
    ThemedButton *btn_reset = nullptr;

    // Track panel: folder, search, category filter, the list and its totals.
    QLabel *lbl_folder = nullptr;
    ThemedButton *btn_folder = nullptr;
    ThemedButton *btn_add_files = nullptr;
    ThemedButton *btn_parent = nullptr;
    ThemedButton *btn_clear = nullptr;
    ThemedButton *btn_verify = nullptr;
    QLineEdit *_search_var = nullptr;
    ThemedButton *btn_search_clear = nullptr;
    QComboBox *_cat_filter = nullptr;
    QTreeView *tree = nullptr;
    TrackListModel *tree_model = nullptr;
    FileDropFilter *tree_drop = nullptr;  // drops on the track list
    DropStrip *drop_strip = nullptr;
    QLabel *lbl_count = nullptr;
    QLabel *lbl_total_dur = nullptr;

    // Control panel. Its foot, always in full view, holds the volume card (with the level
    // meter) and the Controls card.
    QWidget *right_panel = nullptr;
    QVBoxLayout *right_layout = nullptr;
    QWidget *right_foot = nullptr;
    // Now playing.
    QLabel *lbl_track = nullptr;
    QLabel *lbl_artist_np = nullptr;
    QLabel *lbl_cat_np = nullptr;
    QLabel *lbl_bpm_np = nullptr;
    QLabel *lbl_time = nullptr;
    ProgressCanvas *prog_cv = nullptr;
    QLabel *lbl_fade_info = nullptr;
    QLabel *lbl_notes = nullptr;
    // Cue points.
    struct CueSlot {
        QLabel *caption = nullptr;
        ThemedButton *set = nullptr;
        ThemedButton *go = nullptr;
    };
    std::vector<CueSlot> _cue_btns;
    // Fade point and fade length.
    QSpinBox *e_min = nullptr;
    QSpinBox *e_sec = nullptr;
    QLabel *lbl_dur = nullptr;
    ThemedButton *btn_browse = nullptr;
    ThemedButton *btn_apply_dur = nullptr;
    struct DurPreset {
        PlainButton *btn = nullptr;
        int seconds = 0;
    };
    std::vector<DurPreset> btn_preset;    // "1:20" … "2:30", left to right
    PlainButton *btn_latin = nullptr;     // gives 90 s to _set_dur
    PlainButton *btn_standard = nullptr;  // gives 105 s to _set_dur
    QSlider *fade_dur_var = nullptr;
    QLabel *lbl_fd_val = nullptr;
    // Volume and level meter.
    QSlider *vol_var = nullptr;
    QLabel *lbl_vol = nullptr;
    QLabel *lbl_vu_db = nullptr;
    LevelCanvas *vu_cv = nullptr;
    // Controls.
    ThemedButton *btn_play = nullptr;
    ThemedButton *btn_pause = nullptr;
    ThemedButton *btn_stop = nullptr;
    ThemedButton *btn_load = nullptr;
    ThemedButton *btn_fade_now = nullptr;
    ThemedButton *btn_prev = nullptr;
    ThemedButton *btn_next = nullptr;

    // Footer.
    ClickLabel *lbl_credit = nullptr;
};

}  // namespace dj
