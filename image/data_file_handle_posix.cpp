#include "data_file_handle.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool LockExclusively(int descriptor) {
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

DataFileHandle DataFileHandle::OpenExisting(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; the file is refused below anyway.
    DataFileHandle handle(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!handle.IsOpen())
        return handle;
    struct stat status;
    // When the kind cannot be told the open stands, and the size step that follows fails on it.
    if (::fstat(handle.descriptor_, &status) == 0 && !S_ISREG(status.st_mode)) {
        handle.Close();
        return handle;
    }
    if (!LockExclusively(handle.descriptor_))
        handle.Close();
    return handle;
}

DataFileHandle DataFileHandle::CreateNew(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    DataFileHandle handle(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (handle.IsOpen() && !LockExclusively(handle.descriptor_)) {
        // Someone locked the file in the instant after it was made; it is ours and empty, so take it away
        // again rather than leave a file behind that nobody chose.
        handle.Close();
        ::unlink(name.constData());
    }
    return handle;
}

std::optional<std::uint64_t> DataFileHandle::Size() const {
    struct stat status;
    if (!IsOpen() || ::fstat(descriptor_, &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

DataFileHandle DataFileHandle::Duplicate() const {
    // A duplicate shares the open file, and flock's lock belongs to the open file.
    return DataFileHandle(IsOpen() ? ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0) : -1);
}

bool DataFileHandle::Flush() const {
    return IsOpen() && ::fsync(descriptor_) == 0;
}

void DataFileHandle::Close() {
    if (descriptor_ >= 0) {
        // The descriptor is gone after close() even when it reports EINTR, so it is never retried.
        ::close(descriptor_);
        descriptor_ = -1;
    }
}
