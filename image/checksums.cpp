/*
 * Computes a CRC-32, a SHA-256 digest, two byte sums and an all-0xFF test over a span of bytes.
 * The functions keep no state between calls, and the CRC reads a table built at compile time.
 * ComputeChecksums gathers the results in one struct.
 */
#include "checksums.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Entry 128 shifts down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> Crc32Table = MakeCrc32Table();

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        crc = Crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray Sha256(std::span<const std::uint8_t> bytes) {
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        QCryptographicHash::Sha256);
}

std::uint8_t ByteSum8(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint8_t>(ByteSum16(bytes));
}

std::uint16_t ByteSum16(std::span<const std::uint8_t> bytes) {
    // Unsigned sums wrap, which leaves their low 16 bits right at any length.
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : bytes)
        sum += byte;
    return static_cast<std::uint16_t>(sum);
}

// An empty span gives true as well, so a block of size 0 counts as erased.
bool AllErased(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0xFF; });
}

Checksums ComputeChecksums(std::span<const std::uint8_t> bytes) {
    Checksums figures;
    figures.size = bytes.size();
    figures.crc32 = Crc32(bytes);
    figures.sha256 = Sha256(bytes);
    figures.sum16 = ByteSum16(bytes);
    // 256 divides 65536, so the low byte of the 16-bit sum is the 8-bit sum: 258 bytes of 0xFF
    // give 254 in both.
    figures.sum8 = static_cast<std::uint8_t>(figures.sum16);
    figures.erased = AllErased(bytes);
    return figures;
}
