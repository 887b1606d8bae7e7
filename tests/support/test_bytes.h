#pragma once

// Bytes for the tests' chips and files, and the files themselves.

#include <QByteArray>
#include <QFile>
#include <QString>

// Content no step of an operation could produce by accident, and every seed another: each byte
// value stands once in every 256 bytes from the start, so that a shift by a block, a byte read
// twice or left out shows. It repeats every 256 bytes: where a chip larger than that must not look
// like a smaller one wrapping round, a test says so and takes other bytes.
inline QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 11 + seed) & 0xFF);
    return bytes;
}

// A file's whole content; empty when it cannot be read.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
