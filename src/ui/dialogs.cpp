/*
 * Shows the real Qt boxes and pickers behind the Dialogs interface and keeps the one
 * implementation the process uses. A caller goes through dialogs(), which dereferences the pointer
 * held by instance(); set_dialogs replaces what that pointer owns, so later calls reach the new
 * object. Questions map their answers to buttons and back, while file pickers convert the start
 * path to a URL and the picked URLs to paths.
 */
#include "ui/dialogs.h"

#include "core/paths.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace dj {

namespace {
class QtDialogs final : public Dialogs {
public:
    void error(QWidget *p, const QString &title, const QString &text) override {
        QMessageBox::critical(p, title, text);
    }
    void warning(QWidget *p, const QString &title, const QString &text) override {
        QMessageBox::warning(p, title, text);
    }
    void info(QWidget *p, const QString &title, const QString &text) override {
        QMessageBox::information(p, title, text);
    }
    Answer ask(QWidget *p, const Question &q) override {
        QMessageBox box(QMessageBox::Question, q.title, q.text, QMessageBox::NoButton, p);
        using B = Question::Buttons;
        const bool save_words = q.buttons == B::save_discard_cancel;
        QAbstractButton *yes = box.addButton(save_words ? QMessageBox::Save : QMessageBox::Yes);
        QAbstractButton *no = box.addButton(save_words ? QMessageBox::Discard : QMessageBox::No);
        // Stays null for a Yes/No question; button_of and the checks after exec both rely on that.
        QAbstractButton *cancel = q.buttons == B::yes_no ? nullptr : box.addButton(QMessageBox::Cancel);
        // An answer with no button of its own falls back to No: Answer::cancel on a yes_no
        // question finds cancel null and yields the No button, so a default and an Escape button
        // are found for either kind of question.
        const auto button_of = [&](Answer a) -> QAbstractButton * {
            return a == Answer::yes ? yes : a == Answer::cancel && cancel ? cancel : no;
        };
        QAbstractButton *def = button_of(q.default_answer);
        if (auto *push = qobject_cast<QPushButton *>(def)) box.setDefaultButton(push);
        box.setEscapeButton(button_of(q.escape_answer));
        // Space presses the focused button, Return the default one: both give the default.
        def->setFocus();
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (clicked == yes) return Answer::yes;
        // The null test matters: with no Cancel button and a box closed without a click, both
        // pointers are null and would compare equal, giving cancel instead of the escape answer.
        if (clicked && clicked == cancel) return Answer::cancel;
        if (clicked == no) return Answer::no;
        // Closed by its frame: as Escape.
        return q.escape_answer;
    }
    // Through URLs: a dialog that hands over file URLs keeps a name's stray bytes, where
    // the plain-text results would already have replaced them.
    QString choose_folder(QWidget *p, const QString &title, const QString &start) override {
        return path_from_url(QFileDialog::getExistingDirectoryUrl(p, title, path_to_url(start)));
    }
    QStringList open_files(QWidget *p, const QString &title, const QString &start, const QString &filter) override {
        QStringList out;
        for (const QUrl &url : QFileDialog::getOpenFileUrls(p, title, path_to_url(start), filter))
            if (const QString path = path_from_url(url); !path.isEmpty()) out << path;
        return out;
    }
    QString open_file(QWidget *p, const QString &title, const QString &start, const QString &filter) override {
        return path_from_url(QFileDialog::getOpenFileUrl(p, title, path_to_url(start), filter));
    }
    QString save_file(QWidget *p, const QString &title, const QString &start, const QString &filter) override {
        return path_from_url(QFileDialog::getSaveFileUrl(p, title, path_to_url(start), filter));
    }
    QColor choose_color(QWidget *p, const QString &title, const QColor &initial) override {
        return QColorDialog::getColor(initial, p, title);
    }
};

std::unique_ptr<Dialogs> &instance() {
    static std::unique_ptr<Dialogs> d = std::make_unique<QtDialogs>();
    return d;
}
}  // namespace

Dialogs &dialogs() { return *instance(); }

// Null brings the real dialogs back. The previous object is destroyed here, so a reference
// obtained from dialogs() must not be kept across this call.
void set_dialogs(std::unique_ptr<Dialogs> d) { instance() = d ? std::move(d) : std::make_unique<QtDialogs>(); }

}  // namespace dj
