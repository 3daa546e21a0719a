#pragma once
// Pieces of JSON text written straight out, for the files saved on the user-interface thread
// (setlists, the session), where building a JSON tree and dumping it is most of the cost.
// They write what nlohmann's dump writes for the same values.
#include <string>
#include <string_view>

namespace dj {

// True when s is well-formed UTF-8 (a JSON text may then hold it as is).
bool valid_utf8(std::string_view s);

// Appends s, known to be well-formed UTF-8, as a JSON string: quotes, backslashes and control
// bytes escaped, everything else as it is.
void append_json_string(std::string &out, std::string_view s);

}  // namespace dj
