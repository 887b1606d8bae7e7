#include "chip_operations.h"

#include "image/intel_hex.h"
#include "image/memory_image.h"
#include "programmer_link.h"

#include <QSaveFile>
#include <algorithm>
#include <array>

namespace {

constexpr int MaxAttempts = 4;
constexpr int FormatIntelHex = 0;

} // namespace

ChipOperations::ChipOperations(ProgrammerLink &link, OperatorPanel &panel) : link_(link), panel_(panel) {}

ChipOperations::~ChipOperations() = default;

// The identification text for an identity reply whose fields start at reply[2].
static QString IdentityText(const unsigned char *reply) {
    return QString::asprintf("Ормис-24\n\nВерсия: %01x.%01x\n\nСерийный номер: %02x %02x %02x %02x", reply[2],
                             reply[3], reply[4], reply[5], reply[6], reply[7]);
}

// Once the program is being closed, an operation winds down without asking or telling anything.
bool ChipOperations::quiet() const {
    return link_.Abandoned();
}

bool ChipOperations::openPort() {
    if (link_.port().Open())
        return true;
    QString error;
    if (link_.port().SetOpen(true, &error))
        return true;
    if (!quiet())
        panel_.MessageDlg(error, MsgDlgType::Error);
    return false;
}

void ChipOperations::IdentifyProgrammer() {
    if (Busy)
        return;
    Busy = true;
    if (openPort()) {
        link_.SendIdentify();
        if (link_.WaitReply(IdentityReply, ReplyTimeoutTenths)) {
            link_.ResetReply();
            if (!quiet())
                panel_.MessageDlg(IdentityText(link_.RxBuffer.data()), MsgDlgType::Information);
        } else if (!quiet()) {
            panel_.MessageDlg(MsgNoConnection, MsgDlgType::Error);
        }
        // The device is released only after the user has closed the box.
        link_.ReleaseProgrammer(ClosingRequest::Release);
    }
    Busy = false;
}

bool ChipOperations::BeginOperation(bool needsImage, const MemoryImage &image, const ChipSelection &chip) {
    if (Busy)
        return false;
    if (needsImage && (!image.ImageValid() || image.OutputPending()))
        return false;
    Busy = true;
    chip_ = chip;
    panel_.EnableOperationButtons(false, false, false, false);
    return true;
}

bool ChipOperations::SelectChip() {
    link_.SendSelectChip(chip_.familyCode(), chip_.AddressMode);
    if (!link_.WaitReply(AckReply, ReplyTimeoutTenths))
        return false;
    link_.ResetReply();
    return true;
}

bool ChipOperations::beginOnDevice(const MemoryImage &image, std::uint32_t progressMaximum) {
    if (!openPort()) {
        EndOperation(image);
        return false;
    }
    if (!SelectChip()) {
        // The progress bar is left alone on this path.
        link_.ReleaseProgrammer(ClosingRequest::Deselect);
        if (!quiet())
            panel_.MessageDlg(MsgNoConnection, MsgDlgType::Error);
        EndOperation(image);
        return false;
    }
    panel_.SetProgressPosition(0);
    panel_.SetProgressMaximum(static_cast<int>(progressMaximum));
    return true;
}

OperationOutcome ChipOperations::FetchBlock(std::uint32_t BlockAddress, std::uint8_t *data) {
    int owed = 0; // tries that ran out of time: their replies may still be on the way
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        if (attempt > 0)
            link_.DiscardInput(); // what is left of a bad reply must not head the next one
        link_.SendReadBlock(chip_.ReadCommand, static_cast<std::uint16_t>(BlockAddress));
        if (link_.WaitReply(BlockDataReply, ReplyTimeoutTenths)) {
            std::copy_n(link_.RxBuffer.begin() + BlockDataOffset, BlockDataSize, data);
            discardOwed(BlockDataReply, owed);
            return OperationOutcome::Done;
        }
        const bool timedOut = link_.LastWaitTimedOut();
        // A device with no fitting chip answers a block request with a short status reply.
        if (link_.ProbeShortReply()) {
            discardOwed(BlockDataReply, owed);
            return OperationOutcome::NoChip;
        }
        if (timedOut)
            ++owed;
    }
    return OperationOutcome::NoConnection;
}

