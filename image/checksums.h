#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

// The figures by which people tell one image from another: what a data sheet, a build log or another
// tool prints for the same bytes, so that they can be compared by eye.

// CRC-32 as zlib, PNG and `crc32` compute it: reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF. No bytes give 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// SHA-256, the 32 bytes of the digest as sha256sum prints them in hex.
QByteArray Sha256(std::span<const std::uint8_t> bytes);

// The bytes added up, kept to the low 8 or 16 bits: the checksums programmers and firmware headers
// have long printed.
std::uint8_t ByteSum8(std::span<const std::uint8_t> bytes);
std::uint16_t ByteSum16(std::span<const std::uint8_t> bytes);

// Whether every byte is 0xFF, as an erased chip reads; true for no bytes at all.
bool AllErased(std::span<const std::uint8_t> bytes);

struct Checksums {
    std::size_t size = 0;
    std::uint32_t crc32 = 0;
    QByteArray sha256;
    std::uint8_t sum8 = 0;
    std::uint16_t sum16 = 0;
    bool erased = true;
    friend bool operator==(const Checksums &, const Checksums &) = default;
};

Checksums ComputeChecksums(std::span<const std::uint8_t> bytes);
