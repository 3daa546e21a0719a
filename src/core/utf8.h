#pragma once
// Well-formed UTF-8, byte by byte: the setlist and session readers refuse a file that is
// not, and the session writer copies text as is only when it is.
#include <cstddef>

namespace dj {

// The length (2 to 4) of the well-formed multi-byte sequence that starts at p[i], or 0
// (overlong forms, surrogates, code points above U+10FFFF and cut-off sequences included).
// For a lead byte of 0x80 or more; ASCII is the caller's.
inline int utf8_sequence_length(const unsigned char *p, size_t i, size_t n) {
    const unsigned char c = p[i];
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + size_t(len) > n || p[i + 1] < lo || p[i + 1] > hi) return 0;
    for (int k = 2; k < len; ++k)
        if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
    return len;
}

}  // namespace dj