void ChipOperations::discardOwed(int replyLength, int owed) {
    if (owed == 0)
        return;
    link_.ResetReply();
    link_.DiscardOwedReplies(replyLength, owed);
}

void ChipOperations::ReportOutcome(OperationOutcome outcome) {
    if (quiet())
        return;
    switch (outcome) {
    case OperationOutcome::Done:
        panel_.MessageDlg(QStringLiteral("OK!"), MsgDlgType::Information);
        break;
    case OperationOutcome::NoChip:
        panel_.MessageDlg(MsgNoChip, MsgDlgType::Error);
        break;
    case OperationOutcome::NoConnection:
        panel_.MessageDlg(MsgNoConnection, MsgDlgType::Error);
        break;
    case OperationOutcome::WriteFailed:
        panel_.MessageDlg(QStringLiteral("Ошибка записи!"), MsgDlgType::Error);
        break;
    case OperationOutcome::WriteProtected:
        panel_.MessageDlg(QStringLiteral("Микросхема защищена от записи!"), MsgDlgType::Error);
        break;
    case OperationOutcome::Mismatch:
        break; // shown when it was found
    }
}

void ChipOperations::EndOperation(const MemoryImage &image) {
    Busy = false;
    const bool imageUsable = !image.OutputPending();
    panel_.EnableOperationButtons(true, imageUsable, imageUsable, true);
}

void ChipOperations::finish(OperationOutcome outcome, const MemoryImage &image) {
    ReportOutcome(outcome);
    panel_.SetProgressPosition(0);
    EndOperation(image);
}

// Write and Compare cover the image's bytes from address 0, as far as the chip reaches.
static std::uint32_t extentOnChip(const MemoryImage &image, const ChipSelection &chip) {
    return std::min(image.ImageLength, chip.Capacity);
}

void ChipOperations::WriteChip(const ChipSelection &chip, const MemoryImage &image) {
    if (!BeginOperation(true, image, chip))
        return;
    const std::uint32_t end = extentOnChip(image, chip_);
    if (!beginOnDevice(image, end))
        return;

    OperationOutcome outcome = OperationOutcome::Done;
    if (chip_.FamilyIndex == Family93S) {
        link_.SendProtectStatus();
        if (link_.WaitReply(StatusReply, ReplyTimeoutTenths)) {
            if (link_.RxBuffer[StatusOffset] != 0)
                outcome = OperationOutcome::WriteProtected;
            link_.ResetReply();
        } else {
            outcome = OperationOutcome::NoConnection;
        }
    }
    if (outcome == OperationOutcome::Done)
        outcome = writeBlocks(image, end);

    link_.ReleaseProgrammer(ClosingRequest::Deselect);
    finish(outcome, image);
}

OperationOutcome ChipOperations::writeBlocks(const MemoryImage &image, std::uint32_t end) {
    std::uint32_t BlockAddress = 0;
    while (BlockAddress < end) {
        const auto count =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(chip_.PageSize, end - BlockAddress));
        OperationOutcome outcome = OperationOutcome::NoConnection;
        int owed = 0;
        for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
            if (attempt > 0)
                link_.DiscardInput();
            link_.SendWriteBlock(chip_.WriteCommand, static_cast<std::uint16_t>(BlockAddress),
                                 image.Image.data() + BlockAddress, count);
            if (link_.WaitReply(StatusReply, ReplyTimeoutTenths)) {
                const std::uint8_t status = link_.RxBuffer[StatusOffset];
                outcome = status == 1   ? OperationOutcome::NoChip
                          : status == 2 ? OperationOutcome::WriteFailed
                                        : OperationOutcome::Done;
                discardOwed(StatusReply, owed);
                break;
            }
            if (link_.LastWaitTimedOut())
                ++owed;
            link_.ResetReply();
        }
        BlockAddress += count;
        link_.ResetReply();
        // The bar stands past the block that ended the loop, also a failed one.
        panel_.SetProgressPosition(static_cast<int>(BlockAddress));
        if (outcome != OperationOutcome::Done)
            return outcome;
    }
    return OperationOutcome::Done;
}

