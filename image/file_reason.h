#pragma once

#include <QString>

#include <cstdint>

// Why a data file could not be opened, as the file system shows it when asked again: the window
// says only that the file cannot be opened, the command line also says why, so that a script's
// log tells what to fix.
enum class FileOpenFailure {
    Unknown,
    NoSuchFile,
    NoSuchFolder,    // a folder on the way does not exist
    NotAFolder,      // something on the way is a file, not a folder
    IsAFolder,       // the name is that of a folder
    NotARegularFile, // a device, a pipe, a socket
    NoPermission,
    ReadOnlyFileSystem,
    Immutable,         // the file or its folder is marked unchangeable (chattr +i)
    ReadOnlyAttribute, // Windows: the file has the read-only attribute
    Locked,            // another program holds the file's lock: another copy of this one, say
};

enum class FileAccess { Read, Write };

// Why an open failed, from the code the system gave for it: errno on Linux, GetLastError() on
// Windows. Linux gives one code for a missing file and a missing folder on the way, which is taken
// for the folder (OpenFailureOf tells a missing file apart by looking); Unknown for a code that
// says nothing a person could act on.
FileOpenFailure FailureOfSystemError(std::uint32_t error);

// The reason a file could not be opened to read it, or to replace it atomically (a new file
// written beside it, then renamed over it).
FileOpenFailure OpenFailureOf(const QString &path, FileAccess access);

// The name in the file system of the file open under the C library's `descriptor`, when it has one
// and that name still leads to this very file; empty otherwise. An atomic save's temporary file is
// nameless where the file system can (O_TMPFILE on Linux) and a file beside its target elsewhere.
QString NameOfOpenFile(int descriptor);
