#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A file that is only ever appended to, every append on the disk before it returns, shared by the
// threads of one process and by several processes through locks on ranges of it. The one place
// that knows the system's file calls: journal_file_posix.cpp (open, pwrite, fsync, ftruncate, open
// file description locks) and journal_file_win32.cpp (CreateFileW, WriteFile, FlushFileBuffers,
// SetEndOfFile, LockFileEx on the same ranges).
// Every call answers 0 or the system's error number as the C library names it (errno: ENOSPC,
// EACCES, EAGAIN ...), on Windows too, so that callers and their words know one set of reasons.
class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // Opens the file for reading and appending, making it when it is not there (`created` says so).
    // Anything but a regular file is refused with `notRegular` set: a device or a pipe would take
    // the lines and keep none of them.
    int open(const QString &path, bool &created, bool &notRegular);
    void close();
    bool isOpen() const { return handle_ != NoHandle; }

    // The ranges locked, each a byte far past any real end of the file. Appending: held
    // exclusively around each read-and-append, so that what is appended follows from all that is
    // there. Presence: held shared by every run on the file for its whole life, exclusively by a
    // run that must be alone on it.
    enum class Range { Appending, Presence };
    enum class Mode { Shared, Exclusive };
    // With `wait`, blocks until the lock is had; without, fails at once (EAGAIN) when another holds it.
    int lock(Range range, Mode mode, bool wait);
    int unlock(Range range);

    int size(std::uint64_t &bytes) const;
    int readAt(std::uint64_t offset, std::uint64_t count, QByteArray &bytes) const;
    // Writes the bytes at the end and waits until they are on the disk. On a failure part of them
    // may be there: the caller cuts them off again with truncate().
    int append(const QByteArray &bytes);
    // Cuts the file back to `bytes` and waits until that is on the disk.
    int truncate(std::uint64_t bytes);
    // Waits until the folder's entry of a file just made is on the disk.
    static int syncFolderOf(const QString &path);

private:
    // The file descriptor, or the Windows handle; -1 is none on both (INVALID_HANDLE_VALUE).
    static constexpr std::intptr_t NoHandle = -1;
    std::intptr_t handle_ = NoHandle;
};
