#pragma once
// The program's start: the language asked once on a first run, then the main window and
// the event loop. main.cpp calls run_program and nothing else.
#include "core/config.h"

#include <functional>
#include <optional>

namespace dj {

// The first-run part of start-up: when the record holds no language, ask for one
// (through `ask`, the language picker in the program), store it and write the file at
// once. Then sets the message language and the theme. Returns the record.
Config prepare_startup(const std::function<std::optional<QString>()> &ask);

// The program's entry: start-up, the main window, the event loop.
int run_program(int argc, char **argv);

}  // namespace dj
