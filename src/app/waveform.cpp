// The requesters of the waveform and its receiver.
#include "analysis/waveform.h"
#include "app/dj_app.h"
#include "core/config.h"

namespace dj {

void DJApp::_request_waveform(const QString &path) {
    if (!cfg_bool(cfg, "show_waveform")) return;
    // The answer may come long after (a read that hung until its deadline): it finds the
    // window through a guarded pointer, or not at all.
    WAVEFORM().analyse_async(path, this, [self = QPointer<DJApp>(this)](const QString &p, const Waveform &data) {
        if (self) self->_on_waveform_ready(p, data);
    });
}

void DJApp::_on_waveform_ready(const QString &path, const std::vector<double> &data) {
    // A late answer for a track the user has moved on from only fills the cache.
    const TrackPtr t = _current_track();
    if (!t || t->path() != path) return;
    _waveform_data = data;
}

}  // namespace dj
