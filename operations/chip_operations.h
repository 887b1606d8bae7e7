#pragma once

#include "chip_catalogue.h"
#include "image/image_bytes.h"
#include "operator_panel.h"

#include <cstdint>

class MemoryImage;
class ProgrammerLink;
class QSaveFile;

enum class OperationOutcome {
    Done,           // every block was processed
    NoChip,         // the socket is empty or holds a chip of another type than the one selected
    Mismatch,       // a chip byte differs from the image; reported when it was found
    WriteFailed,    // the device could not write a block
    NoConnection,   // four attempts at one block brought no valid reply
    WriteProtected, // a 93S chip refuses writing
};

// The operations that talk to the programmer. Each runs to its end inside the click handler that
// started it; the window stays live meanwhile, so Busy turns away a second start. The port and
// the chip are taken as they stand when an operation starts: a selector changed meanwhile counts
// from the next operation on.
class ChipOperations {
public:
    ChipOperations(ProgrammerLink &link, OperatorPanel &panel);
    ~ChipOperations();

    bool Busy = false;

    // "i": asks the device for its version and serial number and shows them.
    void IdentifyProgrammer();
    // "Записать": programs the chip with the image, page by page.
    void WriteChip(const ChipSelection &chip, const MemoryImage &image);
    // "Прочитать": reads the whole chip and saves it to fileName, as Intel HEX or plain binary
    // depending on the format chosen when the save happens. The image becomes the chip's content.
    void ReadChip(const ChipSelection &chip, MemoryImage &image, const QString &fileName);
    // "Сравнить": reads the chip and stops at the first byte that differs from the image.
    void CompareChip(const ChipSelection &chip, const MemoryImage &image);

private:
    // Turns the operation away, silently, while another runs or when it needs an image that is
    // not there; otherwise takes the chip as it stands now for the whole operation.
    bool BeginOperation(bool needsImage, const MemoryImage &image, const ChipSelection &chip);
    bool SelectChip();
    // Fetches the 32 chip bytes at BlockAddress into data: Done, NoChip or NoConnection.
    OperationOutcome FetchBlock(std::uint32_t BlockAddress, std::uint8_t *data);
    void discardOwed(int replyLength, int owed);
    void ReportOutcome(OperationOutcome outcome);
    void EndOperation(const MemoryImage &image);
    void finish(OperationOutcome outcome, const MemoryImage &image);
    bool openPort();
    // Opens the port, announces the chip and sets up the progress bar; false when the operation
    // has already ended there.
    bool beginOnDevice(const MemoryImage &image, std::uint32_t progressMaximum);
    OperationOutcome writeBlocks(const MemoryImage &image, std::uint32_t end);
    OperationOutcome readBlocks();
    OperationOutcome compareBlocks(const MemoryImage &image, std::uint32_t end);
    bool saveRead(QSaveFile &file);
    bool quiet() const;

    ProgrammerLink &link_;
    OperatorPanel &panel_;
    ChipSelection chip_; // the chip as it stood when the running operation started
    // A Read collects the chip here and hands it to the image only when every block came.
    ImageBytes readBuffer_{};
};
