#pragma once

#include "data_file_handle.h"
#include "image_bytes.h"
#include "intel_hex.h"
#include "srec.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

// The memory image of the chip with its length, its two state flags and the pending output file.
// Together the flags give three states:
//   No file:        !ImageValid, !OutputPending, DataFile closed;
//   Image loaded:    ImageValid, !OutputPending, DataFile closed (the image holds the last file loaded
//                    or the last chip read);
//   Output pending:  ImageValid,  OutputPending, DataFile open for writing on the empty file that the
//                    choice created; the next Read writes into it without asking.
// The state changes only through the methods below, each of which ends in one of these states.
class MemoryImage {
public:
    // Written by the loads and by a Read as it fetches blocks; bytes that a load does not give read 0xFF.
    ImageBytes Image{};
    // One past the highest address that the last load or Read reached, counted from address 0. A HEX
    // record that runs past 0xFFFF raises it beyond ImageSize (at most 0xFFFF + 122), so users of the
    // image bound it by the chip's capacity first.
    std::uint32_t ImageLength = 0;

    bool ImageValid() const { return imageValid_; }
    bool OutputPending() const { return outputPending_; }
    // Open only while an output file is pending.
    const DataFileHandle &DataFile() const { return dataFile_; }

    // Every load starts from an erased image, so bytes that the file does not give read 0xFF.
    void PrepareForLoad();
    // Image loaded: the file was read completely; any pending output file is closed.
    void MarkLoaded();
    // Output pending on `created`, an empty file just made for writing. A file pending before is closed
    // and stays on disk, empty. Image and ImageLength are left as they are.
    void MarkOutputPending(DataFileHandle created);
    // No file: after a choice that failed past the open, nothing may be written, compared or read into a
    // file until a new choice succeeds.
    void MarkNoFile();
    // Image loaded after a successful Read of the whole chip into Image; the pending output file, if any,
    // has been written by then and is closed here.
    void CompleteRead(std::uint32_t capacity);

private:
    bool imageValid_ = false;
    bool outputPending_ = false;
    DataFileHandle dataFile_;
};

// The kinds of data file. The main window offers the first two, as it always has; the data window
// also opens and saves Motorola S-records.
enum class FileFormat { IntelHex, PlainBinary, MotorolaSRecord };

// What went wrong with a data file, for the front end to put into words.
enum class FileErrorKind : std::uint8_t {
    None,
    CannotOpen, // missing, not a regular file, locked by another holder, or cannot be created
    CannotRead, // a read failed part way through the file
    BadHex,     // not Intel HEX as the reader takes it; `hex` has the code and the line
    BadSrec,    // not S-records as the reader takes them; `srec` has the code and the line
    TooLarge,   // a binary file longer than the image, where it is to be placed whole
    Exists,     // an output file of that name exists and is not to be replaced
    CannotSave, // the output could not be written completely; a file it was to replace is untouched
};

struct FileError {
    FileError() = default;
    FileError(FileErrorKind kind, HexLoadResult hex = {}) : kind(kind), hex(hex) {}
    explicit FileError(SrecLoadResult srec) : kind(FileErrorKind::BadSrec), srec(srec) {}

    FileErrorKind kind = FileErrorKind::None;
    HexLoadResult hex;   // BadHex only
    SrecLoadResult srec; // BadSrec only

    explicit operator bool() const { return kind != FileErrorKind::None; }
    friend bool operator==(const FileError &, const FileError &) = default;
};

enum class ChoiceKind {
    Loaded,     // Write, Compare and Read become available
    Created,    // an empty output file is pending; only Read becomes available
    OpenFailed, // nothing changed at all, not even the label
    LoadFailed, // No-file state: Write, Compare and Read become unavailable
};

struct ChoiceResult {
    ChoiceKind kind = ChoiceKind::OpenFailed;
    // What to report; none for Loaded and Created.
    FileError error;
    // Whether Label2 now names the chosen file; it does for every outcome except OpenFailed.
    bool showPath = false;
};

// The data file choice, run after the file dialog returned `path` (a dialog cancelled never gets here).
// An existing file is loaded into the image in the given format and closed again; a name under which
// nothing exists is created empty and held open as the pending output.
ChoiceResult ChooseDataFile(MemoryImage &image, const QString &path, FileFormat format);

// Loads an existing file as ChooseDataFile does, but never creates one: a missing name is OpenFailed.
ChoiceResult LoadDataFile(MemoryImage &image, const QString &path, FileFormat format);

// The format a data file's first bytes show: Intel HEX when its first character other than a blank
// or a line end is ':', Motorola S-record when it is 'S' with a digit behind, plain binary otherwise.
// A file that begins like a text format and does not hold to it is thus refused with the reader's
// error, never taken for binary and written into a chip as text.
FileFormat FormatOfContent(QByteArrayView start);

// Loads an existing file as LoadDataFile does, in the format its first bytes show; `format` is set to
// that format whenever the file could be opened.
ChoiceResult LoadDataFileByContent(MemoryImage &image, const QString &path, FileFormat &format);

// The format an existing file's first bytes show, as FormatOfContent tells it; CannotOpen or
// CannotRead when the file cannot be opened or read.
FileError FormatOfFile(const QString &path, FileFormat &format);

// What a data file gives, read on its own to be placed into an image that holds other bytes: the bytes
// from its lowest address with a byte to its highest, 0xFF where it gives none (as a load of the file
// would read them). A binary file gives its bytes from address 0; Intel HEX and S-records the bytes
// their data records give, at their own addresses.
struct FilePiece {
    std::uint32_t first = 0;
    std::vector<std::uint8_t> bytes; // empty: the file gives no byte at all
};

// Reads the file for placing: CannotOpen, CannotRead, BadHex or BadSrec as for a load, and TooLarge
// for a binary file longer than the image, which a load would silently cut.
FileError ReadFilePiece(const QString &path, FileFormat format, FilePiece &piece);

// Writes image[0, length) to `path` in `format` (length bounded by ImageSize): as a binary file, the
// bytes exactly; as Intel HEX, as WriteHexFile writes them. The file is written beside its final
// place and put there only once complete, so a file it replaces stays whole whatever goes wrong:
// CannotOpen when nothing could be written there (a folder that cannot be written, a missing
// folder), CannotSave when the writing or the final rename failed.
FileError SaveImageFile(const ImageBytes &image, std::uint32_t length, const QString &path,
                        FileFormat format);

// Writes image[first, first + count) to `path` as SaveImageFile does: a binary file holds the bytes
// alone, Intel HEX and S-records give them at their own addresses, so that the file says where they
// belong.
FileError SaveImageRange(const ImageBytes &image, std::uint32_t first, std::uint32_t count,
                         const QString &path, FileFormat format);
