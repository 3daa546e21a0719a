// The settings window's Audio tab: the output device list, filled from a worker, and the
// sample rate and buffer. Apart so that each tab's file holds only what that tab shows.
#include "audio/audio_system.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

namespace {

// One small pool for the device lists of every settings window: a slow `aplay` never
// piles up threads, however often the window is opened.
QThreadPool &device_pool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

}  // namespace

// ---- Audio ----

void SettingsWindow::build_audio_tab() {
    QWidget *page = _tab(tabs, "param_audio");
    _section(page, T("sound_device"));
    device_ = setting_text(work_, "sound_device", QStringLiteral("default"));
    device_group_ = new QButtonGroup(this);
    device_box_ = new QVBoxLayout;
    device_box_->setContentsMargins(0, 0, 0, 0);
    device_box_->setSpacing(0);
    lay(page)->addLayout(device_box_);
    // The names every machine has, until the full list comes back from its worker.
    _fill_devices(fixed_sound_devices());
    devices_listed_ = false;

    _section(page, T("audio_quality"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("freq") + QStringLiteral(" :"), 30));
        cmb_rate = number_combo(page, {22050, 44100, 48000, 96000}, "sample_rate", 44100);
        h->addWidget(cmb_rate);
        h->addStretch(1);
    }
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("buffer") + QStringLiteral(" :"), 30));
        cmb_buffer = number_combo(page, {512, 1024, 2048, 4096, 8192}, "buffer_size", 4096);
        h->addWidget(cmb_buffer);
        h->addStretch(1);
    }
    _note(page, T("audio_warn"));
    lay(page)->addStretch(1);
}

void SettingsWindow::_fill_devices(const QStringList &names, const QStringList &outputs) {
    devices_listed_ = true;
    for (auto &[name, b] : rb_devices) delete b;
    rb_devices.clear();
    qDeleteAll(lbl_device_marks);
    lbl_device_marks.clear();
    // Each row is a layout of its own; its button went above.
    while (QLayoutItem *item = device_box_->takeAt(0)) delete item;
    for (const QString &name : names) {
        QRadioButton *b = radio(device_box_, device_group_, name, device_, name, 1, FS(), 20);
        rb_devices.emplace_back(name, b);
        // The nine fixed names all play through the default output; a name the system
        // lists as an output is one the sound really goes to.
        if (outputs.contains(name) && !fixed_sound_devices().contains(name)) {
            auto *mark = ui::label(device_box_->parentWidget(), QStringLiteral("● ") + T("device_real"), FSMALL(),
                                   C("GREEN"), C("BG3"));
            auto *h = static_cast<QHBoxLayout *>(device_box_->itemAt(device_box_->count() - 1)->layout());
            h->insertWidget(1, mark);
            h->insertSpacing(1, 8);
            lbl_device_marks.push_back(mark);
        }
    }
}

void SettingsWindow::start_device_listing() {
    if (!services_.list_devices) return;
    QPointer<SettingsWindow> self(this);
    auto list = services_.list_devices;
    auto outputs_of = services_.list_outputs;
    device_pool().start([self, list, outputs_of] {
        const QStringList names = list();
        const QStringList outputs = outputs_of ? outputs_of() : QStringList();
        // Back on the UI thread, and only while the window still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, names, outputs] {
                if (self) self->_fill_devices(names, outputs);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace dj
