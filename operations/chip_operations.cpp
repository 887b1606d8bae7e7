#include "chip_operations.h"

#include "image/file_reason.h"
#include "image/intel_hex.h"
#include "image/memory_image.h"
#include "link/programmer_link.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <optional>

Q_LOGGING_CATEGORY(lcOperations, "ormis24.operations", QtInfoMsg)

namespace {

// The name an atomic save's temporary file has in the file system, or none. Where the file system
// can, Qt keeps it nameless until it takes the file's place, and nothing of it outlives the program
// however that ends; elsewhere (FAT, many network shares, Windows) it is a file beside the target
// from the start.
QString temporaryFileName(const QSaveFile &file) {
    return NameOfOpenFile(file.handle());
}

} // namespace

std::string_view OutcomeName(OperationOutcome outcome) {
    switch (outcome) {
    case OperationOutcome::Done:
        return "done";
    case OperationOutcome::NoChip:
        return "no-chip";
    case OperationOutcome::Mismatch:
        return "mismatch";
    case OperationOutcome::WriteFailed:
        return "write-failed";
    case OperationOutcome::NoConnection:
        return "no-connection";
    case OperationOutcome::WriteProtected:
        return "write-protected";
    case OperationOutcome::Refused:
        return "refused";
    case OperationOutcome::Declined:
        return "declined";
    case OperationOutcome::PortFailed:
        return "port-failed";
    case OperationOutcome::FileFailed:
        return "file-failed";
    case OperationOutcome::Interrupted:
        return "interrupted";
    }
    return "unknown";
}

std::string_view RefusalName(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "none";
    case Refusal::NoImage:
        return "no image";
    case Refusal::OutputPending:
        return "output pending";
    }
    return "unknown";
}

Refusal RefusalFor(bool needsImage, const MemoryImage &image) {
    if (needsImage && !image.ImageValid())
        return Refusal::NoImage;
    if (needsImage && image.OutputPending())
        return Refusal::OutputPending;
    return Refusal::None;
}

namespace {

QDebug operator<<(QDebug debug, OperationOutcome outcome) {
    const std::string_view name = OutcomeName(outcome);
    return debug.noquote() << QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
}

ChipCommands commandsOf(const ChipSelection &chip) {
    return {chip.familyCode(), chip.AddressMode, chip.ReadCommand, chip.WriteCommand};
}

// Write and Compare cover the image's bytes from address 0, as far as the chip reaches.
std::uint32_t extentOnChip(const MemoryImage &image, const ChipSelection &chip) {
    return std::min(image.ImageLength, chip.Capacity);
}

} // namespace

ChipOperations::ChipOperations(ProgrammerLink &link, OperatorPanel &panel)
    : programmer_(link), panel_(panel) {}

ChipOperations::~ChipOperations() = default;

// The one rule for an interruption: once the caller has given up, whatever did not succeed
// failed because of it.
OperationResult ChipOperations::settled(OperationResult result) const {
    if (result.outcome != OperationOutcome::Done && programmer_.Abandoned())
        result.outcome = OperationOutcome::Interrupted;
    return result;
}

OperationResult ChipOperations::refused(OperationKind operation, Refusal why) {
    OperationResult result{operation};
    result.outcome = OperationOutcome::Refused;
    result.refusal = why;
    const std::string_view reason = RefusalName(why);
    qCDebug(lcOperations).noquote() << "turned away:"
                                    << QLatin1String(reason.data(), static_cast<qsizetype>(reason.size()));
    return result;
}

OperationResult ChipOperations::interruptedBeforeStart(OperationKind operation) {
    OperationResult result{operation};
    result.outcome = OperationOutcome::Interrupted;
    qCDebug(lcOperations).noquote() << "not started: interrupted";
    return result;
}

OperationResult ChipOperations::IdentifyProgrammer() {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Identify);
    qCDebug(lcOperations).noquote() << "identify";
    OperationResult result{OperationKind::Identify};
    if (!programmer_.Open(&result.port)) {
        result.outcome = OperationOutcome::PortFailed;
    } else {
        if (const std::optional<ProgrammerIdentity> identity = programmer_.Identify())
            result.identity = *identity;
        else
            result.outcome = OperationOutcome::NoConnection;
        result = settled(std::move(result));
        // The device is released only after the user has been told.
        if (result.outcome != OperationOutcome::Interrupted)
            panel_.ShowIdentification(result);
        programmer_.Release(ClosingRequest::Release);
    }
    qCDebug(lcOperations).noquote() << "identify ended:" << result.outcome;
    return settled(std::move(result));
}

