#include "operations_rig.h"

#include <QFile>
#include <QTest>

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

QList<QByteArray> OperationsRig::requestsUntilNow() {
    const QByteArray marker = QByteArray::fromHex("3C029171"); // an identification request
    const int before = device.requests().size();
    port.SetComNumber(1);
    if (!port.SetOpen(true))
        return {"the marker could not be sent"};
    link.SendIdentify();
    const bool arrived = QTest::qWaitFor(
        [&] {
            const QList<QByteArray> requests = device.requests();
            return requests.size() > before && requests.last() == marker;
        },
        5000);
    port.SetOpen(false);
    link.ResetReply();
    QList<QByteArray> requests = device.requests();
    const qsizetype at = requests.lastIndexOf(marker);
    if (!arrived || at < 0)
        return {"the marker did not arrive"};
    return requests.first(at);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