void ChipOperations::CompareChip(const ChipSelection &chip, const MemoryImage &image) {
    if (!BeginOperation(true, image, chip))
        return;
    const std::uint32_t end = extentOnChip(image, chip_);
    if (!beginOnDevice(image, end))
        return;

    const OperationOutcome outcome = compareBlocks(image, end);
    link_.ReleaseProgrammer(ClosingRequest::Deselect);
    finish(outcome, image);
}

OperationOutcome ChipOperations::compareBlocks(const MemoryImage &image, std::uint32_t end) {
    std::uint32_t BlockAddress = 0;
    while (BlockAddress < end) {
        std::array<std::uint8_t, BlockDataSize> block;
        OperationOutcome outcome = FetchBlock(BlockAddress, block.data());
        for (int j = 0; outcome == OperationOutcome::Done && j < BlockDataSize && BlockAddress < end; ++j) {
            const std::uint8_t expected = image.Image[BlockAddress];
            const std::uint8_t received = block[j];
            if (expected != received) {
                // Shown while the chip is still selected; it is released after the box is closed.
                if (!quiet())
                    panel_.MessageDlg(QString::asprintf("Несовпадение по адресу 0x%04x, ожидалось: 0x%02x, "
                                                        "получено: 0x%02x",
                                                        BlockAddress, expected, received),
                                      MsgDlgType::Error);
                outcome = OperationOutcome::Mismatch;
            } else {
                ++BlockAddress;
            }
        }
        link_.ResetReply();
        if (outcome != OperationOutcome::Done)
            return outcome;
        panel_.SetProgressPosition(static_cast<int>(BlockAddress));
    }
    return OperationOutcome::Done;
}

void ChipOperations::ReadChip(const ChipSelection &chip, MemoryImage &image, const QString &fileName) {
    if (!BeginOperation(false, image, chip))
        return;

    // The file is replaced only by a complete copy of the chip: the new content goes to a
    // temporary file beside it, which takes the old one's place when everything has been written.
    // Opening it now tells at once whether the file can be replaced at all.
    if (!image.OutputPending() &&
        panel_.MessageDlg(MsgFileExists, MsgDlgType::Confirmation) != MsgDlgResult::Yes)
        return EndOperation(image);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (!quiet())
            panel_.MessageDlg(MsgFileOpenFailed, MsgDlgType::Error);
        return EndOperation(image);
    }

    if (!beginOnDevice(image, chip_.Capacity))
        return;

    OperationOutcome outcome = readBlocks();
    link_.ReleaseProgrammer(ClosingRequest::Deselect);
    if (outcome == OperationOutcome::Done) {
        if (!saveRead(file)) {
            if (!quiet())
                panel_.MessageDlg(MsgSaveFailed, MsgDlgType::Error);
            panel_.SetProgressPosition(0);
            return EndOperation(image);
        }
        // Only a chip read completely and saved becomes the image.
        std::copy_n(readBuffer_.begin(), chip_.Capacity, image.Image.begin());
        image.CompleteRead(chip_.Capacity);
    }
    finish(outcome, image);
}

OperationOutcome ChipOperations::readBlocks() {
    for (std::uint32_t BlockAddress = 0; BlockAddress < chip_.Capacity;) {
        const OperationOutcome outcome = FetchBlock(BlockAddress, readBuffer_.data() + BlockAddress);
        link_.ResetReply();
        if (outcome != OperationOutcome::Done)
            return outcome;
        BlockAddress += BlockDataSize;
        panel_.SetProgressPosition(static_cast<int>(BlockAddress));
    }
    return OperationOutcome::Done;
}

bool ChipOperations::saveRead(QSaveFile &file) {
    bool written = false;
    // The format is the one chosen now, when the chip has been read.
    if (panel_.FileFormatIndex() == FormatIntelHex) {
        written = WriteHexFile(file, readBuffer_, chip_.Capacity);
    } else {
        written = file.write(reinterpret_cast<const char *>(readBuffer_.data()), chip_.Capacity) ==
                  static_cast<qint64>(chip_.Capacity);
    }
    return written && file.commit();
}
