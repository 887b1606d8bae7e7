#include "journal_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <string>
#include <windows.h>

namespace {

// Far past the end of any numbers file, and apart, so that the two locks never meet the data or
// each other: the same bytes as on every other system.
constexpr std::uint64_t AppendingByte = std::uint64_t{1} << 62;
constexpr std::uint64_t PresenceByte = AppendingByte + 1;

HANDLE Handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// The system's reason as the callers know it, by the C library's error numbers.
int ErrorNumber(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_LOCK_VIOLATION:
        return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

int LastError() {
    return ErrorNumber(::GetLastError());
}

// An offset for the calls that take one in an OVERLAPPED; the handle is synchronous, so each call
// still returns only when done.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

std::wstring NativeName(const QString &path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

JournalFile::~JournalFile() {
    close();
}

int JournalFile::open(const QString &path, bool &created, bool &notRegular) {
    close();
    created = false;
    notRegular = false;
    const std::wstring name = NativeName(path);
    // Other runs have the same file open at the same time: they read and append through handles
    // of their own, which the share modes let them have, and the locks keep their appends apart.
    const auto openAs = [&](DWORD disposition) {
        return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = openAs(OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        handle = openAs(CREATE_NEW);
        created = handle != INVALID_HANDLE_VALUE;
        // Another run made it in the meantime: open theirs.
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS)
            handle = openAs(OPEN_EXISTING);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened as a file at all: say so as the other systems do.
        if (::GetLastError() == ERROR_ACCESS_DENIED && QFileInfo(path).isDir())
            return EISDIR;
        return LastError();
    }
    // NUL, CON, COM1 and pipes open as files too, and would take the lines and keep none of them.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        notRegular = true;
        return EINVAL;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return 0;
}

void JournalFile::close() {
    if (handle_ != NoHandle) {
        // Closing lets go of every lock this handle holds.
        ::CloseHandle(Handle(handle_));
        handle_ = NoHandle;
    }
}

// Locks belong to the handle: they keep two runs apart, each with its own handle, and never the
// threads of one run, which share it and take turns under the run's own mutex.
int JournalFile::lock(Range range, Mode mode, bool wait) {
    OVERLAPPED at = At(range == Range::Appending ? AppendingByte : PresenceByte);
    DWORD flags = mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!wait)
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    return ::LockFileEx(Handle(handle_), flags, 0, 1, 0, &at) ? 0 : LastError();
}

int JournalFile::unlock(Range range) {
    OVERLAPPED at = At(range == Range::Appending ? AppendingByte : PresenceByte);
    return ::UnlockFileEx(Handle(handle_), 0, 1, 0, &at) ? 0 : LastError();
}

int JournalFile::size(std::uint64_t &bytes) const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(handle_), &size))
        return LastError();
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return 0;
}

int JournalFile::readAt(std::uint64_t offset, std::uint64_t count, QByteArray &bytes) const {
    bytes.resize(static_cast<qsizetype>(count));
    std::uint64_t done = 0;
    while (done < count) {
        OVERLAPPED at = At(offset + done);
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::uint64_t>(count - done, 1u << 30));
        if (!::ReadFile(Handle(handle_), bytes.data() + done, asked, &got, &at)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_HANDLE_EOF ? EIO : ErrorNumber(error);
        }
        if (got == 0)
            return EIO; // shorter than it said it was: taken away under the run
        done += got;
    }
    return 0;
}

int JournalFile::append(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Both offsets all ones: at the end of the file, whatever another handle appended.
        OVERLAPPED end{};
        end.Offset = 0xFFFFFFFFu;
        end.OffsetHigh = 0xFFFFFFFFu;
        DWORD put = 0;
        if (!::WriteFile(Handle(handle_), bytes.constData() + done, static_cast<DWORD>(bytes.size() - done),
                         &put, &end))
            return LastError();
        done += static_cast<qsizetype>(put);
    }
    return ::FlushFileBuffers(Handle(handle_)) ? 0 : LastError();
}

int JournalFile::truncate(std::uint64_t bytes) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(bytes);
    if (!::SetFilePointerEx(Handle(handle_), position, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(Handle(handle_)))
        return LastError();
    return ::FlushFileBuffers(Handle(handle_)) ? 0 : LastError();
}

int JournalFile::syncFolderOf(const QString &path) {
    // NTFS journals a new file's entry in its folder with the file's own metadata, which the
    // file's flush writes; a folder handle that can be flushed is flushed too, and a file system
    // that refuses it has nothing more to offer.
    const std::wstring folder = NativeName(QFileInfo(path).absolutePath());
    HANDLE handle = ::CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    const bool flushed = ::FlushFileBuffers(handle);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION)
        return 0;
    return ErrorNumber(error);
}
