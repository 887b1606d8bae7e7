#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// An open data file, closed when the handle goes away. While the program holds a data file it keeps an
// exclusive lock on it, so a second copy of the program cannot load or write the same file meanwhile.
// On Linux the lock is an flock, advisory: programs that do not ask for it are not kept out. On
// Windows it is a lock of the file's bytes, which every program meets; the file is opened so that
// it can still be replaced (an atomic save renames its new copy over it). The descriptor is the C
// library's on both, opened in binary mode.
class DataFileHandle {
public:
    DataFileHandle() = default;
    explicit DataFileHandle(int descriptor) : descriptor_(descriptor) {}
    ~DataFileHandle() { Close(); }

    DataFileHandle(DataFileHandle &&other) noexcept;
    DataFileHandle &operator=(DataFileHandle &&other) noexcept;
    DataFileHandle(const DataFileHandle &) = delete;
    DataFileHandle &operator=(const DataFileHandle &) = delete;

    // Opens an existing regular file for reading. Fails for a missing name, for anything that is not a
    // regular file (a directory, a pipe, a device), and for a file that another holder has locked.
    static DataFileHandle OpenExisting(const QString &path);

    // Creates a new, empty file for writing. Never replaces or truncates an existing file: if the name
    // exists, whatever it is, this fails.
    static DataFileHandle CreateNew(const QString &path);

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }

    // Size in bytes, or nothing when the system cannot tell.
    std::optional<std::uint64_t> Size() const;

    // A second descriptor on the same open file, with the same lock: closing either leaves the other
    // open and the file locked. Not open when the system gives none.
    DataFileHandle Duplicate() const;
    // Puts what was written through the descriptor on the disk; false when the system could not.
    bool Flush() const;

    void Close();

private:
    int descriptor_ = -1;
};
