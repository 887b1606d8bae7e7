#include "operations_rig.h"

#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <optional>

OperationResult RecordedOperations::Run(OperationRequest request) {
    std::optional<OperationResult> ended;
    QEventLoop loop;
    panel_.onEnded = [&](const OperationResult &result) {
        ended = result;
        loop.quit();
    };
    const auto forget = qScopeGuard([this] { panel_.onEnded = nullptr; });
    if (!relay_.Post(std::move(request))) {
        qWarning("an operation was posted while another ran");
        return {};
    }
    // A wait without an end fails the test by its time limit rather than hanging it.
    QTimer::singleShot(120000, &loop, [&] {
        qWarning("the operation did not end within two minutes");
        loop.quit();
    });
    if (!ended)
        loop.exec();
    return ended.value_or(OperationResult{});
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
    for (const QByteArray &request : device.requests())
        if (request.size() > 1 && static_cast<std::uint8_t>(request[1]) != CmdSelectChip)
            blocks << request;
    return blocks;
}

void PutOnLine(ComPort &port, const QByteArray &bytes) {
    const WakeUp never;
    port.PutBlock(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                  static_cast<std::uint16_t>(bytes.size()), never);
}

QList<QByteArray> OperationsRig::requestsUntilNow() {
    // Sent through a port of its own while the session's is closed.
    const QByteArray &marker = IdentifyMarker;
    const int before = device.requests().size();
    SerialPortLayer markerPort;
    markerPort.SetComNumber(1);
    if (!markerPort.SetOpen(true))
        return {"the marker could not be sent"};
    PutOnLine(markerPort, marker);
    const bool arrived = QTest::qWaitFor(
        [&] {
            const QList<QByteArray> requests = device.requests();
            return requests.size() > before && requests.last() == marker;
        },
        5000);
    markerPort.SetOpen(false);
    QList<QByteArray> requests = device.requests();
    const qsizetype at = requests.lastIndexOf(marker);
    if (!arrived || at < 0)
        return {"the marker did not arrive"};
    return requests.first(at);
}
