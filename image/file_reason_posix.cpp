#include "file_reason.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileOpenFailure FailureOfSystemError(std::uint32_t error) {
    switch (static_cast<int>(error)) {
    case ENOENT:
        return FileOpenFailure::NoSuchFolder;
    case ENOTDIR:
        return FileOpenFailure::NotAFolder;
    case EISDIR:
        return FileOpenFailure::IsAFolder;
    case EACCES:
        return FileOpenFailure::NoPermission;
    case EROFS:
        return FileOpenFailure::ReadOnlyFileSystem;
    case EPERM:
        return FileOpenFailure::Immutable;
    default:
        return FileOpenFailure::Unknown;
    }
}

namespace {

FileOpenFailure FromErrno(int error) {
    return FailureOfSystemError(static_cast<std::uint32_t>(error));
}

// The folder a new file beside `path` would be made in.
QByteArray FolderOf(const QString &path) {
    return QFile::encodeName(QFileInfo(path).absolutePath());
}

FileOpenFailure ReadFailure(const QByteArray &name, const QString &path) {
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        if (errno != ENOENT)
            return FromErrno(errno);
        struct stat folder {};
        return ::stat(FolderOf(path).constData(), &folder) == 0 ? FileOpenFailure::NoSuchFile
                                                                : FromErrno(errno);
    }
    if (S_ISDIR(status.st_mode))
        return FileOpenFailure::IsAFolder;
    if (!S_ISREG(status.st_mode))
        return FileOpenFailure::NotARegularFile;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return FromErrno(errno);
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return locked ? FileOpenFailure::Locked : FileOpenFailure::Unknown;
}

FileOpenFailure WriteFailure(const QByteArray &name, const QString &path) {
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return FileOpenFailure::IsAFolder;
        if (!S_ISREG(status.st_mode))
            return FileOpenFailure::NotARegularFile;
        // Opened to write, not to truncate: asking must not change the file.
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0)
            return FromErrno(errno);
        ::close(descriptor);
    } else if (errno != ENOENT) {
        return FromErrno(errno);
    }
    const QByteArray folder = FolderOf(path);
    struct stat folderStatus {};
    if (::stat(folder.constData(), &folderStatus) != 0)
        return FromErrno(errno);
    if (!S_ISDIR(folderStatus.st_mode))
        return FileOpenFailure::NotAFolder;
    // access() tells a read-only file system and a folder marked unchangeable apart from a plain
    // lack of permission, for root too.
    if (::access(folder.constData(), W_OK) != 0)
        return FromErrno(errno);
    return FileOpenFailure::Unknown;
}

} // namespace

FileOpenFailure OpenFailureOf(const QString &path, FileAccess access) {
    const QByteArray name = QFile::encodeName(path);
    return access == FileAccess::Read ? ReadFailure(name, path) : WriteFailure(name, path);
}

QString NameOfOpenFile(int descriptor) {
    struct stat opened {};
    if (descriptor < 0 || ::fstat(descriptor, &opened) != 0 || opened.st_nlink == 0)
        return {};
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    target[length] = '\0';
    struct stat named {};
    if (::stat(target, &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return {};
    return QFile::decodeName(target);
}
