#include "chip_operations.h"

#include "image/data_file_handle.h"
#include "image/file_reason.h"
#include "image/intel_hex.h"
#include "link/programmer_link.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <memory>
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
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // that warns of unhandled enumerators can point out a new outcome.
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
    case Refusal::RangeOutsideChip:
        return "range outside the chip";
    }
    return "unknown";
}

namespace {

Refusal refusalFor(bool needsImage, bool imageValid, bool outputPending) {
    if (needsImage && !imageValid)
        return Refusal::NoImage;
    if (needsImage && outputPending)
        return Refusal::OutputPending;
    return Refusal::None;
}

} // namespace

Refusal RefusalFor(bool needsImage, const MemoryImage &image) {
    return refusalFor(needsImage, image.ImageValid(), image.OutputPending());
}

Refusal RefusalFor(bool needsImage, const ImageCopy &image) {
    return refusalFor(needsImage, image.ImageValid(), image.OutputPending());
}

namespace {

// The view is passed on with its length, as a string_view promises no terminator.
QDebug operator<<(QDebug debug, OperationOutcome outcome) {
    const std::string_view name = OutcomeName(outcome);
    return debug.noquote() << QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
}

ChipCommands commandsOf(const ChipSelection &chip) {
    return {chip.familyCode(), chip.AddressMode, chip.ReadCommand, chip.WriteCommand};
}

// Write and Compare cover the image's bytes from address 0, as far as the chip reaches.
std::uint32_t extentOnChip(const ImageCopy &image, const ChipSelection &chip) {
    return std::min(image.ImageLength, chip.Capacity);
}

} // namespace

ChipOperations::ChipOperations(ProgrammerLink &link, OperatorPanel &panel)
    : programmer_(link), panel_(panel) {}

ChipOperations::~ChipOperations() = default;

// The one rule for an interruption: once the caller has given up, whatever did not succeed
// failed because of it.
OperationResult ChipOperations::settled(OperationResult result) const {
    // A job that reached Done stays Done even when the interruption came during its last step: its
    // work is complete, and reporting it as interrupted would be untrue.
    if (result.outcome != OperationOutcome::Done && programmer_.Abandoned())
        result.outcome = OperationOutcome::Interrupted;
    return result;
}

// A refusal comes before the port is opened, so there is nothing to release and the result does
// not pass through EndOperation().
OperationResult ChipOperations::refused(OperationKind operation, Refusal why) {
    OperationResult result{operation};
    result.outcome = OperationOutcome::Refused;
    result.refusal = why;
    const std::string_view reason = RefusalName(why);
    qCDebug(lcOperations).noquote() << "turned away:"
                                    << QLatin1String(reason.data(), static_cast<qsizetype>(reason.size()));
    return result;
}

// Kept apart from settled(), which changes only results that failed: here nothing has been tried
// yet, so the outcome is set outright.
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
        // Settled before the panel is told, so that a missing answer caused by the interruption is
        // not shown as a lost connection. A real NoConnection is shown like a successful
        // identification; a port that did not open is only returned.
        result = settled(std::move(result));
        // The device is released only after the user has been told.
        if (result.outcome != OperationOutcome::Interrupted)
            panel_.ShowIdentification(result);
        programmer_.Release(ClosingRequest::Release);
    }
    qCDebug(lcOperations).noquote() << "identify ended:" << result.outcome;
    // Settled once more for the path where the port did not open, and for an interruption that
    // came while the panel was showing a failure.
    return settled(std::move(result));
}

Refusal ChipOperations::admit(bool needsImage, const ImageCopy &image, const ChipSelection &chip) {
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
        result = concluded(std::move(result));
        return false;
    }
    if (!SelectChip()) {
        // The progress bar is left alone on this path.
        programmer_.Release(ClosingRequest::Deselect);
        result.outcome = OperationOutcome::NoConnection;
        result = concluded(std::move(result));
        return false;
    }
    panel_.SetProgressPosition(0);
    panel_.SetProgressMaximum(static_cast<int>(progressMaximum));
    return true;
}

