#pragma once
// Taking dropped audio files: which dropped data names them, the filter that accepts them on a
// widget, and the track panel's drop strip. Apart because it reads the file system and the
// supported formats, which the other widgets have no need of.
#include <QFrame>
#include <QObject>
#include <QStringList>

class QMimeData;

namespace dj {

// The local audio files among dropped or pasted data: URLs that name local files whose
// extension is one of the supported ones (any case), in the order given.
QStringList dropped_audio_files(const QMimeData *mime);

// Accepts drags of audio files on the widget it is installed on (a frame, or the
// viewport of a list) and reports the local paths of a drop.
class FileDropFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on `target` and makes it accept drops.
    explicit FileDropFilter(QWidget *target);
signals:
    void files_dropped(const QStringList &paths);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};

// The drop strip of the track panel.
class DropStrip : public QFrame {
    Q_OBJECT
public:
    explicit DropStrip(QWidget *parent = nullptr);
signals:
    void files_dropped(const QStringList &paths);
};

}  // namespace dj
