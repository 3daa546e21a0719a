// Dropped audio files: the supported local files among dropped data, taken by a filter on any
// widget and by the track panel's drop strip.
#include "ui/file_drop.h"

#include "analysis/tags.h"
#include "core/paths.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace dj {

QStringList dropped_audio_files(const QMimeData *mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl &url : mime->urls()) {
        // File managers send stray bytes of a name percent-encoded; toLocalFile would lose them.
        const QString path = path_from_url(url);
        if (!path.isEmpty() && supported(path)) out << path;
    }
    return out;
}

FileDropFilter::FileDropFilter(QWidget *target) : QObject(target) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject *o, QEvent *e) {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *de = static_cast<QDragMoveEvent *>(e);
        if (dropped_audio_files(de->mimeData()).isEmpty()) {
            de->ignore();
        } else {
            de->setDropAction(Qt::CopyAction);
            de->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        const QStringList paths = dropped_audio_files(de->mimeData());
        if (paths.isEmpty()) {
            de->ignore();
        } else {
            de->setDropAction(Qt::CopyAction);
            de->accept();
            emit files_dropped(paths);
        }
        return true;
    }
    default:
        return QObject::eventFilter(o, e);
    }
}

DropStrip::DropStrip(QWidget *parent) : QFrame(parent) {
    auto *filter = new FileDropFilter(this);
    connect(filter, &FileDropFilter::files_dropped, this, &DropStrip::files_dropped);
}

}  // namespace dj
