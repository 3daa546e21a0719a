#pragma once
// A Dialogs implementation for tests: records every call as (kind, title, text) and
// answers from queues prepared by the test (defaults: no / cancelled).
#include "ui/dialogs.h"

#include <QList>
#include <QQueue>

namespace dj::test {

struct DialogCall {
    QString kind, title, text;
};

class ScriptedDialogs final : public Dialogs {
public:
    QList<DialogCall> calls;
    QQueue<bool> yes_no;
    QQueue<QString> folders, files, saves;
    QQueue<QStringList> file_lists;
    QQueue<QColor> colors;

    void error(QWidget *, const QString &t, const QString &x) override { calls.append({"error", t, x}); }
    void warning(QWidget *, const QString &t, const QString &x) override { calls.append({"warning", t, x}); }
    void info(QWidget *, const QString &t, const QString &x) override { calls.append({"info", t, x}); }
    bool ask_yes_no(QWidget *, const QString &t, const QString &x) override {
        calls.append({"yes_no", t, x});
        return yes_no.isEmpty() ? false : yes_no.dequeue();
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
