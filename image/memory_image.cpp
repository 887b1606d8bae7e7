#include "memory_image.h"

#include "intel_hex.h"
#include "srec.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Reads the file in chunks of HexChunkSize and hands each to `consume`, which says whether it wants
// more. False when a read failed.
template <typename Consume>
bool ReadInChunks(const DataFileHandle &file, std::uint64_t size, Consume consume) {
    QByteArray chunk(static_cast<qsizetype>(HexChunkSize), Qt::Uninitialized);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, HexChunkSize));
        const ssize_t got = ReadFully(file.Descriptor(), chunk.data(), wanted);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        remaining -= static_cast<std::uint64_t>(got);
        if (!consume(QByteArrayView(chunk.constData(), got)))
            break;
    }
    return true;
}

FileError RefusalOf(const HexLoadResult &result) {
    return {FileErrorKind::BadHex, result};
}

FileError RefusalOf(const SrecLoadResult &result) {
    return FileError(result);
}

// An image a text file is loaded into, with its length.
using LoadTarget = std::pair<ImageBytes *, std::uint32_t *>;

// Streams a text file through a Loader (IntelHexLoader or SrecLoader) for each target, all fed the
// same chunks.
template <typename Loader>
FileError LoadTextWith(const DataFileHandle &file, std::uint64_t size,
                       std::initializer_list<LoadTarget> targets) {
    std::vector<Loader> loaders;
    loaders.reserve(targets.size());
    for (const auto &[image, length] : targets)
        loaders.emplace_back(*image, *length);
    decltype(loaders.front().Finish()) result;
    const bool read = ReadInChunks(file, size, [&](QByteArrayView chunk) {
        for (Loader &loader : loaders)
            result = loader.Feed(chunk);
        return !result.Finished();
    });
    if (!read)
        return {FileErrorKind::CannotRead};
    for (Loader &loader : loaders)
        result = loader.Finish();
    return result.Succeeded() ? FileError{} : RefusalOf(result);
}

FileError LoadText(const DataFileHandle &file, std::uint64_t size, FileFormat format,
                   std::initializer_list<LoadTarget> targets) {
    if (format == FileFormat::MotorolaSRecord)
        return LoadTextWith<SrecLoader>(file, size, targets);
    return LoadTextWith<IntelHexLoader>(file, size, targets);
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
    } else if (const FileError error = LoadText(file, *size, format, {{&image.Image, &image.ImageLength}})) {
        return LoadFailed(image, error);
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

FileFormat FormatOfContent(QByteArrayView start) {
    const auto first = std::find_if(start.begin(), start.end(),
                                    [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
    if (first == start.end())
        return FileFormat::PlainBinary;
    if (*first == ':')
        return FileFormat::IntelHex;
    if (*first == 'S' && first + 1 != start.end() && first[1] >= '0' && first[1] <= '9')
        return FileFormat::MotorolaSRecord;
    return FileFormat::PlainBinary;
}

namespace {

// The format the open file's first bytes show, read from its start, which it is back at afterwards;
// false when it could not be read.
bool FormatOfOpenFile(const DataFileHandle &file, FileFormat &format) {
    // A text format shows itself in its first line; blank lines ahead of it are rare but allowed.
    std::array<char, 256> start;
    const ssize_t got = ReadFully(file.Descriptor(), start.data(), start.size());
    if (got < 0 || ::lseek(file.Descriptor(), 0, SEEK_SET) != 0) {
        format = FileFormat::PlainBinary;
        return false;
    }
    format = FormatOfContent(QByteArrayView(start.data(), got));
    return true;
}

} // namespace

ChoiceResult LoadDataFileByContent(MemoryImage &image, const QString &path, FileFormat &format) {
    const DataFileHandle file = DataFileHandle::OpenExisting(path);
    if (!file.IsOpen())
        return {ChoiceKind::OpenFailed, {FileErrorKind::CannotOpen}, false};
    if (!FormatOfOpenFile(file, format))
        return LoadFailed(image, {FileErrorKind::CannotRead});
    return LoadOpened(image, file, format);
}

FileError FormatOfFile(const QString &path, FileFormat &format) {
    const DataFileHandle file = DataFileHandle::OpenExisting(path);
    if (!file.IsOpen())
        return {FileErrorKind::CannotOpen};
    return FormatOfOpenFile(file, format) ? FileError{} : FileError{FileErrorKind::CannotRead};
}

FileError ReadFilePiece(const QString &path, FileFormat format, FilePiece &piece) {
    piece = {};
    const DataFileHandle file = DataFileHandle::OpenExisting(path);
    if (!file.IsOpen())
        return {FileErrorKind::CannotOpen};
    const std::optional<std::uint64_t> size = file.Size();
    if (!size)
        return {FileErrorKind::CannotOpen};
    if (format == FileFormat::PlainBinary) {
        if (*size > ImageSize)
            return {FileErrorKind::TooLarge};
        piece.bytes.resize(static_cast<std::size_t>(*size));
        const ssize_t got = ReadFully(file.Descriptor(), piece.bytes.data(), piece.bytes.size());
        if (got < 0)
            return {FileErrorKind::CannotRead};
        piece.bytes.resize(static_cast<std::size_t>(got));
        return {};
    }
    // The file is loaded twice at once, over a fill of 0xFF and over one of 0x00: a byte the file gives
    // reads the same in both, a byte it does not give differs. That tells given bytes from gaps for
    // both text formats alike, whatever else a format counts into its length.
    const auto erased = std::make_unique<ImageBytes>();
    const auto zeroed = std::make_unique<ImageBytes>();
    erased->fill(0xFF);
    zeroed->fill(0x00);
    std::uint32_t erasedLength = 0;
    std::uint32_t zeroedLength = 0;
    if (const FileError error =
            LoadText(file, *size, format, {{erased.get(), &erasedLength}, {zeroed.get(), &zeroedLength}}))
        return error;
    std::size_t lowest = 0;
    while (lowest < ImageSize && (*erased)[lowest] != (*zeroed)[lowest])
        ++lowest;
    std::size_t end = ImageSize;
    while (end > lowest && (*erased)[end - 1] != (*zeroed)[end - 1])
        --end;
    piece.first = static_cast<std::uint32_t>(lowest < end ? lowest : 0);
    piece.bytes.assign(erased->begin() + static_cast<std::ptrdiff_t>(lowest),
                       erased->begin() + static_cast<std::ptrdiff_t>(end));
    return {};
}

FileError SaveImageFile(const ImageBytes &image, std::uint32_t length, const QString &path,
                        FileFormat format) {
    return SaveImageRange(image, 0, length, path, format);
}

FileError SaveImageRange(const ImageBytes &image, std::uint32_t first, std::uint32_t count,
                         const QString &path, FileFormat format) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {FileErrorKind::CannotOpen};
    first = std::min<std::uint32_t>(first, ImageSize);
    count = std::min<std::uint32_t>(count, ImageSize - first);
    bool written = false;
    switch (format) {
    case FileFormat::IntelHex:
        written = WriteHexRange(file, image, first, count);
        break;
    case FileFormat::MotorolaSRecord:
        written = WriteSrecFile(file, image, first, count);
        break;
    case FileFormat::PlainBinary: {
        const auto size = static_cast<qint64>(count);
        written = file.write(reinterpret_cast<const char *>(image.data() + first), size) == size;
        break;
    }
    }
    // Unless committed, the written copy is removed and the file in its place left as it was.
    if (!written)
        return {FileErrorKind::CannotSave};
    return file.commit() ? FileError{} : FileError{FileErrorKind::CannotSave};
}
