#include "core/atomic_file.h"

#include "core/paths.h"

#include <QSaveFile>

#if !defined(Q_OS_WIN)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dj {

namespace {

#if !defined(Q_OS_WIN)
// Qt's file classes cannot name a file whose name holds bytes that are not UTF-8; such a
// name is written through the system's own calls, the same way QSaveFile does it.
std::optional<QString> failed(const QString &, int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Replacing a file needs only the folder's permission; a file the user may not write
// (read-only, another user's) is refused instead, as the system refuses writing it in place.
// Checked for the effective user, which is the one the write runs as.
std::optional<QString> check_target(const QString &path) {
    const QByteArray target = path_to_native(path);
    struct stat st {};
    if (::stat(target.constData(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return failed(path, EISDIR);
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) return failed(path, errno);
    return std::nullopt;
}

std::optional<QString> write_native(const QString &path, const QByteArray &bytes) {
    const QByteArray target = path_to_native(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return failed(path, errno);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.constData());
            return failed(path, err);
        }
        done += n;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failed(path, err);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failed(path, err);
    }
    return std::nullopt;
}
#endif

}  // namespace

std::optional<QString> write_file_atomically_reason(const QString &path, const QByteArray &bytes) {
#if !defined(Q_OS_WIN)
    if (auto refused = check_target(path)) return refused;
    if (display_name(path) != path) return write_native(path, bytes);
#endif
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return f.errorString();
    if (f.write(bytes) != bytes.size()) {
        const QString err = f.errorString();
        f.cancelWriting();
        return err;
    }
    if (!f.commit()) return f.errorString();
    return std::nullopt;
}

std::optional<QString> write_file_atomically(const QString &path, const QByteArray &bytes) {
    if (auto reason = write_file_atomically_reason(path, bytes)) return display_name(path) + QStringLiteral(": ") + *reason;
    return std::nullopt;
}

}  // namespace dj
