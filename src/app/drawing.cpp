// Drawing of the progress and level canvases: read the window's state once, let the pure
// picture functions work it out, and hand the shapes to the canvases.
#include "app/dj_app.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/drawing.h"
#include "ui/widgets.h"

#include <QLabel>

namespace dj {

namespace {

struct TrackInHand {
    QString path;
    std::optional<double> duration;
};

// The current entry, or the playing track's own copy once the list no longer holds it.
TrackInHand track_in_hand(const DJApp &app) {
    if (const TrackPtr t = app._current_track()) return {t->path(), t->duration()};
    return {app.loaded_path.value_or(QString()), std::nullopt};
}

void show_db_label(QLabel *label, const DbLabel &db) {
    // Restyling a label re-polishes it, so skip it when ten calls a second change nothing.
    const QString sheet = ui::colors(db.color.name(), C("BG2"));
    if (label->text() != db.text) label->setText(db.text);
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

void show_level_picture(LevelCanvas *canvas, QLabel *label, LevelPicture pic) {
    if (canvas) canvas->set_shapes(std::move(pic.shapes));
    if (label && pic.label) show_db_label(label, *pic.label);
}

}  // namespace

void DJApp::_draw_progress(double ratio) {
    if (!prog_cv) return;
    const TrackInHand track = track_in_hand(*this);
    ProgressInput in;
    in.w = prog_cv->width();
    in.h = prog_cv->height();
    in.ratio = ratio;
    // A new analysis replaces the whole list, so this pointer stays valid for the call.
    in.waveform = _waveform_data ? &*_waveform_data : nullptr;
    in.show_waveform = cfg_bool(cfg, "show_waveform");
    in.duration = track.duration;
    in.a = _ab_a;
    in.b = _ab_b;
    if (const auto it = _cues.find(track.path); it != _cues.end()) in.cues = it->second;
    in.fade_point = fade_target;
    in.fading = _fading;
    prog_cv->set_shapes(progress_shapes(in));
}

void DJApp::_draw_vu(double level) {
    if (!vu_cv) return;
    show_level_picture(vu_cv, lbl_vu_db, level_shapes(vu_cv->width(), vu_cv->height(), level, _vu_peak));
}

void DJApp::_draw_vu_off() {
    if (!vu_cv) return;
    show_level_picture(vu_cv, lbl_vu_db, level_off_picture(vu_cv->width(), vu_cv->height()));
}

}  // namespace dj