Refusal ChipOperations::BeginOperation(bool needsImage, const MemoryImage &image, const ChipSelection &chip) {
    if (const Refusal why = RefusalFor(needsImage, image); why != Refusal::None)
        return why;
    chip_ = chip;
    return Refusal::None;
}

bool ChipOperations::SelectChip() {
    return programmer_.SelectChip(commandsOf(chip_));
}

bool ChipOperations::beginOnDevice(std::uint32_t progressMaximum, OperationResult &result) {
    if (!programmer_.Open(&result.port)) {
        result.outcome = OperationOutcome::PortFailed;
        result = EndOperation(std::move(result));
        return false;
    }
    if (!SelectChip()) {
        // The progress bar is left alone on this path.
        programmer_.Release(ClosingRequest::Deselect);
        result.outcome = OperationOutcome::NoConnection;
        result = EndOperation(std::move(result));
        return false;
    }
    panel_.SetProgressPosition(0);
    panel_.SetProgressMaximum(static_cast<int>(progressMaximum));
    return true;
}

OperationOutcome ChipOperations::FetchBlock(std::uint32_t BlockAddress, std::uint8_t *data) {
    const BlockReply reply =
        programmer_.ReadBlock(commandsOf(chip_), static_cast<std::uint16_t>(BlockAddress), data);
    switch (reply.kind) {
    case BlockReply::Kind::Answered:
        return OperationOutcome::Done;
    case BlockReply::Kind::StatusInstead:
        return OperationOutcome::NoChip;
    case BlockReply::Kind::NoReply:
        break;
    }
    return OperationOutcome::NoConnection;
}

OperationResult ChipOperations::EndOperation(OperationResult result) {
    result = settled(std::move(result));
    qCDebug(lcOperations).noquote() << "ended:" << result.outcome;
    return result;
}

OperationResult ChipOperations::WriteChip(const ChipSelection &chip, const MemoryImage &image) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Write);
    if (const Refusal why = BeginOperation(true, image, chip); why != Refusal::None)
        return refused(OperationKind::Write, why);
    OperationResult result{OperationKind::Write};
    result.bytes = extentOnChip(image, chip_);
    qCDebug(lcOperations).noquote() << "write" << result.bytes << "bytes, page" << chip_.PageSize;
    if (!beginOnDevice(result.bytes, result))
        return result;

    OperationOutcome outcome = OperationOutcome::Done;
    if (chip_.FamilyIndex == Family93S) {
        const std::optional<std::uint8_t> status = programmer_.ProtectionStatus(commandsOf(chip_));
        if (!status)
            outcome = OperationOutcome::NoConnection;
        else if (*status != 0)
            outcome = OperationOutcome::WriteProtected;
    }
    if (outcome == OperationOutcome::Done)
        outcome = writeBlocks(image, result.bytes);

    programmer_.Release(ClosingRequest::Deselect);
    result.outcome = outcome;
    return EndOperation(std::move(result));
}

OperationOutcome ChipOperations::writeBlocks(const MemoryImage &image, std::uint32_t end) {
    std::uint32_t BlockAddress = 0;
    while (BlockAddress < end) {
        const auto count =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(chip_.PageSize, end - BlockAddress));
        const BlockReply reply =
            programmer_.WriteBlock(commandsOf(chip_), static_cast<std::uint16_t>(BlockAddress),
                                   image.Image.data() + BlockAddress, count);
        OperationOutcome outcome = OperationOutcome::Done;
        if (reply.kind != BlockReply::Kind::Answered)
            outcome = OperationOutcome::NoConnection;
        else if (reply.status == WriteStatusNoChip)
            outcome = OperationOutcome::NoChip;
        else if (reply.status == WriteStatusFailed)
            outcome = OperationOutcome::WriteFailed;
        BlockAddress += count;
        // The bar stands past the block that ended the loop, also a failed one.
        panel_.SetProgressPosition(static_cast<int>(BlockAddress));
        if (outcome != OperationOutcome::Done)
            return outcome;
    }
    return OperationOutcome::Done;
}

