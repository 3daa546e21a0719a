#pragma once
// Writing a whole file so that a crash, a kill or a full disk at any moment leaves either
// the old content or the new one: the bytes go to a temporary file in the target's folder,
// which then replaces the target.
#include <QByteArray>
#include <QString>

#include <optional>

namespace dj {

// The failure's text, or nothing on success. An existing target that may not be written,
// or a folder that is missing or closed to us, is a failure and the old file stays.
std::optional<QString> write_file_atomically(const QString &path, const QByteArray &bytes);
// The same write; a failure gives only the system's reason, for a caller that words the
// message itself.
std::optional<QString> write_file_atomically_reason(const QString &path, const QByteArray &bytes);

// Removes the temporary file a save of `path` cut short by a kill left beside it; for the
// readers, so that nothing of an interrupted save outlives the next start.
void remove_stale_temporary(const QString &path);
// Removes every temporary file our writes left in `folder` (not below it), whatever target
// they were for: a kill between the naming and the replacing of a backup leaves one that no
// later save of the same name would look for. The number removed.
int remove_stale_temporaries_in(const QString &folder);

#if !defined(Q_OS_WIN)
// Writes all of `bytes` to the descriptor, again after a signal or a partial write; false
// with the system's error in `err` (ENOSPC for a write that took nothing). Does not sync.
bool write_fully(int fd, const QByteArray &bytes, int &err);
#endif

}  // namespace dj
