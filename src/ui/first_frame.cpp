#include "ui/first_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace dj {

namespace {

class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget *window, std::function<void()> work) : QObject(window), w_(window), work_(std::move(work)) {
        window->installEventFilter(this);
        // The event loop's first turn: by then a window about to show has been shown.
        QTimer::singleShot(0, this, [this] {
            if (!w_->isVisible()) run();
            else QTimer::singleShot(FIRST_FRAME_WAIT_MS, this, [this] { run(); });
        });
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        // The paint is flushed to the screen before control returns to the event loop.
        if (o == w_ && e->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (done_) return;
        done_ = true;
        w_->removeEventFilter(this);
        const std::function<void()> work = std::move(work_);
        deleteLater();
        work();
    }

    QWidget *w_;
    std::function<void()> work_;
    bool painted_ = false;
    bool done_ = false;
};

}  // namespace

void after_first_frame(QWidget *window, std::function<void()> work) { new FirstFrame(window, std::move(work)); }

}  // namespace dj
