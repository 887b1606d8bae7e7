/*
 * Makes the requests a session runs and brings a finished Read's bytes back into the front end's
 * image. Write and Compare share withImage, which copies the image; both ways of reading go
 * through ReadRequest. ApplyRead takes the result once the operation has ended, and is the one
 * function here that changes the image.
 */
#include "operation_request.h"

#include <algorithm>

OperationRequest IdentifyRequest() {
    // Identify is the default kind and needs no other field.
    return {};
}

namespace {

// An operation on the chip with a copy of the image as it stands now.
OperationRequest withImage(OperationKind kind, const ChipSelection &chip, const MemoryImage &image,
                           std::optional<AddressRange> range) {
    OperationRequest request;
    request.kind = kind;
    request.chip = chip;
    request.image = ImageCopy(image);
    request.range = range;
    return request;
}

} // namespace

OperationRequest WriteRequest(const ChipSelection &chip, const MemoryImage &image,
                              std::optional<AddressRange> range) {
    return withImage(OperationKind::Write, chip, image, range);
}

OperationRequest CompareRequest(const ChipSelection &chip, const MemoryImage &image, CompareScope scope,
                                std::optional<AddressRange> range) {
    OperationRequest request = withImage(OperationKind::Compare, chip, image, range);
    request.scope = scope;
    return request;
}

OperationRequest ReadRequest(const ChipSelection &chip, const QString &fileName, ExistingFile existing,
                             ReadPasses passes, std::optional<AddressRange> range) {
    OperationRequest request;
    request.kind = OperationKind::Read;
    request.chip = chip;
    request.fileName = fileName;
    request.existing = existing;
    request.passes = passes;
    request.range = range;
    return request;
}

OperationRequest ReadIntoChosenFile(const ChipSelection &chip, const MemoryImage &image,
                                    const QString &fileName) {
    if (!image.OutputPending())
        return ReadRequest(chip, fileName, ExistingFile::Ask);
    OperationRequest request = ReadRequest(chip, fileName, ExistingFile::Replace);
    // The duplicate stays open for the request whatever becomes of the image's own handle.
    // PerformRequest passes it on as a bare pointer, so a copy of the request has to live until
    // ReadChip returns.
    request.heldOutput = std::make_shared<DataFileHandle>(image.DataFile().Duplicate());
    return request;
}

OperationRequest ProbeRequest(const ChipSelection &chip) {
    OperationRequest request;
    request.kind = OperationKind::Probe;
    request.chip = chip;
    return request;
}

void ApplyRead(MemoryImage &image, const OperationResult &result) {
    if (result.operation != OperationKind::Read || !result.succeeded())
        return;
    // Limiting the start first keeps ImageSize - first from wrapping below zero. Ten bytes read at
    // ImageSize - 4 are cut to four, and a start at or past the end copies none.
    const std::uint32_t first = std::min<std::uint32_t>(result.first, ImageSize);
    const auto length =
        static_cast<std::uint32_t>(std::min<qsizetype>(result.content.size(), ImageSize - first));
    std::copy_n(result.content.cbegin(), length, image.Image.begin() + first);
    // A Read of a range, even one that covers the whole chip, skips this and leaves a pending
    // output pending.
    if (!result.range)
        image.CompleteRead(length);
}
