#pragma once

#include "image/image_bytes.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace image_test {

using Segment = std::pair<int, QByteArray>;

// A whole expected image: erased, with the given bytes at their addresses.
inline QByteArray ErasedWith(std::initializer_list<Segment> segments = {}) {
    QByteArray image(static_cast<qsizetype>(ImageSize), '\xFF');
    for (const auto &[address, bytes] : segments)
        image.replace(address, bytes.size(), bytes);
    return image;
}

inline ImageBytes ErasedImage() {
    ImageBytes image;
    image.fill(0xFF);
    return image;
}

// Names the first differing address, so a failure says more than "the images differ".
inline QString FirstDifference(const ImageBytes &actual, const QByteArray &expected) {
    for (std::size_t i = 0; i < ImageSize; ++i) {
        const auto want = static_cast<std::uint8_t>(expected.at(static_cast<qsizetype>(i)));
        if (actual[i] != want)
            return QStringLiteral("image differs at 0x%1: %2 instead of %3")
                .arg(i, 4, 16, QLatin1Char('0'))
                .arg(actual[i], 2, 16, QLatin1Char('0'))
                .arg(want, 2, 16, QLatin1Char('0'));
    }
    return QString();
}

// Bytes that repeat no structure a parser or writer could get right by accident.
inline QByteArray Pattern(int length, std::uint32_t seed) {
    QByteArray bytes(length, Qt::Uninitialized);
    for (auto &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

inline bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString Tool(const char *name) {
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Runs one of srecord's tools; its exit code, or -1 when it did not run to its end.
inline int RunTool(const char *name, const QStringList &arguments, QByteArray *errors = nullptr) {
    QProcess process;
    process.start(Tool(name), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitCode();
}

// A sparse image: three islands in a sea of 0xFF, one of them at the very top.
inline QByteArray SparseBytes() {
    return ErasedWith({{0x0000, Pattern(5, 1)}, {0x7FF0, Pattern(40, 2)}, {0xFFF0, Pattern(16, 3)}});
}

} // namespace image_test

#define COMPARE_IMAGE(actual, expected)                                                                      \
    do {                                                                                                     \
        QCOMPARE((expected).size(), qsizetype(ImageSize));                                                   \
        const QString difference = image_test::FirstDifference((actual), (expected));                        \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                              \
    } while (false)
