#pragma once
// The program's start: one player per user, the language asked once on a first run, then
// the main window and the event loop. main.cpp calls run_program and nothing else.
#include "core/config.h"

#include <functional>
#include <optional>

class QWidget;

namespace dj {

class SingleInstance;

// The very first step, before any file is read: claims the player for this user through
// `guard`. Nothing (go on) when this is the first player. Otherwise this start's exit
// status: 0 when the running player was asked to the front; 1 when it did not answer, after
// a message box in the language of the record (read only, French when none is stored).
std::optional<int> hand_over_to_running_player(SingleInstance &guard);
// Un-minimises the window, keeping it maximised or full-screen and on its screen, raises
// it and asks for the focus.
void bring_to_front(QWidget *window);

// The first-run part of start-up: when the record holds no language, ask for one
// (through `ask`, the language picker in the program), store it and write the file at
// once. Then sets the message language and the theme. Returns the record.
Config prepare_startup(const std::function<std::optional<QString>()> &ask);

// The program's entry: start-up, the main window, the event loop.
int run_program(int argc, char **argv);

}  // namespace dj
