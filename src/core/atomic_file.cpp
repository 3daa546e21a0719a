#include "core/atomic_file.h"

#include "core/paths.h"

#include <QSaveFile>

#include <filesystem>
#include <string>
#include <system_error>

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
// Written through the system's own calls rather than QSaveFile: Qt's file classes cannot
// name a file whose name holds bytes that are not UTF-8, and a QSaveFile killed in its
// commit leaves its temporary file behind under a random name nothing cleans up.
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

// The one name a save's temporary file is given beside its target. Fixed, so that a save
// cut short by a kill or a power cut leaves at most this one file, which the next save or
// load of the same target removes.
QByteArray temp_name_of(const QByteArray &target) {
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + QByteArrayLiteral(".saving");
}

bool write_all(int fd, const QByteArray &bytes, int &err) {
    if (!write_fully(fd, bytes, err)) return false;
    if (::fsync(fd) != 0) {
        err = errno;
        return false;
    }
    return true;
}

std::optional<QString> write_native(const QString &path, const QByteArray &bytes) {
    const QByteArray target = path_to_native(path);
    const QByteArray temp = temp_name_of(target);
    ::unlink(temp.constData());  // left by a save that was cut short
    // A file replaced keeps its permissions; a new one gets those the umask leaves, applied
    // by the system itself (reading the umask means changing it, for every thread at once).
    struct stat st {};
    const bool kept = ::stat(target.constData(), &st) == 0;
    const mode_t mode = kept ? mode_t(st.st_mode & 07777) : mode_t(0666);
#if defined(O_TMPFILE)
    {
        const qsizetype slash = target.lastIndexOf('/');
        const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
        const int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (kept) ::fchmod(fd, mode);
            int err = 0;
            if (!write_all(fd, bytes, err)) {
                ::close(fd);
                return failed(path, err);
            }
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            const bool linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) == 0;
            err = errno;
            ::close(fd);
            if (linked) {
                if (::rename(temp.constData(), target.constData()) != 0) {
                    err = errno;
                    ::unlink(temp.constData());
                    return failed(path, err);
                }
                return std::nullopt;
            }
            // Without /proc the unnamed file cannot be given a name: write a named one.
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return failed(path, errno);
        }
    }
#endif
    const int fd = ::open(temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return failed(path, errno);
    if (kept) ::fchmod(fd, mode);
    int err = 0;
    if (!write_all(fd, bytes, err)) {
        ::close(fd);
        ::unlink(temp.constData());
        return failed(path, err);
    }
    if (::close(fd) != 0) {
        err = errno;
        ::unlink(temp.constData());
        return failed(path, err);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(temp.constData());
        return failed(path, err);
    }
    return std::nullopt;
}
#endif

}  // namespace

#if !defined(Q_OS_WIN)
bool write_fully(int fd, const QByteArray &bytes, int &err) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}
#endif

std::optional<QString> write_file_atomically_reason(const QString &path, const QByteArray &bytes) {
#if !defined(Q_OS_WIN)
    if (auto refused = check_target(path)) return refused;
    return write_native(path, bytes);
#else
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return f.errorString();
    if (f.write(bytes) != bytes.size()) {
        const QString err = f.errorString();
        f.cancelWriting();
        return err;
    }
    if (!f.commit()) return f.errorString();
    return std::nullopt;
#endif
}

void remove_stale_temporary(const QString &path) {
#if !defined(Q_OS_WIN)
    ::unlink(temp_name_of(path_to_native(path)).constData());
#else
    Q_UNUSED(path);
#endif
}

int remove_stale_temporaries_in(const QString &folder) {
#if !defined(Q_OS_WIN)
    static const QByteArray suffix = QByteArrayLiteral(".saving");
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(path_to_fs(folder), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // The form temp_name_of gives: "." + the target's name + ".saving", the target's
        // name not empty; only plain files, never what a link points to.
        const std::string name = it->path().filename().string();
        if (name.size() <= size_t(1 + suffix.size()) || name.front() != '.' ||
            name.compare(name.size() - size_t(suffix.size()), std::string::npos, suffix.constData()) != 0)
            continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
#else
    // QSaveFile's own temporaries carry random names that cannot be told from the user's files.
    Q_UNUSED(folder);
    return 0;
#endif
}

std::optional<QString> write_file_atomically(const QString &path, const QByteArray &bytes) {
    if (auto reason = write_file_atomically_reason(path, bytes)) return display_name(path) + QStringLiteral(": ") + *reason;
    return std::nullopt;
}

}  // namespace dj
