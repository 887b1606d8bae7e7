/*
 * Runs chip operations against a simulated device and keeps what a user would have seen. Each
 * forwarded operation passes its result through told, which updates the panel and hands the result
 * back unchanged. The rig starts the device, supplies data files and reads the device's request
 * log.
 */
#include "operations_rig.h"

#include <QFile>
#include <QTest>

// Both counters leave out identifications and refused operations, and move only after the
// operation has returned. An identification the panel has already shown is not told again. The two
// flags are cleared here so that they describe one operation only.
OperationResult RecordedOperations::told(OperationResult result) {
    const bool chipOperation = result.operation != OperationKind::Identify;
    const bool started = chipOperation && result.outcome != OperationOutcome::Refused;
    panel_.started += started ? 1 : 0;
    if (!panel_.identificationShown)
        panel_.Told(result);
    panel_.identificationShown = false;
    // The bar goes back once the user has seen the outcome, if the operation moved it at all.
    if (panel_.progressUsed)
        panel_.SetProgressPosition(0);
    panel_.progressUsed = false;
    panel_.finished += started ? 1 : 0;
    return result;
}

OperationResult RecordedOperations::IdentifyProgrammer() {
    return told(operations_.IdentifyProgrammer());
}

OperationResult RecordedOperations::WriteChip(const ChipSelection &chip, const MemoryImage &image) {
    return told(operations_.WriteChip(chip, image));
}

OperationResult RecordedOperations::ReadChip(const ChipSelection &chip, MemoryImage &image,
                                             const QString &fileName, ExistingFile existing,
                                             ReadPasses passes) {
    return told(operations_.ReadChip(chip, image, fileName, existing, passes));
}

OperationResult RecordedOperations::CompareChip(const ChipSelection &chip, const MemoryImage &image,
                                                CompareScope scope) {
    return told(operations_.CompareChip(chip, image, scope));
}

OperationResult RecordedOperations::ProbeChip(const ChipSelection &chip) {
    return told(operations_.ProbeChip(chip));
}

bool OperationsRig::start(const QByteArray &content) {
    if (!content.isEmpty())
        device.setMemory(content);
    if (!device.start()) {
        qWarning("%s", qPrintable(device.errorString()));
        return false;
    }
    port.SetComNumber(1);
    return true;
}

ChoiceResult OperationsRig::load(const QByteArray &bytes, const QString &name) {
    writeFile(file(name), bytes);
    return choose(file(name));
}

QList<QByteArray> OperationsRig::blockRequests() const {
    QList<QByteArray> blocks;
    // The size test also keeps request[1] within the array. The cast matters where char is signed,
    // since a command byte from 0x80 up would otherwise compare as negative.
    for (const QByteArray &request : device.requests())
        if (request.size() > 1 && static_cast<std::uint8_t>(request[1]) != CmdSelectChip)
            blocks << request;
    return blocks;
}

QList<QByteArray> OperationsRig::requestsUntilNow() {
    const QByteArray marker = QByteArray::fromHex("3C029171"); // an identification request
    const int before = device.requests().size();
    port.SetComNumber(1);
    if (!port.SetOpen(true))
        return {"the marker could not be sent"};
    port.PutBlock(reinterpret_cast<const std::uint8_t *>(marker.constData()),
                  static_cast<std::uint16_t>(marker.size()), link.Wake());
    // The log may already end with the marker of an earlier call, so it must also have grown: with
    // 7 requests before, an eighth has to be there.
    const bool arrived = QTest::qWaitFor(
        [&] {
            const QList<QByteArray> requests = device.requests();
            return requests.size() > before && requests.last() == marker;
        },
        5000);
    port.SetOpen(false);
    QList<QByteArray> requests = device.requests();
    const qsizetype at = requests.lastIndexOf(marker);
    // A text entry instead of an empty list keeps a failure apart from a device that received
    // nothing.
    if (!arrived || at < 0)
        return {"the marker did not arrive"};
    // Cuts at the last marker, the one just sent, and keeps earlier ones: of A, marker, B, marker
    // the first three remain.
    return requests.first(at);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
