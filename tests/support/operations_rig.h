#pragma once

#include "image/memory_image.h"
#include "link/serial_port_layer.h"
#include "recording_panel.h"
#include "scoped_environment.h"
#include "session/session_relay.h"
#include "simulator/simulator_process.h"
#include "test_bytes.h"

#include <QTemporaryDir>

// A request put on the line as it is, through an open port alone, with no link or session: a test's
// own marker. An identification request is one that changes nothing on the device.
const QByteArray IdentifyMarker = QByteArray::fromHex("3C029171");
void PutOnLine(ComPort &port, const QByteArray &bytes);

// The chip operations as the window drives them: each posted to the relay as the window's handlers
// post them, run on the session's thread while this thread's event loop answers the questions, told
// and ended through the relay's own rules (the outcome once, the bar back, a Read's content into the
// image).
class RecordedOperations {
public:
    RecordedOperations(SessionRelay &relay, RecordingPanel &panel) : relay_(relay), panel_(panel) {}

    OperationResult IdentifyProgrammer() { return Run(IdentifyRequest()); }
    OperationResult WriteChip(const ChipSelection &chip, const MemoryImage &image) {
        return Run(WriteRequest(chip, image));
    }
    OperationResult CompareChip(const ChipSelection &chip, const MemoryImage &image,
                                CompareScope scope = CompareScope::FirstDifference) {
        return Run(CompareRequest(chip, image, scope));
    }
    OperationResult ProbeChip(const ChipSelection &chip) { return Run(ProbeRequest(chip)); }
    // Posts the request and lets the event loop run until the operation has ended; its result.
    OperationResult Run(OperationRequest request);

private:
    SessionRelay &relay_;
    RecordingPanel &panel_;
};

// The chip operations as the window drives them, without the window: the device session with the
// real port layer and link, a simulated device on a pseudo-terminal, and a panel that records what
// the user would see.
struct OperationsRig {
    explicit OperationsRig(const QStringList &deviceOptions)
        : device(deviceOptions), relay(panel, memory), port(relay.Port()), ops(relay, panel) {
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

    // What the window does on "Прочитать" once the file `path` was chosen.
    OperationResult read(const QString &path) { return ops.Run(ReadIntoChosenFile(chip, memory, path)); }

    // Requests the device received, without the select and deselect around them.
    QList<QByteArray> blockRequests() const;
    // Every request the device has had until now, exactly: a marker request is sent on COM1 after
    // them and awaited, so nothing still on its way is missed.
    QList<QByteArray> requestsUntilNow();
    QByteArray imageBytes(int count) const {
        return QByteArray(reinterpret_cast<const char *>(memory.Image.data()), count);
    }

    SimulatorProcess device;
    RecordingPanel panel;
    MemoryImage memory;
    SessionRelay relay;
    SerialPortLayer &port; // the session's
    RecordedOperations ops;
    ChipSelection chip;
    QTemporaryDir dir;
};
