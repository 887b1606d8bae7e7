#pragma once

#include "link/programmer_link.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The requests as a line of words: I identification, E release after it, S select, D deselect, P the
// protection query, Rn a block read at n, Wn+c a write of c bytes at n.
inline QString RequestScript(const QList<QByteArray> &requests) {
    QStringList words;
    for (const QByteArray &request : requests) {
        const auto code = static_cast<std::uint8_t>(request[1]);
        const int address =
            request.size() > 5 ? (std::uint8_t(request[3]) << 8 | std::uint8_t(request[4])) : 0;
        if (code == CmdIdentify)
            words << QStringLiteral("I");
        else if (code == CmdRelease)
            words << QStringLiteral("E");
        else if (code == CmdSelectChip)
            words << (request[2] == 0 ? QStringLiteral("D") : QStringLiteral("S"));
        else if (code == CmdProtectStatus)
            words << QStringLiteral("P");
        else if (code & 1)
            words << QStringLiteral("W%1+%2").arg(address).arg(std::uint8_t(request[5]));
        else
            words << QStringLiteral("R%1").arg(address);
    }
    return words.join(QLatin1Char(' '));
}

// The words of whole pages of `page` bytes from `from` up to `to`.
inline QString PageWrites(int from, int to, int page) {
    QStringList words;
    for (int address = from; address < to; address += page)
        words << QStringLiteral("W%1+%2").arg(address).arg(page);
    return words.join(QLatin1Char(' '));
}
