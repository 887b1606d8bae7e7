#include "operation_request.h"

#include <algorithm>

OperationRequest IdentifyRequest() {
    return {};
}

OperationRequest WriteRequest(const ChipSelection &chip, const MemoryImage &image) {
    return WriteRequest(chip, ImageCopy(image));
}

OperationRequest WriteRequest(const ChipSelection &chip, ImageCopy image) {
    OperationRequest request;
    request.kind = OperationKind::Write;
    request.chip = chip;
    request.image = std::move(image);
    return request;
}

OperationRequest CompareRequest(const ChipSelection &chip, const MemoryImage &image, CompareScope scope) {
    return CompareRequest(chip, ImageCopy(image), scope);
}

OperationRequest CompareRequest(const ChipSelection &chip, ImageCopy image, CompareScope scope) {
    OperationRequest request;
    request.kind = OperationKind::Compare;
    request.chip = chip;
    request.image = std::move(image);
    request.scope = scope;
    return request;
}

OperationRequest ReadRequest(const ChipSelection &chip, const QString &fileName, ExistingFile existing,
                             ReadPasses passes) {
    OperationRequest request;
    request.kind = OperationKind::Read;
    request.chip = chip;
    request.fileName = fileName;
    request.existing = existing;
    request.passes = passes;
    return request;
}

OperationRequest ReadIntoChosenFile(const ChipSelection &chip, const MemoryImage &image,
                                    const QString &fileName) {
    return ReadRequest(chip, fileName, image.OutputPending() ? ExistingFile::Replace : ExistingFile::Ask);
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
    const auto length = static_cast<std::uint32_t>(std::min<qsizetype>(result.content.size(), ImageSize));
    std::copy_n(result.content.cbegin(), length, image.Image.begin());
    image.CompleteRead(length);
}
