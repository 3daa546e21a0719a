#include "ui/input_grab.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <vector>

namespace dj {

InputGrab::InputGrab(QWidget *window, int delay_ms) : QObject(window), window_(window) {
    window->installEventFilter(this);
    QTimer::singleShot(delay_ms, this, [this] {
        if (window_ && window_->isVisible()) start();
    });
}

InputGrab::~InputGrab() { stop(); }

namespace {
int g_active_grabs = 0;

struct KeyPass {
    QPointer<QObject> owner;
    std::function<bool(QObject *, QKeyEvent *)> test;
};
std::vector<KeyPass> &key_passes() {
    static std::vector<KeyPass> passes;
    return passes;
}

bool key_passes_through(QObject *watched, QEvent *e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto &passes = key_passes();
    std::erase_if(passes, [](const KeyPass &p) { return !p.owner; });
    for (const KeyPass &p : passes)
        if (p.test(watched, static_cast<QKeyEvent *>(e))) return true;
    return false;
}
}  // namespace

bool InputGrab::any_active() { return g_active_grabs > 0; }

namespace {
constexpr char CLICKS_THROUGH[] = "djClicksThroughGrab";
}  // namespace

void InputGrab::let_clicks_through(QWidget *w) { w->setProperty(CLICKS_THROUGH, true); }

bool InputGrab::takes_clicks_anyway(QObject *target) {
    return target && target->isWidgetType() && target->property(CLICKS_THROUGH).toBool();
}

void InputGrab::let_keys_through(QObject *owner, std::function<bool(QObject *, QKeyEvent *)> test) {
    key_passes().push_back({owner, std::move(test)});
}

void InputGrab::start() {
    if (active_) return;
    active_ = true;
    ++g_active_grabs;
    qApp->installEventFilter(this);
}

void InputGrab::stop() {
    if (!active_) return;
    active_ = false;
    --g_active_grabs;
    if (qApp) qApp->removeEventFilter(this);
}

bool InputGrab::belongs_to_window(QObject *target) const {
    // Up the parents to a widget: a shortcut's or an action's owner counts as its target.
    QObject *o = target;
    while (o && !o->isWidgetType()) o = o->parent();
    for (auto *w = static_cast<QWidget *>(o); w; w = w->parentWidget())
        if (w == window_) return true;
    return false;
}

bool InputGrab::belongs_to_modal_dialog(QObject *target) {
    // A message box opened while the grab holds (the answer to a save, say) must still take
    // its click, whoever its parent is; otherwise nothing could ever close it.
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) return false;
    QObject *o = target;
    while (o && !o->isWidgetType()) o = o->parent();
    return o && static_cast<QWidget *>(o)->window() == modal;
}

bool InputGrab::eventFilter(QObject *watched, QEvent *e) {
    if (watched == window_ && (e->type() == QEvent::Hide || e->type() == QEvent::Close)) {
        stop();
        return false;
    }
    if (!active_ || !window_) return false;
    // The platform hands input to a window first, which passes it on to its widgets; the
    // widget's turn is the one judged, so the grabbing window's own input goes through.
    if (!watched->isWidgetType()) {
        QObject *o = watched;
        while (o && !o->isWidgetType() && !o->isWindowType()) o = o->parent();
        if (!o || o->isWindowType()) return false;
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (takes_clicks_anyway(watched)) return false;
        [[fallthrough]];
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return !belongs_to_window(watched) && !belongs_to_modal_dialog(watched) && !key_passes_through(watched, e);
    default: return false;
    }
}

}  // namespace dj
