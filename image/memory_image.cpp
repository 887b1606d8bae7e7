/*
 * Fills the in-memory chip image from a data file and saves it back, as plain binary or Intel HEX.
 * Choosing a file first tries to open an existing one and load it; failing that, it creates a new
 * file whose handle the MemoryImage keeps until the output is completed. A load resets the image,
 * streams the file into it and ends in MarkLoaded or MarkNoFile, so the state flags and the held
 * handle change together. Saving is separate: it works on bytes and a length and replaces the
 * target only on commit.
 */
#include "memory_image.h"

#include "intel_hex.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// A HEX file is read through a window of this size, however large the file.
constexpr std::size_t HexChunkSize = 64 * 1024;

// Reads up to `count` bytes, taking short reads and interruptions in its stride. Returns the number read,
// which is less than `count` only at the end of the file, or -1 on a read error.
ssize_t ReadFully(int descriptor, void *buffer, std::size_t count) {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(descriptor, bytes + done, count - done);
        // An interrupted read has transferred nothing, so it is repeated from the same offset;
        // this test must precede the general error test.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Takes at most the first ImageSize bytes; the rest of a longer file is never read.
bool LoadPlainBinary(const DataFileHandle &file, std::uint64_t size, MemoryImage &image) {
    // The minimum is taken in 64 bits, before narrowing, so a huge size cannot be truncated to a
    // small one.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, ImageSize));
    const ssize_t got = ReadFully(file.Descriptor(), image.Image.data(), wanted);
    if (got < 0)
        return false;
    // The length is what was really read: if the file shrank after its size was taken, the rest
    // keeps the 0xFF from PrepareForLoad.
    image.ImageLength = static_cast<std::uint32_t>(got);
    return true;
}

// Refused means that the text was read but is not a valid HEX file, with details in the result;
// ReadFailed means that the system reported an error.
enum class HexOutcome { Loaded, Refused, ReadFailed };

HexOutcome LoadIntelHex(const DataFileHandle &file, std::uint64_t size, MemoryImage &image,
                        HexLoadResult &result) {
    // The loader writes straight into the image, so a load that fails halfway leaves partial data
    // there; LoadFailed then marks the image as not valid.
    IntelHexLoader loader(image.Image, image.ImageLength);
    QByteArray chunk(static_cast<qsizetype>(HexChunkSize), Qt::Uninitialized);
    // Counts down from the size measured at the start, so data appended to the file meanwhile is
    // not followed.
    std::uint64_t remaining = size;
    while (remaining > 0 && !result.Finished()) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, HexChunkSize));
        const ssize_t got = ReadFully(file.Descriptor(), chunk.data(), wanted);
        if (got < 0)
            return HexOutcome::ReadFailed;
        if (got == 0)
            break;
        remaining -= static_cast<std::uint64_t>(got);
        result = loader.Feed(QByteArrayView(chunk.constData(), got));
    }
    result = loader.Finish();
    return result.Succeeded() ? HexOutcome::Loaded : HexOutcome::Refused;
}

// The last field is true in the results here that follow a change of the image's state, and false
// where the open failed and nothing was touched.
ChoiceResult LoadFailed(MemoryImage &image, FileError error) {
    image.MarkNoFile();
    return {ChoiceKind::LoadFailed, error, true};
}

ChoiceResult LoadOpened(MemoryImage &image, const DataFileHandle &file, FileFormat format) {
    const std::optional<std::uint64_t> size = file.Size();
    if (!size)
        return LoadFailed(image, {FileErrorKind::CannotOpen});

    image.PrepareForLoad();
    if (format == FileFormat::PlainBinary) {
        if (!LoadPlainBinary(file, *size, image))
            return LoadFailed(image, {FileErrorKind::CannotRead});
    } else {
        HexLoadResult result;
        switch (LoadIntelHex(file, *size, image, result)) {
        case HexOutcome::Loaded:
            break;
        case HexOutcome::Refused:
            return LoadFailed(image, {FileErrorKind::BadHex, result});
        case HexOutcome::ReadFailed:
            return LoadFailed(image, {FileErrorKind::CannotRead});
        }
    }
    image.MarkLoaded();
    return {ChoiceKind::Loaded, {}, true};
}

} // namespace

void MemoryImage::PrepareForLoad() {
    // Addresses that the file does not cover read as erased.
    Image.fill(0xFF);
    ImageLength = 0;
}

// Closing dataFile_ drops the handle, and with it the lock, of an output file still pending from
// an earlier choice.
void MemoryImage::MarkLoaded() {
    imageValid_ = true;
    outputPending_ = false;
    dataFile_.Close();
}

void MemoryImage::MarkOutputPending(DataFileHandle created) {
    imageValid_ = true;
    outputPending_ = true;
    // Takes over the new handle; the move assignment first closes the one held before.
    dataFile_ = std::move(created);
}

void MemoryImage::MarkNoFile() {
    imageValid_ = false;
    outputPending_ = false;
    dataFile_.Close();
}

// Sets only the length and the state: the bytes must already be in Image.
void MemoryImage::CompleteRead(std::uint32_t capacity) {
    ImageLength = capacity;
    MarkLoaded();
}

ChoiceResult ChooseDataFile(MemoryImage &image, const QString &path, FileFormat format) {
    const DataFileHandle file = DataFileHandle::OpenExisting(path);
    if (file.IsOpen())
        return LoadOpened(image, file, format);
    // CreateNew fails if the name exists, so a file that was locked or unreadable above ends as
    // OpenFailed and is not overwritten.
    DataFileHandle created = DataFileHandle::CreateNew(path);
    if (!created.IsOpen())
        return {ChoiceKind::OpenFailed, {FileErrorKind::CannotOpen}, false};
    image.MarkOutputPending(std::move(created));
    return {ChoiceKind::Created, {}, true};
}

ChoiceResult LoadDataFile(MemoryImage &image, const QString &path, FileFormat format) {
    const DataFileHandle file = DataFileHandle::OpenExisting(path);
    if (!file.IsOpen())
        return {ChoiceKind::OpenFailed, {FileErrorKind::CannotOpen}, false};
    return LoadOpened(image, file, format);
}

FileError SaveImageFile(const ImageBytes &image, std::uint32_t length, const QString &path,
                        FileFormat format) {
    // QSaveFile collects the data in a temporary file and puts it in place of the target at
    // commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {FileErrorKind::CannotOpen};
    // Keeps the plain write below within the array, since the length may come from HEX records
    // that run past 0xFFFF.
    const auto bounded = static_cast<std::uint32_t>(std::min<std::size_t>(length, ImageSize));
    bool written = false;
    if (format == FileFormat::IntelHex) {
        written = WriteHexFile(file, image, bounded);
    } else {
        const auto size = static_cast<qint64>(bounded);
        written = file.write(reinterpret_cast<const char *>(image.data()), size) == size;
    }
    // Unless committed, the written copy is removed and the file in its place left as it was.
    if (!written)
        return {FileErrorKind::CannotSave};
    return file.commit() ? FileError{} : FileError{FileErrorKind::CannotSave};
}