OperationResult ChipOperations::CompareChip(const ChipSelection &chip, const MemoryImage &image,
                                            CompareScope scope) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Compare);
    if (const Refusal why = BeginOperation(true, image, chip); why != Refusal::None)
        return refused(OperationKind::Compare, why);
    OperationResult result{OperationKind::Compare};
    result.bytes = extentOnChip(image, chip_);
    qCDebug(lcOperations).noquote() << "compare" << result.bytes << "bytes";
    if (!beginOnDevice(result.bytes, result))
        return result;

    const OperationOutcome outcome = compareBlocks(image, result.bytes, scope, result);
    programmer_.Release(ClosingRequest::Deselect);
    result.outcome = outcome;
    return EndOperation(std::move(result));
}

OperationOutcome ChipOperations::compareBlocks(const MemoryImage &image, std::uint32_t end,
                                               CompareScope scope, OperationResult &result) {
    std::uint32_t BlockAddress = 0;
    while (BlockAddress < end) {
        std::array<std::uint8_t, BlockDataSize> block;
        const OperationOutcome fetched = FetchBlock(BlockAddress, block.data());
        if (fetched != OperationOutcome::Done)
            return fetched;
        for (int j = 0; j < BlockDataSize && BlockAddress < end; ++j, ++BlockAddress) {
            const Difference difference{BlockAddress, image.Image[BlockAddress], block[j]};
            if (difference.expected == difference.found)
                continue;
            if (result.differenceCount++ == 0) {
                result.difference = difference;
                // Shown while the chip is still selected; it is released afterwards. Once the caller
                // has given up, nobody is there to see it.
                if (!programmer_.Abandoned())
                    panel_.ShowMismatch(difference);
            }
            if (scope == CompareScope::FirstDifference)
                return OperationOutcome::Mismatch;
            result.differences.push_back(difference);
        }
        panel_.SetProgressPosition(static_cast<int>(BlockAddress));
    }
    return result.differenceCount > 0 ? OperationOutcome::Mismatch : OperationOutcome::Done;
}

OperationResult ChipOperations::ProbeChip(const ChipSelection &chip) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Probe);
    chip_ = chip;
    OperationResult result(OperationKind::Probe);
    if (!beginOnDevice(0, result))
        return result;
    std::array<std::uint8_t, BlockDataSize> block;
    const OperationOutcome outcome = FetchBlock(0, block.data());
    programmer_.Release(ClosingRequest::Deselect);
    result.outcome = outcome;
    return EndOperation(std::move(result));
}

OperationResult ChipOperations::ReadChip(const ChipSelection &chip, MemoryImage &image,
                                         const QString &fileName, ExistingFile existing, ReadPasses passes) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Read);
    if (const Refusal why = BeginOperation(false, image, chip); why != Refusal::None)
        return refused(OperationKind::Read, why);
    OperationResult result{OperationKind::Read};
    result.bytes = chip_.Capacity;
    const int passCount = passes == ReadPasses::Twice ? 2 : 1;
    qCDebug(lcOperations).noquote() << "read" << result.bytes << (passCount == 2 ? "bytes twice" : "bytes");

    // The file is replaced only by a complete copy of the chip: the new content goes to a
    // temporary file beside it, which takes the old one's place when everything has been written.
    // Opening it now tells at once whether the file can be replaced at all. The panel learns of the
    // temporary file while it is there; the guard, made before the file, tells it gone only when
    // the QSaveFile has removed it or put it in the file's place.
    bool temporaryTold = false;
    const auto temporaryGone = qScopeGuard([&] {
        if (temporaryTold)
            panel_.TemporaryFileChanged(QString());
    });
    std::optional<QSaveFile> file;
    if (!fileName.isEmpty()) {
        if (existing == ExistingFile::Ask && !panel_.ConfirmReplace(fileName)) {
            result.outcome = OperationOutcome::Declined;
            return EndOperation(std::move(result));
        }
        if (existing == ExistingFile::Refuse && QFileInfo::exists(fileName)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::Exists};
            return EndOperation(std::move(result));
        }
        file.emplace(fileName);
        if (!file->open(QIODevice::WriteOnly)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::CannotOpen};
            return EndOperation(std::move(result));
        }
        if (const QString temporary = temporaryFileName(*file); !temporary.isEmpty()) {
            panel_.TemporaryFileChanged(temporary);
            temporaryTold = true;
        }
    }

    if (!beginOnDevice(chip_.Capacity * static_cast<std::uint32_t>(passCount), result))
        return result;

    OperationOutcome outcome = readBlocks(readBuffer_.data(), 0);
    if (outcome == OperationOutcome::Done && passes == ReadPasses::Twice) {
        outcome = readBlocks(checkBuffer_.data(), chip_.Capacity);
        if (outcome == OperationOutcome::Done)
            outcome = compareReads(result);
    }
    programmer_.Release(ClosingRequest::Deselect);
    if (outcome == OperationOutcome::Done) {
        if (file && !saveRead(*file)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::CannotSave};
            return EndOperation(std::move(result));
        }
        // Only a chip read completely and saved becomes the image.
        std::copy_n(readBuffer_.begin(), chip_.Capacity, image.Image.begin());
        image.CompleteRead(chip_.Capacity);
    }
    result.outcome = outcome;
    return EndOperation(std::move(result));
}