// Reads one block of the chip in chip_ into `data`, which needs room for Programmer::BlockSize
// bytes. The address goes out as 16 bits, so the last one that can be asked for is 65535.
OperationOutcome ChipOperations::FetchBlock(std::uint32_t BlockAddress, std::uint8_t *data) {
    const BlockReply reply =
        programmer_.ReadBlock(commandsOf(chip_), static_cast<std::uint16_t>(BlockAddress), data);
    switch (reply.kind) {
    case BlockReply::Kind::Answered:
        return OperationOutcome::Done;
    case BlockReply::Kind::StatusInstead:
        // The device did answer, but with a status in place of the data: the connection works and
        // the chip does not.
        return OperationOutcome::NoChip;
    case BlockReply::Kind::NoReply:
        break;
    }
    return OperationOutcome::NoConnection;
}

OperationResult ChipOperations::concluded(OperationResult result) {
    result = settled(std::move(result));
    qCDebug(lcOperations).noquote() << "ended:" << result.outcome;
    return result;
}

bool ChipOperations::onChip(AddressRange range) const {
    return range.length > 0 && range.start < chip_.Capacity && range.length <= chip_.Capacity - range.start;
}

OperationResult ChipOperations::WriteChip(const ChipSelection &chip, const ImageCopy &image,
                                          std::optional<AddressRange> range) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Write);
    if (const Refusal why = admit(true, image, chip); why != Refusal::None)
        return refused(OperationKind::Write, why);
    if (range && !onChip(*range))
        return refused(OperationKind::Write, Refusal::RangeOutsideChip);
    OperationResult result{OperationKind::Write};
    result.range = range;
    const AddressRange span = range.value_or(AddressRange{0, extentOnChip(image, chip_)});
    result.first = span.start;
    result.bytes = span.length;
    // From address 0 the blocks are the image's pages, the last one cut where the image ends; a range
    // is written in whole pages.
    const AddressRange pages = range ? UnitsCovering(span, chip_.PageSize) : span;
    qCDebug(lcOperations).noquote() << "write" << span.length << "bytes from" << span.start << "in"
                                    << pages.length << "bytes of pages of" << chip_.PageSize;
    if (!beginOnDevice(pages.length, result))
        return result;

    OperationOutcome outcome = OperationOutcome::Done;
    if (chip_.FamilyIndex == Family93S) {
        const std::optional<std::uint8_t> status = programmer_.ProtectionStatus(commandsOf(chip_));
        if (!status)
            outcome = OperationOutcome::NoConnection;
        else if (*status != 0)
            outcome = OperationOutcome::WriteProtected;
    }
    const std::uint8_t *bytes = image.Image.data();
    // A Write of a range puts together here the pages it writes, indexed by chip address.
    std::unique_ptr<ImageBytes> pageBuffer;
    if (range && outcome == OperationOutcome::Done) {
        pageBuffer = std::make_unique<ImageBytes>();
        outcome = readPartPages(span, pages, *pageBuffer, result);
    }
    if (range && outcome == OperationOutcome::Done) {
        std::copy_n(image.Image.begin() + span.start, span.length, pageBuffer->begin() + span.start);
        bytes = pageBuffer->data();
        result.pages = pages;
        result.pageBytes.assign(pageBuffer->begin() + pages.start, pageBuffer->begin() + pages.end());
    }
    if (outcome == OperationOutcome::Done)
        outcome = writeBlocks(bytes, pages);

    programmer_.Release(ClosingRequest::Deselect);
    result.outcome = outcome;
    return concluded(std::move(result));
}

OperationOutcome ChipOperations::readPartPages(AddressRange span, AddressRange pages, ImageBytes &chipBytes,
                                               OperationResult &result) {
    // A worn socket or a test clip can give plausible wrong bytes that no checksum catches; a byte
    // misread once is seldom misread alike again.
    constexpr int MostReads = 4;
    // Every page size divides the 32 bytes of a block, so a page lies within one block.
    const std::uint32_t firstBlock = pages.start - pages.start % BlockDataSize;
    const std::uint32_t lastBlock = (pages.end() - 1) - (pages.end() - 1) % BlockDataSize;
    std::optional<std::uint32_t> fetched;
    for (const auto &[partial, block] : {std::pair{span.start != pages.start, firstBlock},
                                         std::pair{span.end() != pages.end(), lastBlock}}) {
        if (!partial || fetched == block)
            continue;
        std::uint8_t *bytes = chipBytes.data() + block;
        std::array<std::uint8_t, BlockDataSize> before;
        for (int reads = 0;; ++reads) {
            if (const OperationOutcome outcome = FetchBlock(block, bytes); outcome != OperationOutcome::Done)
                return outcome;
            if (reads > 0 && std::equal(before.begin(), before.end(), bytes))
                break;
            if (reads + 1 == MostReads) {
                const auto differs = std::mismatch(before.begin(), before.end(), bytes);
                const auto at = static_cast<std::uint32_t>(differs.first - before.begin());
                result.difference = {block + at, *differs.first, *differs.second};
                result.differenceCount = 1;
                result.pagesReadUnsteady = true;
                return OperationOutcome::Mismatch;
            }
            std::copy_n(bytes, before.size(), before.begin());
        }
        fetched = block;
    }
    return OperationOutcome::Done;
}

