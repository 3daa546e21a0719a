#pragma once
// Files and folders named by raw bytes, for the tests of names that are not UTF-8. Qt can
// neither create, list nor remove such names, so these go through POSIX calls.
#include "core/paths.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace dj::test {

// One awkward name: its bytes, and the text that is to be shown for it.
struct NameCase {
    const char *tag;
    QByteArray bytes;
    QString shown;
    bool text;  // the bytes are valid UTF-8: the path is the same text Qt would give
};

inline QString fffd(int n = 1) { return QString(n, QChar(QChar::ReplacementCharacter)); }

// Names from old copies (Latin-1, CP1252), broken sequences, and ordinary UTF-8 names
// that must come through unchanged. Hex escapes are split where a letter could extend them.
inline QList<NameCase> awkward_names() {
    return {
        {"latin-1", "caf\xe9", "caf" + fffd(), false},
        {"cp1252 quotes", "\x93" "Rumba\x94", fffd() + "Rumba" + fffd(), false},
        {"lone continuation", "x\x80y", "x" + fffd() + "y", false},
        {"cut sequence", "tango \xe2\x82", "tango " + fffd(2), false},
        {"overlong", "a\xc0\xaf" "b", "a" + fffd(2) + "b", false},
        {"encoded surrogate", "s\xed\xa0\x80", "s" + fffd(3), false},
        {"valid and not", "d\xc3\xa9j\xc3\xa0 \xe9t\xe9", QString::fromUtf8("déjà ") + fffd() + "t" + fffd(), false},
        {"accents", "Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu", QString::fromUtf8("Café déjà vu"), true},
        {"emoji", "\xf0\x9f\x8e\xb5 Cha-Cha \xf0\x9f\x92\x83", QString::fromUtf8("🎵 Cha-Cha 💃"), true},
        {"CJK", "\xe6\x8e\xa2\xe6\x88\x88 \xe3\x82\xbf\xe3\x83\xb3\xe3\x82\xb4", QString::fromUtf8("探戈 タンゴ"), true},
        {"byte-order mark first", "\xef\xbb\xbf" "bom", QString(QChar(0xFEFF)) + "bom", true},
        {"percent and marker text", "bytes:100%25", QStringLiteral("bytes:100%25"), true},
    };
}

// A shown name as an entry's text field gives it back: Qt's UTF-8 reader drops a leading
// U+FEFF, which is invisible anyway. Paths keep it.
inline QString as_stored(const QString &shown) { return QString::fromStdString(shown.toStdString()); }

// True when the text holds a surrogate that is not half of a pair.
inline bool has_unpaired_surrogate(const QString &s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!s[i].isSurrogate()) continue;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

inline bool write_native_file(const QByteArray &path, const QByteArray &content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n <= 0) break;
        done += n;
    }
    return ::close(fd) == 0 && done == content.size();
}

inline bool make_native_dir(const QByteArray &path) { return ::mkdir(path.constData(), 0755) == 0; }

// A temporary folder whose contents are removed by their bytes, before QTemporaryDir
// (which cannot name them) cleans up.
class ByteNamedDir {
public:
    ByteNamedDir() = default;
    ByteNamedDir(const ByteNamedDir &) = delete;
    ByteNamedDir &operator=(const ByteNamedDir &) = delete;
    ~ByteNamedDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path root(native().toStdString());
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            fs::remove_all(it->path(), ec);
    }

    bool valid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QByteArray native() const { return path_to_native(dir_.path()); }
    QByteArray native(const QByteArray &name) const { return native() + '/' + name; }

    // Some file systems (or mounts) refuse names that are not UTF-8.
    bool takes_non_utf8_names() const {
        const QByteArray probe = native("probe\xff\xfe");
        if (!write_native_file(probe, {})) return false;
        ::unlink(probe.constData());
        return true;
    }

private:
    QTemporaryDir dir_;
};

}  // namespace dj::test

// Skips the running test where the file system refuses such names; on Linux it takes them.
#define DJ_NEED_BYTE_NAMES(dir)                                                  \
    do {                                                                         \
        if (!(dir).takes_non_utf8_names())                                       \
            QSKIP("this file system refuses names that are not valid UTF-8");    \
    } while (0)
