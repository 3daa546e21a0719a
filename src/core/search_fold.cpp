#include "core/search_fold.h"

#include "core/utf8.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace dj {

namespace {

// The fold of one code point, through Qt's Unicode tables. Slow (a few strings a call):
// the tables below keep its results for the basic plane.
std::u16string fold_slow(char32_t cp) {
    const QString lower = QString::fromUcs4(&cp, 1).toLower().normalized(QString::NormalizationForm_D);
    std::u16string out;
    const QStringView v(lower);
    for (qsizetype i = 0; i < v.size(); ++i) {
        char32_t c = v[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < v.size() && v[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), v[++i].unicode());
        if (c == 0 || QChar::category(c) == QChar::Mark_NonSpacing) continue;
        if (QChar::requiresSurrogates(c)) {
            out += QChar::highSurrogate(c);
            out += QChar::lowSurrogate(c);
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The folds of 256 code points of the basic plane: most fold to one unit, marks to none,
// and a few (Hangul syllables, for one) to several.
struct Block {
    std::array<char16_t, 256> one{};
    std::array<unsigned char, 256> len{};  // 0, 1, or 2 for "see many"
    std::map<unsigned char, std::u16string> many;
};

std::array<std::atomic<const Block *>, 256> g_blocks{};
std::mutex g_build;

const Block &block_of(char16_t c) {
    const unsigned hi = c >> 8;
    if (const Block *b = g_blocks[hi].load(std::memory_order_acquire)) return *b;
    std::lock_guard g(g_build);
    if (const Block *b = g_blocks[hi].load(std::memory_order_acquire)) return *b;
    auto *b = new Block;  // kept for the program's life, as the Unicode tables are
    for (unsigned lo = 0; lo < 256; ++lo) {
        const char16_t u = char16_t((hi << 8) | lo);
        if (QChar::isSurrogate(u)) {  // pairs are folded whole; a lone one stays
            b->one[lo] = u;
            b->len[lo] = 1;
            continue;
        }
        const std::u16string f = fold_slow(u);
        if (f.size() == 1) {
            b->one[lo] = f[0];
            b->len[lo] = 1;
        } else if (!f.empty()) {
            b->len[lo] = 2;
            b->many.emplace((unsigned char)lo, f);
        }
    }
    g_blocks[hi].store(b, std::memory_order_release);
    return *b;
}

inline void fold_unit(char16_t c, std::u16string &out) {
    if (c < 0x80) {
        if (c >= u'A' && c <= u'Z')
            out += char16_t(c + 32);
        else if (c != 0)
            out += c;
        return;
    }
    const Block &b = block_of(c);
    const unsigned lo = c & 0xFF;
    if (b.len[lo] == 1)
        out += b.one[lo];
    else if (b.len[lo] == 2)
        out += b.many.at((unsigned char)lo);
}

inline void fold_code_point(char32_t cp, std::u16string &out) {
    if (cp < 0x10000)
        fold_unit(char16_t(cp), out);
    else
        out += fold_slow(cp);
}

}  // namespace

void append_search_fold(std::string_view utf8, std::u16string &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // A run of ASCII, the most of most titles, written in one go.
            size_t end = i + 1;
            while (end < n && p[end] < 0x80) ++end;
            size_t at = out.size();
            out.resize(at + (end - i));
            for (; i < end; ++i) {
                const unsigned char a = p[i];
                if (a == 0) continue;
                out[at++] = char16_t(a >= 'A' && a <= 'Z' ? a + 32 : a);
            }
            out.resize(at);
            continue;
        }
        const int len = utf8_sequence_length(p, i, n);
        if (len == 0) {
            ++i;
            continue;
        }
        char32_t cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        fold_code_point(cp, out);
        i += size_t(len);
    }
}

void append_search_fold(QStringView text, std::u16string &out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            fold_code_point(QChar::surrogateToUcs4(c, text[++i].unicode()), out);
            continue;
        }
        fold_unit(c, out);
    }
}

std::u16string search_fold(QStringView text) {
    std::u16string out;
    out.reserve(size_t(text.size()));
    append_search_fold(text, out);
    return out;
}

}  // namespace dj
