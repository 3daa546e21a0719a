#pragma once
// Every message box, question and file/folder/colour dialog goes through this one seam,
// so tests can install a scripted implementation that records what was asked.
#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace dj {

// The answers a question can give.
enum class Answer { yes, no, cancel };

// A question as it is put: its buttons, the answer of the default button (focused, so that
// both Return and Space give it) and the answer Escape gives. A question whose Yes destroys
// something has No for both, so a key pressed for something else never answers Yes.
struct Question {
    enum class Buttons {
        yes_no,               // Yes / No
        yes_no_cancel,        // Yes / No / Cancel
        save_discard_cancel,  // Save (yes) / Discard (no) / Cancel
    };
    QString title, text;
    Buttons buttons = Buttons::yes_no;
    Answer default_answer = Answer::no;
    Answer escape_answer = Answer::no;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void info(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual Answer ask(QWidget *parent, const Question &question) = 0;
    // A Yes/No question whose default button gives `default_answer`; Escape answers No.
    bool ask_yes_no(QWidget *parent, const QString &title, const QString &text, Answer default_answer) {
        return ask(parent, {title, text, Question::Buttons::yes_no, default_answer, Answer::no}) == Answer::yes;
    }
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