OperationOutcome ChipOperations::writeBlocks(const std::uint8_t *bytes, AddressRange span) {
    const std::uint32_t end = span.end();
    std::uint32_t BlockAddress = span.start;
    while (BlockAddress < end) {
        const auto count =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(chip_.PageSize, end - BlockAddress));
        const BlockReply reply = programmer_.WriteBlock(
            commandsOf(chip_), static_cast<std::uint16_t>(BlockAddress), bytes + BlockAddress, count);
        OperationOutcome outcome = OperationOutcome::Done;
        if (reply.kind != BlockReply::Kind::Answered)
            outcome = OperationOutcome::NoConnection;
        else if (reply.status == WriteStatusNoChip)
            outcome = OperationOutcome::NoChip;
        else if (reply.status == WriteStatusFailed)
            outcome = OperationOutcome::WriteFailed;
        BlockAddress += count;
        // The bar stands past the block that ended the loop, also a failed one.
        panel_.SetProgressPosition(static_cast<int>(BlockAddress - span.start));
        if (outcome != OperationOutcome::Done)
            return outcome;
    }
    return OperationOutcome::Done;
}

OperationResult ChipOperations::CompareChip(const ChipSelection &chip, const ImageCopy &image,
                                            CompareScope scope, std::optional<AddressRange> range) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Compare);
    if (const Refusal why = admit(true, image, chip); why != Refusal::None)
        return refused(OperationKind::Compare, why);
    if (range && !onChip(*range))
        return refused(OperationKind::Compare, Refusal::RangeOutsideChip);
    OperationResult result{OperationKind::Compare};
    result.range = range;
    const AddressRange span = range.value_or(AddressRange{0, extentOnChip(image, chip_)});
    result.first = span.start;
    result.bytes = span.length;
    qCDebug(lcOperations).noquote() << "compare" << span.length << "bytes from" << span.start;
    if (!beginOnDevice(span.length, result))
        return result;

    const OperationOutcome outcome = compareBlocks(image, span, scope, result);
    programmer_.Release(ClosingRequest::Deselect);
    result.outcome = outcome;
    return concluded(std::move(result));
}

