#pragma once

#include "catalogue/chip_catalogue.h"
#include "operations/image_copy.h"
#include "operations/operation_result.h"

#include <QString>
#include <memory>
#include <optional>

// One operation for a device session to run, as a value: what it needs of the front end's state
// (the chip, the image, the file) is copied into it when it is made, so that nothing the front end
// goes on using is read on the session's thread.
struct OperationRequest {
    OperationKind kind = OperationKind::Identify;
    ChipSelection chip;                                 // every kind but Identify
    ImageCopy image;                                    // Write and Compare
    std::optional<AddressRange> range;                  // Write, Read and Compare: none, from address 0
    QString fileName;                                   // Read: saved there; empty: not saved
    ExistingFile existing = ExistingFile::Replace;      // Read
    ReadPasses passes = ReadPasses::Once;               // Read
    CompareScope scope = CompareScope::FirstDifference; // Compare
    // Read into a pending output: a descriptor of the request's own on the empty file the choice
    // made, which the Read writes in place. Shared by the copies of the request; the front end's
    // image keeps its own.
    std::shared_ptr<DataFileHandle> heldOutput;
};

OperationRequest IdentifyRequest();
OperationRequest WriteRequest(const ChipSelection &chip, const MemoryImage &image,
                              std::optional<AddressRange> range = std::nullopt);
OperationRequest CompareRequest(const ChipSelection &chip, const MemoryImage &image,
                                CompareScope scope = CompareScope::FirstDifference,
                                std::optional<AddressRange> range = std::nullopt);
OperationRequest ReadRequest(const ChipSelection &chip, const QString &fileName, ExistingFile existing,
                             ReadPasses passes = ReadPasses::Once,
                             std::optional<AddressRange> range = std::nullopt);
// A Read into the data file chosen last, as the window reads: a new output file, made empty by the
// choice and held, is ours and written in place without a question; any other file is replaced only
// once the person said so.
OperationRequest ReadIntoChosenFile(const ChipSelection &chip, const MemoryImage &image,
                                    const QString &fileName);
OperationRequest ProbeRequest(const ChipSelection &chip);

// A Read that succeeded puts the bytes it read into the image: the whole chip's make the image, as
// long as the chip (its pending output file, written by the Read, closed); a range's replace only
// their own addresses. Any other result leaves the image as it was.
void ApplyRead(MemoryImage &image, const OperationResult &result);