OperationOutcome ChipOperations::readBlocks(std::uint8_t *into, std::uint32_t progressBase) {
    for (std::uint32_t BlockAddress = 0; BlockAddress < chip_.Capacity;) {
        const OperationOutcome outcome = FetchBlock(BlockAddress, into + BlockAddress);
        if (outcome != OperationOutcome::Done)
            return outcome;
        BlockAddress += BlockDataSize;
        panel_.SetProgressPosition(static_cast<int>(progressBase + BlockAddress));
    }
    return OperationOutcome::Done;
}

OperationOutcome ChipOperations::compareReads(OperationResult &result) const {
    for (std::uint32_t address = 0; address < chip_.Capacity; ++address) {
        const Difference difference{address, readBuffer_[address], checkBuffer_[address]};
        if (difference.expected == difference.found)
            continue;
        if (result.differenceCount++ == 0)
            result.difference = difference;
        result.differences.push_back(difference);
    }
    return result.differenceCount > 0 ? OperationOutcome::Mismatch : OperationOutcome::Done;
}

std::optional<WrapSuspicion> SuspectWrap(const std::uint8_t *bytes, ChipPosition selected) {
    const ChipSize &row = SizeRow(selected);
    const std::uint32_t capacity = row.capacity;
    auto repeatsEvery = [&](std::uint32_t size) { return std::equal(bytes + size, bytes + capacity, bytes); };
    if (!repeatsEvery(capacity / 2) ||
        std::all_of(bytes, bytes + capacity, [&](std::uint8_t byte) { return byte == bytes[0]; }))
        return std::nullopt;
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(selected.family));
    // The sizes stand in the family's list from the smallest up.
    for (int size = 0; size < selected.size; ++size) {
        const ChipSize &smaller = family.sizes[size];
        if (smaller.addressing == row.addressing && repeatsEvery(smaller.capacity))
            return WrapSuspicion{smaller.capacity, ChipPosition{selected.family, size}};
    }
    return WrapSuspicion{capacity / 2, std::nullopt};
}

BlankCheck CheckBlank(const std::uint8_t *bytes, std::uint32_t size) {
    BlankCheck check;
    for (std::uint32_t address = 0; address < size; ++address) {
        if (bytes[address] == ErasedByte)
            continue;
        if (check.count++ == 0)
            check.first = {address, ErasedByte, bytes[address]};
    }
    return check;
}

bool ChipOperations::saveRead(QSaveFile &file) {
    bool written = false;
    // The format is the one chosen now, when the chip has been read.
    if (panel_.OutputFormat() == FileFormat::IntelHex) {
        written = WriteHexFile(file, readBuffer_, chip_.Capacity);
    } else {
        written = file.write(reinterpret_cast<const char *>(readBuffer_.data()), chip_.Capacity) ==
                  static_cast<qint64>(chip_.Capacity);
    }
    return written && file.commit();
}