OperationOutcome ChipOperations::compareBlocks(const ImageCopy &image, AddressRange span, CompareScope scope,
                                               OperationResult &result) {
    const std::uint32_t end = span.end();
    std::uint32_t BlockAddress = span.start;
    while (BlockAddress < end) {
        // Blocks are fetched on their 32-byte boundaries, which keeps every one inside the chip.
        const std::uint32_t blockStart = BlockAddress - BlockAddress % BlockDataSize;
        std::array<std::uint8_t, BlockDataSize> block;
        const OperationOutcome fetched = FetchBlock(blockStart, block.data());
        if (fetched != OperationOutcome::Done)
            return fetched;
        for (auto j = static_cast<int>(BlockAddress - blockStart);
             j < BlockDataSize && BlockAddress < end; ++j, ++BlockAddress) {
            const Difference difference{BlockAddress, image.Image[BlockAddress], block[j]};
            if (difference.expected == difference.found)
                continue;
            if (result.differenceCount++ == 0) {
                result.difference = difference;
                // Shown while the chip is still selected; it is released afterwards. Once the caller
                // has given up, nobody is there to see it. A Compare of everything lists every
                // difference with its result instead.
                if (scope == CompareScope::FirstDifference && !programmer_.Abandoned())
                    panel_.ShowMismatch(difference);
            }
            if (scope == CompareScope::FirstDifference)
                return OperationOutcome::Mismatch;
            result.differences.push_back(difference);
        }
        panel_.SetProgressPosition(static_cast<int>(BlockAddress - span.start));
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
    return concluded(std::move(result));
}

OperationResult ChipOperations::ReadChip(const ChipSelection &chip, const QString &fileName,
                                         ExistingFile existing, ReadPasses passes,
                                         std::optional<AddressRange> range, DataFileHandle *heldOutput) {
    if (programmer_.Abandoned())
        return interruptedBeforeStart(OperationKind::Read);
    chip_ = chip;
    if (range && !onChip(*range))
        return refused(OperationKind::Read, Refusal::RangeOutsideChip);
    OperationResult result{OperationKind::Read};
    result.range = range;
    const AddressRange span = range.value_or(AddressRange{0, chip_.Capacity});
    // Every capacity is a multiple of 32, so the blocks that hold the range lie inside the chip.
    const AddressRange blocks = UnitsCovering(span, BlockDataSize);
    result.first = span.start;
    result.bytes = span.length;
    const int passCount = passes == ReadPasses::Twice ? 2 : 1;
    qCDebug(lcOperations).noquote() << "read" << span.length << "bytes from" << span.start
                                    << (passCount == 2 ? "twice" : "once");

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
    if (heldOutput && !heldOutput->IsOpen()) {
        result.outcome = OperationOutcome::FileFailed;
        result.file = {FileErrorKind::CannotOpen};
        return concluded(std::move(result));
    }
    if (!fileName.isEmpty() && !heldOutput) {
        if (existing == ExistingFile::Ask && !panel_.ConfirmReplace(fileName)) {
            result.outcome = OperationOutcome::Declined;
            return concluded(std::move(result));
        }
        if (existing == ExistingFile::Refuse && QFileInfo::exists(fileName)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::Exists};
            return concluded(std::move(result));
        }
        file.emplace(fileName);
        if (!file->open(QIODevice::WriteOnly)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = FileError::OpenFailed(OpenFailureOf(fileName, FileAccess::Write));
            return concluded(std::move(result));
        }
        if (const QString temporary = temporaryFileName(*file); !temporary.isEmpty()) {
            panel_.TemporaryFileChanged(temporary);
            temporaryTold = true;
        }
    }

    if (!beginOnDevice(blocks.length * static_cast<std::uint32_t>(passCount), result))
        return result;

    // A Read collects the chip here and hands it on only when every block came; a second read of the
    // same chip goes beside it. Both are indexed by chip address.
    const auto chipBytes = std::make_unique<ImageBytes>();
    OperationOutcome outcome = readBlocks(chipBytes->data(), blocks, 0);
    if (outcome == OperationOutcome::Done && passes == ReadPasses::Twice) {
        const auto check = std::make_unique<ImageBytes>();
        outcome = readBlocks(check->data(), blocks, blocks.length);
        if (outcome == OperationOutcome::Done)
            outcome = compareReads(span, *chipBytes, *check, result);
    }
    programmer_.Release(ClosingRequest::Deselect);
    if (outcome == OperationOutcome::Done && (file || heldOutput)) {
        // The format is the one chosen now, when the chip has been read. Without an answer there is
        // no telling which: the old file stays as it was.
        const std::optional<FileFormat> format = panel_.OutputFormat();
        if (!format) {
            outcome = OperationOutcome::Interrupted;
        } else if (file ? !saveRead(*file, *chipBytes, span, *format)
                        : !writeInPlace(*heldOutput, *chipBytes, span, *format)) {
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::CannotSave};
            return concluded(std::move(result));
        }
    }
    // Only a chip, or a range, read completely and saved where it was to be is handed on.
    if (outcome == OperationOutcome::Done)
        result.content = QByteArray(reinterpret_cast<const char *>(chipBytes->data() + span.start),
                                    static_cast<qsizetype>(span.length));
    result.outcome = outcome;
    return concluded(std::move(result));
}

OperationOutcome ChipOperations::readBlocks(std::uint8_t *into, AddressRange blocks,
                                            std::uint32_t progressBase) {
    for (std::uint32_t BlockAddress = blocks.start; BlockAddress < blocks.end();) {
        const OperationOutcome outcome = FetchBlock(BlockAddress, into + BlockAddress);
        if (outcome != OperationOutcome::Done)
            return outcome;
        BlockAddress += BlockDataSize;
        panel_.SetProgressPosition(static_cast<int>(progressBase + BlockAddress - blocks.start));
    }
    return OperationOutcome::Done;
}

