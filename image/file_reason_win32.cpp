/*
 * Works out why a path could not be opened by examining the path again, as it is given no error
 * from the failed attempt. Attributes are looked at first, then a trial open, and for writing also
 * a trial file in the folder; the first check that finds a cause decides, and Unknown means that
 * none was recognised. System errors are fetched before another system call can replace them. A
 * separate function turns a C descriptor back into the path of its file.
 */
#include "file_reason.h"

#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

FileOpenFailure FailureOfSystemError(std::uint32_t error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return FileOpenFailure::NoSuchFile;
    // These mean that the way to the file is missing rather than the file itself, so they stay
    // apart from ERROR_FILE_NOT_FOUND.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return FileOpenFailure::NoSuchFolder;
    case ERROR_DIRECTORY:
        return FileOpenFailure::NotAFolder;
    case ERROR_ACCESS_DENIED:
        return FileOpenFailure::NoPermission;
    case ERROR_WRITE_PROTECT:
        return FileOpenFailure::ReadOnlyFileSystem;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileOpenFailure::Locked;
    default:
        return FileOpenFailure::Unknown;
    }
}

namespace {

FileOpenFailure FromError(DWORD error) {
    return FailureOfSystemError(error);
}

// The pointer refers to the string's own UTF-16 data, so it holds only while that string lives
// unchanged; a temporary passed in lasts until the end of the full expression, long enough for the
// system call around it.
LPCWSTR WideName(const QString &path) {
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

// As the probe denies nothing to others, a sharing violation means that another holder denies the
// access asked for.
constexpr DWORD SharedEveryWay = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file as the program would and closes it again; the failure, if it fails.
FileOpenFailure TryOpen(const QString &native, DWORD access) {
    const HANDLE file = ::CreateFileW(WideName(native), access, SharedEveryWay, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FromError(::GetLastError());
    // Stays Unknown when the open succeeds and nothing is found amiss; WriteFailure then goes on
    // to examine the folder.
    FileOpenFailure failure = FileOpenFailure::Unknown;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        failure = FileOpenFailure::NotARegularFile;
    } else if (access == GENERIC_READ) {
        // Another copy of the program holds the file's bytes locked.
        OVERLAPPED from{};
        // The zeroed OVERLAPPED starts the range at byte 0 and the two MAXDWORD halves stretch it
        // over any file length. Failing immediately keeps the probe from waiting for the holder.
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &from))
            failure = FileOpenFailure::Locked;
        else
            ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
    }
    ::CloseHandle(file);
    return failure;
}

FileOpenFailure MissingFile(const QString &native, const QString &path) {
    // Must come first: this is the error of the caller's attribute query, which the query on the
    // folder below could overwrite.
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
        return FromError(error);
    const DWORD folder =
        ::GetFileAttributesW(WideName(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    if (folder == INVALID_FILE_ATTRIBUTES)
        return FileOpenFailure::NoSuchFolder;
    Q_UNUSED(native);
    return (folder & FILE_ATTRIBUTE_DIRECTORY) ? FileOpenFailure::NoSuchFile : FileOpenFailure::NotAFolder;
}

FileOpenFailure ReadFailure(const QString &native, const QString &path) {
    const DWORD attributes = ::GetFileAttributesW(WideName(native));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return MissingFile(native, path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileOpenFailure::IsAFolder;
    return TryOpen(native, GENERIC_READ);
}

FileOpenFailure WriteFailure(const QString &native, const QString &path) {
    const DWORD attributes = ::GetFileAttributesW(WideName(native));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return FileOpenFailure::IsAFolder;
        // Tested before the trial open, which would fail on such a file with ERROR_ACCESS_DENIED
        // and be reported as NoPermission.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return FileOpenFailure::ReadOnlyAttribute;
        if (const FileOpenFailure failure = TryOpen(native, GENERIC_WRITE);
            failure != FileOpenFailure::Unknown)
            return failure;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        // A file that does not exist yet is no obstacle to writing, so only other errors end the
        // search here.
        return FromError(::GetLastError());
    }
    // The new copy is made in the file's folder: can a file be made there? The probe leaves nothing.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    const DWORD folderAttributes = ::GetFileAttributesW(WideName(folder));
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        return MissingFile(folder, folder);
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileOpenFailure::NotAFolder;
    wchar_t probe[MAX_PATH + 1];
    // Passing 0 makes the system choose an unused name and create the file, which is the actual
    // test and the reason for the deletion after it.
    if (::GetTempFileNameW(WideName(folder), L"orm", 0, probe) == 0)
        return FromError(::GetLastError());
    ::DeleteFileW(probe);
    return FileOpenFailure::Unknown;
}

} // namespace

FileOpenFailure OpenFailureOf(const QString &path, FileAccess access) {
    const QString native = QDir::toNativeSeparators(path);
    return access == FileAccess::Read ? ReadFailure(native, path) : WriteFailure(native, path);
}

QString NameOfOpenFile(int descriptor) {
    if (descriptor < 0)
        return {};
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (file == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(file, name, std::size(name), FILE_NAME_NORMALIZED);
    // Zero is a failure; a value at or above the buffer size is the size needed, and the buffer
    // then holds no usable path.
    if (length == 0 || length >= std::size(name))
        return {};
    // The UNC prefix has to be tested before the shorter one, which it also begins with.
    // "\\?\UNC\srv\s\a.hex" loses 8 characters, gets "\\" in front and is returned as
    // "//srv/s/a.hex".
    QString path = QString::fromWCharArray(name, static_cast<qsizetype>(length));
    // "\\?\C:\..." is how the system names it; "\\?\UNC\server\share" a file on a share.
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QLatin1String("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return QDir::fromNativeSeparators(path);
}
