#pragma once

#include "catalogue/chip_catalogue.h"
#include "image/image_bytes.h"
#include "operation_result.h"
#include "operator_panel.h"

#include <QLoggingCategory>
#include <cstdint>
#include <optional>

class MemoryImage;
class ProgrammerLink;
class QSaveFile;

// The operations that talk to the programmer. Each runs to its end inside the call that started
// it, on the device session's thread, and returns what happened, once; what it shows and asks on
// the way goes to the panel. The chip is taken as it stands when an operation starts. One runs at
// a time: the caller sees to that. An operation started once the link's wake-up has been raised
// does nothing and is Interrupted.
class ChipOperations {
public:
    ChipOperations(ProgrammerLink &link, OperatorPanel &panel);
    ~ChipOperations();

    // Asks the device for its version and serial number.
    OperationResult IdentifyProgrammer();
    // Programs the chip with the image, page by page, as far as the image and the chip reach. With a
    // range, only the image's bytes in the range, and only the pages the range covers: the device
    // gets whole pages on page boundaries, as in a write from address 0, and a page the range covers
    // in part is read first and written back with the chip's own bytes outside the range
    // (OperationResult::pages). Every other byte of the chip stays as it was.
    OperationResult WriteChip(const ChipSelection &chip, const MemoryImage &image,
                              std::optional<AddressRange> range = std::nullopt);
    // Reads the whole chip, or the range, and saves it to fileName in the format the panel gives when
    // the chip has been read; with an empty fileName nothing is saved. A binary file holds the bytes
    // read alone, Intel HEX and S-records give them at their own addresses. The image becomes the
    // chip's content; after a Read of a range, only the range's bytes in it change.
    OperationResult ReadChip(const ChipSelection &chip, MemoryImage &image, const QString &fileName,
                             ExistingFile existing, ReadPasses passes = ReadPasses::Once,
                             std::optional<AddressRange> range = std::nullopt);
    // Reads the chip as far as the image reaches, or the range, and compares.
    OperationResult CompareChip(const ChipSelection &chip, const MemoryImage &image,
                                CompareScope scope = CompareScope::FirstDifference,
                                std::optional<AddressRange> range = std::nullopt);
    // Whether a chip of the selected kind sits in the socket: Done when the device reads its first
    // block, NoChip for an empty socket or a chip of another kind. Nothing is read beyond that block.
    OperationResult ProbeChip(const ChipSelection &chip);

private:
    // Turns the operation away when it needs an image that is not there; otherwise takes the chip
    // as it stands now for the whole operation.
    Refusal BeginOperation(bool needsImage, const MemoryImage &image, const ChipSelection &chip);
    bool SelectChip();
    // Fetches the 32 chip bytes at BlockAddress into data: Done, NoChip or NoConnection.
    OperationOutcome FetchBlock(std::uint32_t BlockAddress, std::uint8_t *data);
    OperationResult EndOperation(OperationResult result);
    OperationResult settled(OperationResult result) const;
    // Opens the port, announces the chip and sets up the progress bar; false when the operation
    // has already ended there, with its outcome in `result`.
    bool beginOnDevice(std::uint32_t progressMaximum, OperationResult &result);
    // `bytes` is indexed by chip address.
    OperationOutcome writeBlocks(const std::uint8_t *bytes, AddressRange span);
    // Fetches the blocks that hold the chip's bytes of the pages `span` covers only in part, each
    // until two reads in a row agree: those bytes are written back, and the read-back after the
    // write compares with what was written, so it cannot tell a byte misread here. Mismatch, with
    // the last two reads' first difference in `result`, when no two reads agreed.
    OperationOutcome readPartPages(AddressRange span, AddressRange pages, OperationResult &result);
    OperationOutcome readBlocks(std::uint8_t *into, AddressRange blocks, std::uint32_t progressBase);
    OperationOutcome compareBlocks(const MemoryImage &image, AddressRange span, CompareScope scope,
                                   OperationResult &result);
    OperationOutcome compareReads(AddressRange span, OperationResult &result) const;
    bool saveRead(QSaveFile &file, AddressRange span);
    bool onChip(AddressRange range) const;
    OperationResult refused(OperationKind operation, Refusal why);
    OperationResult interruptedBeforeStart(OperationKind operation);

    Programmer programmer_;
    OperatorPanel &panel_;
    ChipSelection chip_; // the chip as it stood when the running operation started
    // A Read collects the chip here and hands it to the image only when every block came; a second
    // read of the same chip goes to checkBuffer_. A Write of a range puts together here the pages it
    // writes. Both are indexed by chip address.
    ImageBytes readBuffer_{};
    ImageBytes checkBuffer_{};
};

// A chip smaller than the one selected answers every address, wrapping at its own end, so what a
// Read gives repeats itself. A suspicion of that: the size the chip probably has, and its place in
// the catalogue (same family, same addressing) where there is one.
struct WrapSuspicion {
    std::uint32_t size = 0;
    std::optional<ChipPosition> chip;
};
// Suspected when the upper half of the chip's content repeats the lower half byte for byte and the
// bytes are not all one value; the size named is the smallest of the family's sizes with the same
// addressing that the content repeats with, or half the chip.
std::optional<WrapSuspicion> SuspectWrap(const std::uint8_t *bytes, ChipPosition selected);

// An erased EEPROM reads 0xFF in every byte.
inline constexpr std::uint8_t ErasedByte = 0xFF;
// How a chip's content stands against an erased chip: how many bytes are not 0xFF, and the first
// of them (0xFF expected, the byte found).
struct BlankCheck {
    std::uint32_t count = 0;
    Difference first;
    bool blank() const { return count == 0; }
};
// Checks the bytes of `range`, read from the chip; `bytes` is indexed by chip address.
BlankCheck CheckBlank(const std::uint8_t *bytes, AddressRange range);

// The trace of the operations: how each began and ended, at debug level. Silent unless switched
// on, e.g. QT_LOGGING_RULES="ormis24.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcOperations)
