#pragma once
// Every message box, question and file/folder/colour dialog goes through this one seam,
// so tests can install a scripted implementation that records what was asked.
#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace dj {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void info(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) = 0;
    // Empty result = cancelled.
    virtual QString choose_folder(QWidget *parent, const QString &title, const QString &start) = 0;
    virtual QStringList open_files(QWidget *parent, const QString &title, const QString &start,
                                   const QString &filter) = 0;
    virtual QString open_file(QWidget *parent, const QString &title, const QString &start,
                              const QString &filter) = 0;
    virtual QString save_file(QWidget *parent, const QString &title, const QString &start,
                              const QString &filter) = 0;
    // Invalid colour = cancelled.
    virtual QColor choose_color(QWidget *parent, const QString &title, const QColor &initial) = 0;
};

// The process-wide implementation; the real Qt dialogs unless a test replaced them.
Dialogs &dialogs();
void set_dialogs(std::unique_ptr<Dialogs> d);

}  // namespace dj
