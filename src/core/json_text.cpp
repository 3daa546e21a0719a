/*
 * Checks UTF-8 and appends single JSON values to a string the caller owns. Each append adds only
 * its own text, so commas, colons and brackets are left to the caller.
 */
#include "core/json_text.h"

#include "core/utf8.h"

#include <charconv>
#include <cmath>

namespace dj {

bool valid_utf8(std::string_view s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8_sequence_length(p, i, n);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void append_json_string(std::string &out, std::string_view s) {
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the bytes copied as they are
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the plain stretch before this byte in one go: for a"b the quote at index 1
        // flushes "a", run becomes 2, and the append after the loop adds "b".
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    out.append(s, run, s.size() - run);
    out += '"';
}

void append_json_double(std::string &out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, size_t(r.ptr - buf));
    out += text;
    // 3.0 comes out as "3" and gains ".0"; 1e+22 has its "e" and stays.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace dj
