#pragma once
// Which optional parts this build can use at run time (the audio output, the tag helper, the
// image decoder), probed once, and the warning that names what is missing and how to get it.
#include <QString>

namespace dj {

// Which optional components this build can use; probed once at start.
struct Components {
    bool audio = false;
    bool tags = false;
    bool images = false;
};
const Components &components();
// Replaces what was probed, for the rest of the run (tests start with a component missing).
void set_components(const Components &c);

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

}  // namespace dj
