#pragma once

#include "catalogue/chip_catalogue.h"
#include "image/memory_image.h"
#include "link/programmer_link.h"
#include "memory_port.h"
#include "operations/chip_operations.h"
#include "recording_panel.h"
#include "session/operation_request.h"

#include <QByteArray>
#include <optional>
#include <set>

// The chip operations in process over a port in memory, the simulator's device behind it: the chip
// `chipName` ("24:02") is selected and, unless `emptySocket`, sits in the socket holding `content`
// (short content padded with 0xFF), on a line paced at 115200 baud unless the faults say another
// speed; `failingWrites` counts the device's write requests from 1.
struct MemoryRig {
    MemoryRig(const char *chipName, const QByteArray &content, std::set<unsigned> failingWrites = {},
              ormis::sim::LineFaults faults = {}, bool emptySocket = false)
        : MemoryRig(chipName, device(emptySocket ? nullptr : chipName, content, std::move(failingWrites)),
                    paced(std::move(faults))) {}
    // The device as `device` says, on the line as `faults` say (baud 0: unpaced), `chipName` selected.
    MemoryRig(const char *chipName, ormis::sim::DeviceConfig device, ormis::sim::LineFaults faults)
        : port(std::move(device), std::move(faults)), link(port), operations(link, panel) {
        chip.select(*ParseChipName(chipName));
    }

    // The operations as a front end has them run: Write and Compare take a copy of the image as it
    // stands, a Read's bytes go into it afterwards.
    OperationResult write(std::optional<AddressRange> range = std::nullopt) {
        return operations.WriteChip(chip, ImageCopy(image), range);
    }
    OperationResult compare(CompareScope scope = CompareScope::FirstDifference,
                            std::optional<AddressRange> range = std::nullopt) {
        return operations.CompareChip(chip, ImageCopy(image), scope, range);
    }
    OperationResult read(const QString &path = QString(), ReadPasses passes = ReadPasses::Once,
                         std::optional<AddressRange> range = std::nullopt) {
        const OperationResult result = operations.ReadChip(chip, path, ExistingFile::Replace, passes, range);
        ApplyRead(image, result);
        return result;
    }

    // The image holds `bytes` from address 0, as a load of a binary file leaves it.
    void load(const QByteArray &bytes) {
        image.PrepareForLoad();
        std::copy(bytes.begin(), bytes.end(), image.Image.begin());
        image.ImageLength = static_cast<std::uint32_t>(bytes.size());
        image.MarkLoaded();
    }

    MemoryPort port;
    ProgrammerLink link;
    RecordingPanel panel;
    ChipOperations operations;
    ChipSelection chip;
    MemoryImage image;

private:
    static ormis::sim::LineFaults paced(ormis::sim::LineFaults faults) {
        if (faults.baud == 0)
            faults.baud = 115200;
        return faults;
    }
    static ormis::sim::DeviceConfig device(const char *chipName, const QByteArray &content,
                                           std::set<unsigned> failingWrites) {
        ormis::sim::DeviceConfig config;
        config.chip = chipName ? ormis::sim::findChip(chipName) : nullptr;
        config.memory.assign(content.begin(), content.end());
        config.failingWrites = std::move(failingWrites);
        return config;
    }
};
