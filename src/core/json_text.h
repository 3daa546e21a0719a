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

// Appends d as nlohmann writes a floating-point value: the shortest text that reads back the
// same, a whole value with its ".0" so it stays a fraction, and null when it is not finite.
void append_json_double(std::string &out, double d);

}  // namespace dj
