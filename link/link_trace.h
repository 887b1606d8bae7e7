#pragma once

#include <QByteArray>
#include <QLoggingCategory>

// The link's trace: every frame, retry, timeout, owed reply, overflow and loss of the port, at
// debug level. Silent unless switched on, e.g. QT_LOGGING_RULES="ormis24.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Bytes as the trace shows them: "3C 02 91 71".
inline QByteArray traceBytes(const std::uint8_t *bytes, std::size_t count) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(count))
        .toHex(' ')
        .toUpper();
}