OperationOutcome ChipOperations::compareReads(AddressRange span, const ImageBytes &first,
                                              const ImageBytes &second, OperationResult &result) const {
    for (std::uint32_t address = span.start; address < span.end(); ++address) {
        const Difference difference{address, first[address], second[address]};
        if (difference.expected == difference.found)
            continue;
        if (result.differenceCount++ == 0)
            result.difference = difference;
        result.differences.push_back(difference);
    }
    return result.differenceCount > 0 ? OperationOutcome::Mismatch : OperationOutcome::Done;
}

// Looks for the pattern a chip smaller than the selected one leaves when its addresses wrap round:
// the same content over and over. `bytes` must hold the full capacity of the selected size. The
// answer is a suspicion only, as data may repeat by itself.
std::optional<WrapSuspicion> SuspectWrap(const std::uint8_t *bytes, ChipPosition selected) {
    const ChipSize &row = SizeRow(selected);
    const std::uint32_t capacity = row.capacity;
    // Comparing the bytes with themselves, shifted by `size`, proves the repeat over the whole
    // range: with 8 bytes and a size of 2, bytes 2 to 7 must equal bytes 0 to 5, which holds only
    // if each pair is the same as the first.
    auto repeatsEvery = [&](std::uint32_t size) { return std::equal(bytes + size, bytes + capacity, bytes); };
    // Unequal halves rule out a wrap. Content of one single value, such as an erased chip, repeats
    // at every size and so says nothing about the true one.
    if (!repeatsEvery(capacity / 2) ||
        std::all_of(bytes, bytes + capacity, [&](std::uint8_t byte) { return byte == bytes[0]; }))
        return std::nullopt;
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(selected.family));
    // The sizes stand in the family's list from the smallest up.
    for (int size = 0; size < selected.size; ++size) {
        const ChipSize &smaller = family.sizes[size];
        // The first match is the smallest size that explains the repeat; a larger one would match
        // as well. A size with other addressing is passed over, since the commands sent for the
        // selected chip would not suit it.
        if (smaller.addressing == row.addressing && repeatsEvery(smaller.capacity))
            return WrapSuspicion{smaller.capacity, ChipPosition{selected.family, size}};
    }
    // The halves are equal, yet no listed size fits: half the capacity is reported without a chip
    // to go with it. For a selected 32768 bytes that is 16384.
    return WrapSuspicion{capacity / 2, std::nullopt};
}

BlankCheck CheckBlank(const std::uint8_t *bytes, AddressRange range) {
    BlankCheck check;
    for (std::uint32_t address = range.start; address < range.end(); ++address) {
        if (bytes[address] == ErasedByte)
            continue;
        if (check.count++ == 0)
            check.first = {address, ErasedByte, bytes[address]};
    }
    return check;
}

namespace {

// The bytes of `span` as a file of the format, from the device's current position on.
bool writeRead(QIODevice &file, const ImageBytes &chipBytes, AddressRange span, FileFormat format) {
    switch (format) {
    case FileFormat::IntelHex:
        return WriteHexRange(file, chipBytes, span.start, span.length);
    case FileFormat::MotorolaSRecord:
        return WriteSrecFile(file, chipBytes, span.start, span.length);
    case FileFormat::PlainBinary:
        return file.write(reinterpret_cast<const char *>(chipBytes.data() + span.start), span.length) ==
               static_cast<qint64>(span.length);
    }
    return false;
}

} // namespace

bool ChipOperations::saveRead(QSaveFile &file, const ImageBytes &chipBytes, AddressRange span,
                              FileFormat format) {
    return writeRead(file, chipBytes, span, format) && file.commit();
}

// The file was made empty by the choice and nobody else's content is in it, so it is written where
// it stands rather than replaced by a copy: a file held open cannot be renamed over on Windows. What
// does not reach the disk whole is taken out again, and the file is empty as before.
bool ChipOperations::writeInPlace(DataFileHandle &held, const ImageBytes &chipBytes, AddressRange span,
                                  FileFormat format) {
    QFile file;
    if (!file.open(held.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return false;
    const bool written = file.resize(0) && file.seek(0) && writeRead(file, chipBytes, span, format) &&
                         file.flush() && held.Flush();
    if (!written)
        file.resize(0);
    return written;
}
