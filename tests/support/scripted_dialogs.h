#pragma once
// A Dialogs implementation for tests: records every call as (kind, title, text) and
// answers from queues prepared by the test (defaults: no / cancelled). A Yes/No question is
// recorded as "yes_no" and takes its answer from `yes_no`; a question with Cancel as
// "yes_no_cancel" or "save_discard_cancel", answered from `answers` (cancel when empty).
#include "ui/dialogs.h"

#include <QList>
#include <QQueue>

#include <optional>

namespace dj::test {

struct DialogCall {
    QString kind, title, text;
    // For questions: the answers of the default button and of Escape.
    std::optional<Answer> default_answer = std::nullopt, escape_answer = std::nullopt;
};

class ScriptedDialogs final : public Dialogs {
public:
    QList<DialogCall> calls;
    QQueue<bool> yes_no;
    QQueue<Answer> answers;
    QQueue<QString> folders, files, saves;
    QQueue<QStringList> file_lists;
    QQueue<QColor> colors;

    void error(QWidget *, const QString &t, const QString &x) override { calls.append({"error", t, x}); }
    void warning(QWidget *, const QString &t, const QString &x) override { calls.append({"warning", t, x}); }
    void info(QWidget *, const QString &t, const QString &x) override { calls.append({"info", t, x}); }
    Answer ask(QWidget *, const Question &q) override {
        using B = Question::Buttons;
        const QString kind = q.buttons == B::yes_no          ? QStringLiteral("yes_no")
                             : q.buttons == B::yes_no_cancel ? QStringLiteral("yes_no_cancel")
                                                             : QStringLiteral("save_discard_cancel");
        calls.append({kind, q.title, q.text, q.default_answer, q.escape_answer});
        if (q.buttons == B::yes_no) return !yes_no.isEmpty() && yes_no.dequeue() ? Answer::yes : Answer::no;
        return answers.isEmpty() ? Answer::cancel : answers.dequeue();
    }
    QString choose_folder(QWidget *, const QString &t, const QString &) override {
        calls.append({"folder", t, {}});
        return folders.isEmpty() ? QString() : folders.dequeue();
    }
    QStringList open_files(QWidget *, const QString &t, const QString &, const QString &f) override {
        calls.append({"open_files", t, f});
        return file_lists.isEmpty() ? QStringList() : file_lists.dequeue();
    }
    QString open_file(QWidget *, const QString &t, const QString &, const QString &f) override {
        calls.append({"open_file", t, f});
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString save_file(QWidget *, const QString &t, const QString &, const QString &f) override {
        calls.append({"save_file", t, f});
        return saves.isEmpty() ? QString() : saves.dequeue();
    }
    // The text recorded is the colour the chooser opened on, as "#rrggbb".
    QColor choose_color(QWidget *, const QString &t, const QColor &initial) override {
        calls.append({"color", t, initial.name()});
        return colors.isEmpty() ? QColor() : colors.dequeue();
    }
};

// Installs a fresh scripted implementation and returns it (owned by the seam).
inline ScriptedDialogs *install_scripted_dialogs() {
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs *raw = d.get();
    set_dialogs(std::move(d));
    return raw;
}

}  // namespace dj::test
