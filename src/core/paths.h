#pragma once
// File and folder names as the program holds them. Linux file names are bytes, and old
// copies from other systems carry bytes that are not UTF-8; Qt would turn those into
// U+FFFD and the text would no longer name the file. A path is therefore decoded the
// way Python's "surrogateescape" does it: valid UTF-8 becomes its characters, and every
// other byte 0x80-0xFF becomes the unpaired surrogate U+DC80-U+DCFF, which encoding
// turns back into that byte. Ordinary names are the same text as Qt would give.
//
// Every place where a path meets the system goes through these functions: listing,
// tag reading, playing, existence checks, the file manager, dialogs and drops. What is
// shown to the user goes through display_name, never the path itself.
//
// On Windows the byte form is UTF-8, which the libraries' wide-name calls convert; on
// macOS the file system holds only UTF-8 and Qt's own conversion (NFD) is kept.
// Qt's UTF-8 decoder also drops a leading U+FEFF, which here stays part of the name.
#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

class QUrl;

namespace dj {

// The path named by the file system's own bytes.
QString path_from_native(const QByteArray &native);
// The bytes to hand to the system for `path`: exactly those it was decoded from.
QByteArray path_to_native(const QString &path);

// The path as shown: every byte that is not text appears as U+FFFD, so a label, a
// message or a title never holds an unpaired surrogate.
QString display_name(const QString &path);

// How a path is written in JSON (the configuration's `last_folder`, the `path` of every
// track entry and so of setlist files, the dancer table's keys). JSON must be valid
// UTF-8, which a name with stray bytes is not. The form:
//   - a path whose bytes are valid UTF-8 is written as it is, unless it begins with
//     "bytes:" (which no absolute path does);
//   - any other path is written as "bytes:" followed by its bytes, each byte that is not
//     part of valid UTF-8 and each "%" as "%" and two upper-case hex digits.
// Reading takes a text that begins with "bytes:" as that form and every other text as
// the path itself. Every text that begins with "bytes:" was written in the form, and in
// the form every "%" is escaped, so no ordinary name can be mistaken for an escaped one:
// path_from_json(path_to_json(p)) == p for every path that came from the file system.
std::string path_to_json(const QString &path);
QString path_from_json(std::string_view text);

// Local-file URLs keep stray bytes percent-encoded (a dropped file, a native dialog).
// A URL that is not a local file gives "".
QString path_from_url(const QUrl &url);
QUrl path_to_url(const QString &path);

// Checks on the native name; links are followed.
bool path_exists(const QString &path);
bool path_is_file(const QString &path);  // a regular file
bool path_is_dir(const QString &path);
// The size in bytes of a regular file; 0 for anything else or a name that is gone.
qint64 path_file_size(const QString &path);
// The same name for the standard library's file system calls.
std::filesystem::path path_to_fs(const QString &path);
QString path_from_fs(const std::filesystem::path &path);

}  // namespace dj
