/*
 * Carries file paths between the system's bytes, QString, JSON text, URLs and std::filesystem
 * without losing names that are not UTF-8. A byte that belongs to no well-formed sequence travels
 * inside the QString as one unpaired low surrogate, and the encoder turns it back into that byte.
 * Two pairs of functions rest on this: the native conversions, except on macOS where Qt does them,
 * and the JSON form on every system. The file tests outside Windows pass the recovered bytes
 * straight to stat, so they find such names too.
 */
#include "core/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <sys/types.h>

namespace dj {

namespace {

// Opens the JSON form in which %XX stands for one byte; text that does not start with it is read
// as plain UTF-8.
constexpr std::string_view JSON_MARKER = "bytes:";

constexpr char16_t ESCAPE_BASE = 0xDC00;  // byte b (0x80-0xFF) is held as U+DC00 + b

// Starts at 0xDC80, not 0xDC00, because a byte below 0x80 is a character by itself and is never
// escaped.
bool is_escape(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// Length of the well-formed UTF-8 sequence at s (n bytes left), 0 when the byte there
// starts none. Overlong forms, encoded surrogates and code points above U+10FFFF are
// not well-formed: their bytes are escaped one by one, as Python does.
int sequence_length(const unsigned char *s, qsizetype n) {
    const unsigned char b = s[0];
    if (b < 0x80) return 1;
    int len = 0;
    // The first byte narrows this range where a plain continuation byte would let a bad form in.
    // E0 9F BF would spell U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
    // U+D800; F0 8F BF BF would be U+FFFF, which fits in three; F4 90 80 80 would be U+110000.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the name is refused before
    // s[1] is read.
    if (n < len || s[1] < lo || s[1] > hi) return 0;
    for (int k = 2; k < len; ++k)
        if ((s[k] & 0xC0) != 0x80) return 0;
    return len;
}

char32_t decode_sequence(const unsigned char *s, int len) {
    if (len == 1) return s[0];
    // Keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3 A9
    // gives 3, then (3 << 6) | 0x29 = U+00E9. The sequence must already have passed
    // sequence_length, as nothing is checked here.
    char32_t cp = s[0] & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[k] & 0x3F);
    return cp;
}

// Does not refuse surrogates; escape_encode sorts them out before it calls this.
void append_utf8(QByteArray &out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Bytes -> text with escapes, and back. Used by the JSON form on every system, and as
// the native conversion where names are bytes.
QString escape_decode(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int len = sequence_length(s + i, n - i);
        if (len == 0) {
            // Byte E9 becomes U+DCE9. No well-formed sequence decodes to a lone surrogate, so the
            // escape cannot be confused with a real character.
            out.append(QChar(char16_t(ESCAPE_BASE + s[i])));
            ++i;
            continue;
        }
        const char32_t cp = decode_sequence(s + i, len);
        if (cp < 0x10000) {
            out.append(QChar(char16_t(cp)));
        } else {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        }
        i += len;
    }
    return out;
}

// An unpaired surrogate outside the escape range cannot come from a decoded name; it
// is written as U+FFFD, as Qt would.
QByteArray escape_encode(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        // A pair is taken whole and its second half skipped, since that half may lie in the escape
        // range: U+1F480 is D83D DC80, and DC80 met alone would be written as the raw byte 80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            append_utf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (is_escape(u)) {
            out.append(char(u - ESCAPE_BASE));
        } else if (QChar::isSurrogate(u)) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// True when the text holds an unpaired surrogate: a byte that is not UTF-8, or a unit
// no JSON string can carry.
bool has_lone_surrogate(const QString &text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (!QChar::isSurrogate(u)) continue;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

#ifndef Q_OS_WIN
// Follows symbolic links, so a link counts as what it points to. An empty path or any error of
// stat gives false, and st then holds nothing to rely on.
bool stat_native(const QString &path, struct stat &st) {
    const QByteArray native = path_to_native(path);
    return !native.isEmpty() && ::stat(native.constData(), &st) == 0;
}
#endif

}  // namespace

QString path_from_native(const QByteArray &native) {
#if defined(Q_OS_DARWIN)
    return QFile::decodeName(native);
#else
    return escape_decode(native);
#endif
}

QByteArray path_to_native(const QString &path) {
#if defined(Q_OS_DARWIN)
    return QFile::encodeName(path);
#else
    return escape_encode(path);
#endif
}

QString display_name(const QString &path) {
    if (!has_lone_surrogate(path)) return path;
    QString out = path;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = out[i].unicode();
        if (!QChar::isSurrogate(u)) continue;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(out[i + 1].unicode())) {
            ++i;
            continue;
        }
        // One unit replaces one unit, so the length holds, but the original byte is gone: the
        // result is for showing, not for opening the file.
        out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

std::string path_to_json(const QString &path) {
    // A path that itself begins with the marker must take the marked form too, or path_from_json
    // would strip its start. "bytes:a%41" is written as "bytes:bytes:a%2541" and reads back
    // unchanged.
    const bool marked = path.startsWith(QLatin1String(JSON_MARKER.data(), qsizetype(JSON_MARKER.size())));
    if (!marked && !has_lone_surrogate(path)) return path.toStdString();
    static constexpr char HEX[] = "0123456789ABCDEF";
    const QByteArray bytes = escape_encode(path);
    std::string out(JSON_MARKER);
    out.reserve(out.size() + size_t(bytes.size()) + 8);
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        // A literal "%" is escaped like a stray byte, as %25, so that it cannot be read back as
        // the start of an escape. Well-formed characters stay readable: "caf" followed by byte E9
        // gives "bytes:caf%E9".
        const int len = s[i] == '%' ? 0 : sequence_length(s + i, n - i);
        if (len == 0) {
            out += '%';
            out += HEX[s[i] >> 4];
            out += HEX[s[i] & 0xF];
            ++i;
        } else {
            out.append(reinterpret_cast<const char *>(s + i), size_t(len));
            i += len;
        }
    }
    return out;
}

QString path_from_json(std::string_view text) {
    if (text.substr(0, JSON_MARKER.size()) != JSON_MARKER)
        return escape_decode(QByteArray(text.data(), qsizetype(text.size())));
    const std::string_view body = text.substr(JSON_MARKER.size());
    QByteArray bytes;
    bytes.reserve(qsizetype(body.size()));
    for (size_t i = 0; i < body.size(); ++i) {
        // A "%" without two hex digits is not something this form writes; it stays as it is.
        if (body[i] == '%' && i + 2 < body.size()) {
            const int hi = hex_value(body[i + 1]);
            const int lo = hex_value(body[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.append(body[i]);
    }
    // Decoded only once all bytes are gathered, because a character may be spelt over several
    // escapes: "%C3%A9" is one letter, not two stray bytes.
    return escape_decode(bytes);
}

QString path_from_url(const QUrl &url) {
    if (!url.isLocalFile()) return {};
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return url.toLocalFile();
#else
    // toLocalFile would decode %E9 as UTF-8 and lose the byte; a host (file://server/...)
    // is left to Qt.
    if (!url.host().isEmpty()) return url.toLocalFile();
    // The fully encoded path is pure ASCII, so toLatin1 loses nothing, and %E9 becomes byte E9 and
    // then U+DCE9.
    return path_from_native(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}

QUrl path_to_url(const QString &path) {
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return QUrl::fromLocalFile(path);
#else
    if (!has_lone_surrogate(path) || !path.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + path_to_native(path).toPercentEncoding("/"), QUrl::StrictMode);
#endif
}

bool path_exists(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo::exists(path);
#else
    struct stat st {};
    return stat_native(path, st);
#endif
}

bool path_is_file(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo(path).isFile();
#else
    struct stat st {};
    return stat_native(path, st) && S_ISREG(st.st_mode);
#endif
}

// Gives 0 for a missing path or a folder as well as for an empty file, so 0 alone does not tell
// them apart.
qint64 path_file_size(const QString &path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
#else
    struct stat st {};
    return stat_native(path, st) && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
#endif
}

bool path_is_dir(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo(path).isDir();
#else
    struct stat st {};
    return stat_native(path, st) && S_ISDIR(st.st_mode);
#endif
}

std::filesystem::path path_to_fs(const QString &path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    // Goes through the native bytes, so an escaped byte reaches std::filesystem as itself and
    // path_from_fs can restore the escape.
    return std::filesystem::path(path_to_native(path).toStdString());
#endif
}

QString path_from_fs(const std::filesystem::path &path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return path_from_native(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace dj
