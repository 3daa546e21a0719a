#pragma once
#include "core/config.h"

#include <functional>
#include <optional>

namespace dj {

struct Components;

// The platforms whose way of getting missing components the dependency warning names.
enum class DepsPlatform { debian, macos, windows };
// The one this program is built for; Linux and other Unix systems count as Debian.
DepsPlatform build_platform();
// The text of the dependency warning for the components `present` reports, in the
// current language; empty when nothing is missing. Libraries the platform's package
// manager provides are named by their package and follow that manager's install command;
// what ships beside the player (the tag helper, and on Windows every library) is named
// by its file and follows the advice to reinstall the player.
QString deps_warning_text(DepsPlatform platform, const Components &present);

// The first-run part of start-up: when the record holds no language, ask for one
// (through `ask`, the language picker in the program), store it and write the file at
// once. Then sets the message language and the theme. Returns the record.
Config prepare_startup(const std::function<std::optional<QString>()> &ask);

// The program's entry: start-up, the main window, the event loop.
int run_program(int argc, char **argv);

}  // namespace dj
