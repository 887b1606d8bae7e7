/*
 * Holds CRC-32, SHA-256, the two byte sums and the erased test to figures worked out elsewhere.
 * The test framework fills a table from knownInputs_data and then runs knownInputs once per row.
 * Each row goes first through the five separate functions and then through ComputeChecksums, so
 * both ways must give the same figures. The rows share no state and can run in any order.
 */
#include "image/checksums.h"
#include "tests/support/image_test_support.h"

#include <QTest>

#include <span>

// The figures of known inputs, worked out by another implementation: Python's zlib.crc32,
// hashlib.sha256 and sum(), for example
//   python3 -c 'import zlib,hashlib; d=b"123456789"; print("%08X" % zlib.crc32(d),
//               hashlib.sha256(d).hexdigest(), "%04X" % (sum(d) & 0xFFFF))'
// The patterns are image_test::Pattern's generator, written out again in Python.
class tst_Checksums : public QObject {
    Q_OBJECT
private slots:
    void knownInputs_data();
    void knownInputs();
};

namespace {
// The span borrows the bytes without copying them, so the QByteArray must outlive it and stay
// unchanged. The size is cast because it is signed and braces refuse a narrowing conversion.
std::span<const std::uint8_t> bytesOf(const QByteArray &data) {
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}
} // namespace

void tst_Checksums::knownInputs_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("crc32");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<uint>("sum8");
    QTest::addColumn<uint>("sum16");
    QTest::addColumn<bool>("erased");

    // No byte differs from FF here, so empty input counts as erased.
    QTest::newRow("empty") << QByteArray() << 0x00000000u
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
                           << 0x00u << 0x0000u << true;
    // The digits are 0x31 to 0x39 and add up to 477, 0x01DD; the 8-bit sum keeps the low byte,
    // 0xDD.
    QTest::newRow("123456789") << QByteArray("123456789") << 0xCBF43926u
                               << QByteArray(
                                      "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225")
                               << 0xDDu << 0x01DDu << false;
    QTest::newRow("one FF") << QByteArray(1, '\xFF') << 0xFF000000u
                            << QByteArray("a8100ae6aa1940d0b663bb31cd466142ebbdbd5187131b92d93818987832eb89")
                            << 0xFFu << 0x00FFu << true;
    // 127 * 255 + 254 is 32639, 0x7F7F. The single FE is enough to make the data not erased.
    QTest::newRow("FE among 127 FF")
        << QByteArray(100, '\xFF') + '\xFE' + QByteArray(27, '\xFF') << 0x6498A951u
        << QByteArray("e5d57760a473e7c0e4c8689c3c414a673c89a17b663f3fc1abb362f561d01fd7") << 0x7Fu << 0x7F7Fu
        << false;
    QTest::newRow("1000-byte pattern")
        << image_test::Pattern(1000, 3) << 0x11E2E1E6u
        << QByteArray("86559280137a858c779a5b5e030e5835d02507dba40e254093945094ae0a7c89") << 0xB1u << 0xE9B1u
        << false;
    QTest::newRow("64 KiB pattern") << image_test::Pattern(65536, 1) << 0x52C975FAu
                                    << QByteArray(
                                           "a6a98d7f309f68d83fe9b3107daca4afa067687e1dfdcf00e131fefe020e5659")
                                    << 0x2Du << 0x542Du << false;
    // 65536 * 255 is 0xFF0000, whose low 16 bits are zero: both sums come out 0 for data that is
    // neither empty nor zero.
    QTest::newRow("64 KiB erased") << QByteArray(65536, '\xFF') << 0xDEAB7E4Eu
                                   << QByteArray(
                                          "71189f7fb6aed638640078fba3a35fda6c39c8962e74dcc75935aac948da9063")
                                   << 0x00u << 0x0000u << true;
}

void tst_Checksums::knownInputs() {
    QFETCH(QByteArray, data);
    QFETCH(uint, crc32);
    QFETCH(QByteArray, sha256);
    QFETCH(uint, sum8);
    QFETCH(uint, sum16);
    QFETCH(bool, erased);
    const std::span<const std::uint8_t> bytes = bytesOf(data);

    QCOMPARE(Crc32(bytes), crc32);
    // toHex gives lower-case digits, so the table must spell its hashes the same way.
    QCOMPARE(Sha256(bytes).toHex(), sha256);
    QCOMPARE(uint(ByteSum8(bytes)), sum8);
    QCOMPARE(uint(ByteSum16(bytes)), sum16);
    QCOMPARE(AllErased(bytes), erased);

    const Checksums figures = ComputeChecksums(bytes);
    QCOMPARE(figures.size, std::size_t(data.size()));
    QCOMPARE(figures.crc32, crc32);
    QCOMPARE(figures.sha256.toHex(), sha256);
    QCOMPARE(uint(figures.sum8), sum8);
    QCOMPARE(uint(figures.sum16), sum16);
    QCOMPARE(figures.erased, erased);
}

QTEST_APPLESS_MAIN(tst_Checksums)
#include "tst_checksums.moc"
