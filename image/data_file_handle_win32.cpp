#include "data_file_handle.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// The whole file, however long it grows.
bool LockExclusively(HANDLE file) {
    OVERLAPPED from{};
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
}

// Shared for reading, writing and deleting, as a descriptor on Linux is: an atomic save may then put
// its new copy in the file's place while the program still holds the old one.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The C library's descriptor for the handle, which then owns it; -1 when none can be had.
int DescriptorOf(HANDLE file, int flags) {
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0)
        ::CloseHandle(file);
    return descriptor;
}

} // namespace

DataFileHandle DataFileHandle::OpenExisting(const QString &path) {
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    // Only a file on a disk: a folder does not open this way, a console, a pipe or a device is refused.
    if (::GetFileType(file) != FILE_TYPE_DISK || !LockExclusively(file)) {
        ::CloseHandle(file);
        return {};
    }
    return DataFileHandle(DescriptorOf(file, _O_RDONLY));
}

DataFileHandle DataFileHandle::CreateNew(const QString &path) {
    const auto name = reinterpret_cast<LPCWSTR>(path.utf16());
    const HANDLE file = ::CreateFileW(name, GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    if (!LockExclusively(file)) {
        // Someone locked the file in the instant after it was made; it is ours and empty, so take it away
        // again rather than leave a file behind that nobody chose.
        ::CloseHandle(file);
        ::DeleteFileW(name);
        return {};
    }
    return DataFileHandle(DescriptorOf(file, _O_WRONLY));
}

std::optional<std::uint64_t> DataFileHandle::Size() const {
    struct _stat64 status;
    if (!IsOpen() || ::_fstat64(descriptor_, &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

DataFileHandle DataFileHandle::Duplicate() const {
    // The C library duplicates the system's handle: both lead to the one open file, which holds the
    // lock of its bytes.
    return DataFileHandle(IsOpen() ? ::_dup(descriptor_) : -1);
}

bool DataFileHandle::Flush() const {
    return IsOpen() && ::_commit(descriptor_) == 0;
}

void DataFileHandle::Close() {
    if (descriptor_ >= 0) {
        // Closing the descriptor closes its handle, and with it the lock.
        ::_close(descriptor_);
        descriptor_ = -1;
    }
}
