#include "operations_rig.h"

#include <QFile>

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

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
