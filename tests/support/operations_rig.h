#pragma once

#include "image/memory_image.h"
#include "link/programmer_link.h"
#include "link/serial_port_layer.h"
#include "operations/chip_operations.h"
#include "recording_panel.h"
#include "scoped_environment.h"
#include "simulator/simulator_process.h"

#include <QTemporaryDir>

// The chip operations as a front end calls them: the panel is told each result once the operation
// has returned, as the window tells the user, unless the identification was shown already; chip
// operations that passed their guards count as started and finished.
class RecordedOperations {
public:
    RecordedOperations(ChipOperations &operations, RecordingPanel &panel)
        : operations_(operations), panel_(panel) {}

    OperationResult IdentifyProgrammer();
    OperationResult WriteChip(const ChipSelection &chip, const MemoryImage &image);
    OperationResult ReadChip(const ChipSelection &chip, MemoryImage &image, const QString &fileName,
                             ExistingFile existing, ReadPasses passes = ReadPasses::Once);
    OperationResult CompareChip(const ChipSelection &chip, const MemoryImage &image,
                                CompareScope scope = CompareScope::FirstDifference);
    OperationResult ProbeChip(const ChipSelection &chip);

private:
    OperationResult told(OperationResult result);

    ChipOperations &operations_;
    RecordingPanel &panel_;
};

// The chip operations as the window drives them, without the window: the real port layer and
// link, a simulated device on a pseudo-terminal, and a panel that records what the user would see.
struct OperationsRig {
    explicit OperationsRig(const QStringList &deviceOptions)
        : device(deviceOptions), link(port), operations(link, panel), ops(operations, panel) {
        chip.select(StartUpChip);
    }

    // Starts the device; `content` is the chip's memory at power-on (empty: erased).
    bool start(const QByteArray &content = {});
    void selectChip(int family, int size) { chip.select({family, size}); }
    // A data file in the rig's folder, chosen as the user would choose it.
    QString file(const QString &name) const { return dir.filePath(name); }
    ChoiceResult choose(const QString &path, FileFormat format = FileFormat::PlainBinary) {
        return ChooseDataFile(memory, path, format);
    }
    ChoiceResult load(const QByteArray &bytes, const QString &name = QStringLiteral("data.bin"));

    // What the window does on "Прочитать": a new output file is replaced without a question.
    OperationResult read(const QString &path) {
        return ops.ReadChip(chip, memory, path,
                            memory.OutputPending() ? ExistingFile::Replace : ExistingFile::Ask);
    }

    // Requests the device received, without the select and deselect around them.
    QList<QByteArray> blockRequests() const;
    // Every request the device has had until now, exactly: a marker request is sent on COM1 after
    // them and awaited, so nothing still on its way is missed. Leaves the port closed.
    QList<QByteArray> requestsUntilNow();
    QByteArray imageBytes(int count) const {
        return QByteArray(reinterpret_cast<const char *>(memory.Image.data()), count);
    }

    SimulatorProcess device;
    SerialPortLayer port;
    ProgrammerLink link;
    RecordingPanel panel;
    ChipOperations operations;
    RecordedOperations ops;
    MemoryImage memory;
    ChipSelection chip;
    QTemporaryDir dir;
};

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
