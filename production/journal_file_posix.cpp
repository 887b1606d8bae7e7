#include "journal_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far past the end of any numbers file, and apart, so that the two locks never meet the data or
// each other.
constexpr off_t AppendingByte = off_t{1} << 62;
constexpr off_t PresenceByte = AppendingByte + 1;

int Descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

template <typename Call> int Retried(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

} // namespace

JournalFile::~JournalFile() {
    close();
}

int JournalFile::open(const QString &path, bool &created, bool &notRegular) {
    close();
    created = false;
    notRegular = false;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a FIFO or a terminal, refused just below.
    int descriptor = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0 && errno == ENOENT) {
        descriptor =
            ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        created = descriptor >= 0;
        // Another run made it in the meantime: open theirs.
        if (descriptor < 0 && errno == EEXIST)
            descriptor = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (descriptor < 0)
        return errno;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        notRegular = true;
        return EINVAL;
    }
    // Blocking from here on: a regular file never waits, and the locks are asked for explicitly.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    handle_ = descriptor;
    return 0;
}

void JournalFile::close() {
    if (handle_ != NoHandle) {
        // Closing lets go of every lock this descriptor holds.
        ::close(Descriptor(handle_));
        handle_ = NoHandle;
    }
}

// Open file description locks: held by the open file, not by the process, so they keep two runs
// apart and never the threads of one run, which share the descriptor; and closing another
// descriptor of the same file elsewhere in the process does not drop them.
int JournalFile::lock(Range range, Mode mode, bool wait) {
    struct flock request {};
    request.l_type = mode == Mode::Exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = range == Range::Appending ? AppendingByte : PresenceByte;
    request.l_len = 1;
    return Retried([&] { return ::fcntl(Descriptor(handle_), wait ? F_OFD_SETLKW : F_OFD_SETLK, &request); });
}

int JournalFile::unlock(Range range) {
    struct flock request {};
    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;
    request.l_start = range == Range::Appending ? AppendingByte : PresenceByte;
    request.l_len = 1;
    return Retried([&] { return ::fcntl(Descriptor(handle_), F_OFD_SETLK, &request); });
}

int JournalFile::size(std::uint64_t &bytes) const {
    struct stat status {};
    if (::fstat(Descriptor(handle_), &status) != 0)
        return errno;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

int JournalFile::readAt(std::uint64_t offset, std::uint64_t count, QByteArray &bytes) const {
    bytes.resize(static_cast<qsizetype>(count));
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(Descriptor(handle_), bytes.data() + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return EIO; // shorter than it said it was: taken away under the run
        done += static_cast<std::uint64_t>(got);
    }
    return 0;
}

int JournalFile::append(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::write(Descriptor(handle_), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        done += put;
    }
    return Retried([&] { return ::fsync(Descriptor(handle_)); });
}

int JournalFile::truncate(std::uint64_t bytes) {
    if (const int error =
            Retried([&] { return ::ftruncate(Descriptor(handle_), static_cast<off_t>(bytes)); }))
        return error;
    return Retried([&] { return ::fsync(Descriptor(handle_)); });
}

int JournalFile::syncFolderOf(const QString &path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const int error = Retried([&] { return ::fsync(descriptor); });
    ::close(descriptor);
    return error;
}
