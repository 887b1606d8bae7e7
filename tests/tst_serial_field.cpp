#include "production/serial_field.h"
#include "texts/production_texts.h"

#include <QTest>

#include <array>
#include <limits>

Q_DECLARE_METATYPE(SerialEncoding)
Q_DECLARE_METATYPE(SerialProblem)
Q_DECLARE_METATYPE(SerialOption)

// The field's bytes are worked out by hand from the encodings' definitions, e.g. 1234 in BCD of two
// bytes is 12 34, 0x12345678 little-endian 78 56 34 12: never by the code under test.
class tst_SerialField : public QObject {
    Q_OBJECT
private slots:
    void encoding_data();
    void encoding();
    void tooLargeForField_data();
    void tooLargeForField();
    void options_data();
    void options();
    void badOptions_data();
    void badOptions();
    void placement_data();
    void placement();
    void putIntoImage();
    void problemsInWords_data();
    void problemsInWords();
};

namespace {
constexpr std::uint64_t Max64 = std::numeric_limits<std::uint64_t>::max();
}

void tst_SerialField::encoding_data() {
    QTest::addColumn<SerialEncoding>("encoding");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<quint64>("number");
    QTest::addColumn<QByteArray>("bytes");

    using E = SerialEncoding;
    QTest::newRow("le 4") << E::LittleEndian << 4 << QByteArray() << quint64(0x12345678)
                          << QByteArray::fromHex("78563412");
    QTest::newRow("le 2, 255") << E::LittleEndian << 2 << QByteArray() << quint64(255)
                               << QByteArray::fromHex("ff00");
    QTest::newRow("le 2, carry into the second byte")
        << E::LittleEndian << 2 << QByteArray() << quint64(256) << QByteArray::fromHex("0001");
    QTest::newRow("le 1, zero") << E::LittleEndian << 1 << QByteArray() << quint64(0)
                                << QByteArray::fromHex("00");
    QTest::newRow("le 8, widest value")
        << E::LittleEndian << 8 << QByteArray() << quint64(Max64) << QByteArray::fromHex("ffffffffffffffff");
    QTest::newRow("le 8, 2^56") << E::LittleEndian << 8 << QByteArray() << (quint64(1) << 56)
                                << QByteArray::fromHex("0000000000000001");
    QTest::newRow("be 3") << E::BigEndian << 3 << QByteArray() << quint64(0x010203)
                          << QByteArray::fromHex("010203");
    QTest::newRow("be 3, 65535") << E::BigEndian << 3 << QByteArray() << quint64(65535)
                                 << QByteArray::fromHex("00ffff");
    QTest::newRow("be 3, carry") << E::BigEndian << 3 << QByteArray() << quint64(65536)
                                 << QByteArray::fromHex("010000");
    QTest::newRow("be 6, a MAC address") << E::BigEndian << 6 << QByteArray() << quint64(0x001A2B3C4D5E)
                                         << QByteArray::fromHex("001a2b3c4d5e");
    QTest::newRow("be 8, widest value")
        << E::BigEndian << 8 << QByteArray() << quint64(Max64) << QByteArray::fromHex("ffffffffffffffff");
    QTest::newRow("bcd 2") << E::Bcd << 2 << QByteArray() << quint64(1234) << QByteArray::fromHex("1234");
    QTest::newRow("bcd 2, 99") << E::Bcd << 2 << QByteArray() << quint64(99) << QByteArray::fromHex("0099");
    QTest::newRow("bcd 2, carry") << E::Bcd << 2 << QByteArray() << quint64(100)
                                  << QByteArray::fromHex("0100");
    QTest::newRow("bcd 2, widest value")
        << E::Bcd << 2 << QByteArray() << quint64(9999) << QByteArray::fromHex("9999");
    QTest::newRow("bcd 10, 64 bits") << E::Bcd << 10 << QByteArray() << quint64(Max64)
                                     << QByteArray::fromHex("18446744073709551615");
    QTest::newRow("dec 6") << E::Decimal << 6 << QByteArray() << quint64(42) << QByteArray("000042");
    QTest::newRow("dec 6, carry") << E::Decimal << 6 << QByteArray() << quint64(1000) << QByteArray("001000");
    QTest::newRow("dec 6, widest value")
        << E::Decimal << 6 << QByteArray() << quint64(999999) << QByteArray("999999");
    QTest::newRow("dec 20, 64 bits") << E::Decimal << 20 << QByteArray() << quint64(Max64)
                                     << QByteArray("18446744073709551615");
    QTest::newRow("dec 6 with a prefix")
        << E::Decimal << 6 << QByteArray("SN-") << quint64(42) << QByteArray("SN-000042");
    QTest::newRow("hex 4") << E::Hex << 4 << QByteArray() << quint64(0xBEEF) << QByteArray("BEEF");
    QTest::newRow("hex 4, carry") << E::Hex << 4 << QByteArray() << quint64(256) << QByteArray("0100");
    QTest::newRow("hex 16, 64 bits") << E::Hex << 16 << QByteArray() << quint64(Max64)
                                     << QByteArray("FFFFFFFFFFFFFFFF");
    QTest::newRow("le 2 with a prefix") << E::LittleEndian << 2 << QByteArray("ID") << quint64(0x0102)
                                        << QByteArray("ID") + QByteArray::fromHex("0201");
}

void tst_SerialField::encoding() {
    QFETCH(SerialEncoding, encoding);
    QFETCH(int, width);
    QFETCH(QByteArray, prefix);
    QFETCH(quint64, number);
    QFETCH(QByteArray, bytes);
    const SerialField field{0x10, encoding, width, prefix};
    QCOMPARE(field.length(), std::uint32_t(bytes.size()));
    const std::optional<QByteArray> encoded = EncodeSerial(field, number);
    QVERIFY(encoded);
    QCOMPARE(encoded->toHex(' '), bytes.toHex(' '));
}

void tst_SerialField::tooLargeForField_data() {
    QTest::addColumn<SerialEncoding>("encoding");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint64>("largest");

    QTest::newRow("le 1") << SerialEncoding::LittleEndian << 1 << quint64(255);
    QTest::newRow("be 3") << SerialEncoding::BigEndian << 3 << quint64(0xFFFFFF);
    QTest::newRow("bcd 1") << SerialEncoding::Bcd << 1 << quint64(99);
    QTest::newRow("bcd 3") << SerialEncoding::Bcd << 3 << quint64(999999);
    QTest::newRow("dec 3") << SerialEncoding::Decimal << 3 << quint64(999);
    QTest::newRow("hex 2") << SerialEncoding::Hex << 2 << quint64(255);
}

// The largest number fits, the one after it does not, and nothing is made of it.
void tst_SerialField::tooLargeForField() {
    QFETCH(SerialEncoding, encoding);
    QFETCH(int, width);
    QFETCH(quint64, largest);
    const SerialField field{0, encoding, width, {}};
    QCOMPARE(field.largest(), largest);
    QVERIFY(EncodeSerial(field, largest));
    QVERIFY(!EncodeSerial(field, largest + 1));
}

void tst_SerialField::options_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("last");
    QTest::addColumn<uint>("address");
    QTest::addColumn<SerialEncoding>("encoding");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("every");
    QTest::addColumn<quint64>("limit");

    QTest::newRow("hex address, defaults") << "0x10:le:4"
                                           << ""
                                           << "1000"
                                           << "1"
                                           << "" << 0x10u << SerialEncoding::LittleEndian << 4
                                           << quint64(1000) << quint64(1) << quint64(0xFFFFFFFF);
    QTest::newRow("decimal address, encoding in capitals")
        << "256:BE:2"
        << ""
        << "0"
        << "5"
        << "60000" << 256u << SerialEncoding::BigEndian << 2 << quint64(0) << quint64(5) << quint64(60000);
    QTest::newRow("last the largest the field holds")
        << "0:le:1"
        << ""
        << "0"
        << "1"
        << "255" << 0u << SerialEncoding::LittleEndian << 1 << quint64(0) << quint64(1) << quint64(255);
    QTest::newRow("start in hex, a MAC") << "0x20:be:6"
                                         << ""
                                         << "0x001A2B000000"
                                         << "1"
                                         << "" << 0x20u << SerialEncoding::BigEndian << 6
                                         << quint64(0x001A2B000000) << quint64(1) << quint64(0xFFFFFFFFFFFF);
    QTest::newRow("dec with a prefix")
        << "0x100:dec:6"
        << "SN-"
        << "1"
        << "1"
        << "" << 0x100u << SerialEncoding::Decimal << 6 << quint64(1) << quint64(1) << quint64(999999);
    QTest::newRow("bcd widest") << "0:bcd:10"
                                << ""
                                << "1"
                                << "1"
                                << "" << 0u << SerialEncoding::Bcd << 10 << quint64(1) << quint64(1)
                                << quint64(Max64);
}

void tst_SerialField::options() {
    QFETCH(QString, field);
    QFETCH(QString, prefix);
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QString, last);
    QFETCH(uint, address);
    QFETCH(SerialEncoding, encoding);
    QFETCH(int, width);
    QFETCH(quint64, first);
    QFETCH(quint64, every);
    QFETCH(quint64, limit);
    const SerialPlanParse parse = ParseSerialPlan({field, prefix, start, step, last});
    QVERIFY2(!parse.error, qPrintable(ProductionText::SerialProblem(parse.error)));
    QCOMPARE(parse.plan.field.address, address);
    QCOMPARE(parse.plan.field.encoding, encoding);
    QCOMPARE(parse.plan.field.width, width);
    QCOMPARE(parse.plan.field.prefix, prefix.toLatin1());
    QCOMPARE(parse.plan.start, first);
    QCOMPARE(parse.plan.step, every);
    QCOMPARE(parse.plan.limit(), limit);
}

void tst_SerialField::badOptions_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("last");
    QTest::addColumn<SerialProblem>("problem");
    QTest::addColumn<SerialOption>("option");

    using P = SerialProblem;
    using O = SerialOption;
    QTest::newRow("two parts") << "0x10:le"
                               << ""
                               << "1"
                               << "1"
                               << "" << P::BadFieldSyntax << O::Field;
    QTest::newRow("four parts") << "0x10:le:4:1"
                                << ""
                                << "1"
                                << "1"
                                << "" << P::BadFieldSyntax << O::Field;
    QTest::newRow("negative address") << "-1:le:4"
                                      << ""
                                      << "1"
                                      << "1"
                                      << "" << P::BadAddress << O::Field;
    QTest::newRow("address not a number") << "x10:le:4"
                                          << ""
                                          << "1"
                                          << "1"
                                          << "" << P::BadAddress << O::Field;
    QTest::newRow("empty address") << ":le:4"
                                   << ""
                                   << "1"
                                   << "1"
                                   << "" << P::BadAddress << O::Field;
    QTest::newRow("unknown encoding") << "0x10:ascii:4"
                                      << ""
                                      << "1"
                                      << "1"
                                      << "" << P::UnknownEncoding << O::Field;
    QTest::newRow("zero width") << "0x10:le:0"
                                << ""
                                << "1"
                                << "1"
                                << "" << P::BadWidth << O::Field;
    QTest::newRow("negative width") << "0x10:le:-2"
                                    << ""
                                    << "1"
                                    << "1"
                                    << "" << P::BadWidth << O::Field;
    QTest::newRow("binary wider than 64 bits") << "0x10:be:9"
                                               << ""
                                               << "1"
                                               << "1"
                                               << "" << P::BadWidth << O::Field;
    QTest::newRow("bcd too wide") << "0x10:bcd:11"
                                  << ""
                                  << "1"
                                  << "1"
                                  << "" << P::BadWidth << O::Field;
    QTest::newRow("dec too wide") << "0x10:dec:21"
                                  << ""
                                  << "1"
                                  << "1"
                                  << "" << P::BadWidth << O::Field;
    QTest::newRow("hex too wide") << "0x10:hex:17"
                                  << ""
                                  << "1"
                                  << "1"
                                  << "" << P::BadWidth << O::Field;
    QTest::newRow("width in hex") << "0x10:le:0x4"
                                  << ""
                                  << "1"
                                  << "1"
                                  << "" << P::BadWidth << O::Field;
    QTest::newRow("tab in the prefix") << "0:dec:4"
                                       << "S\tN"
                                       << "1"
                                       << "1"
                                       << "" << P::PrefixNotAscii << O::Prefix;
    QTest::newRow("Cyrillic prefix") << "0:dec:4"
                                     << "№"
                                     << "1"
                                     << "1"
                                     << "" << P::PrefixNotAscii << O::Prefix;
    QTest::newRow("prefix too long") << "0:dec:4" << QString(33, QLatin1Char('A')) << "1"
                                     << "1"
                                     << "" << P::PrefixTooLong << O::Prefix;
    QTest::newRow("no start") << "0:le:4"
                              << ""
                              << ""
                              << "1"
                              << "" << P::MissingStart << O::Start;
    QTest::newRow("negative start") << "0:le:4"
                                    << ""
                                    << "-5"
                                    << "1"
                                    << "" << P::BadNumber << O::Start;
    QTest::newRow("non-numeric start") << "0:le:4"
                                       << ""
                                       << "12a"
                                       << "1"
                                       << "" << P::BadNumber << O::Start;
    QTest::newRow("start with a space") << "0:le:4"
                                        << ""
                                        << " 12"
                                        << "1"
                                        << "" << P::BadNumber << O::Start;
    QTest::newRow("start past 64 bits") << "0:le:8"
                                        << ""
                                        << "18446744073709551616"
                                        << "1"
                                        << "" << P::NumberTooLarge << O::Start;
    QTest::newRow("start does not fit") << "0:le:1"
                                        << ""
                                        << "256"
                                        << "1"
                                        << "" << P::DoesNotFit << O::Start;
    QTest::newRow("start does not fit dec") << "0:dec:3"
                                            << ""
                                            << "1000"
                                            << "1"
                                            << "" << P::DoesNotFit << O::Start;
    QTest::newRow("zero step") << "0:le:4"
                               << ""
                               << "1"
                               << "0"
                               << "" << P::ZeroStep << O::Step;
    QTest::newRow("negative step") << "0:le:4"
                                   << ""
                                   << "1"
                                   << "-1"
                                   << "" << P::BadNumber << O::Step;
    QTest::newRow("last below start") << "0:le:4"
                                      << ""
                                      << "10"
                                      << "1"
                                      << "9" << P::LastBelowStart << O::Last;
    QTest::newRow("last does not fit") << "0:le:1"
                                       << ""
                                       << "0"
                                       << "1"
                                       << "256" << P::DoesNotFit << O::Last;
    QTest::newRow("last does not fit bcd") << "0:bcd:1"
                                           << ""
                                           << "0"
                                           << "1"
                                           << "100" << P::DoesNotFit << O::Last;
    QTest::newRow("last not a number") << "0:le:4"
                                       << ""
                                       << "1"
                                       << "1"
                                       << "many" << P::BadNumber << O::Last;
}

void tst_SerialField::badOptions() {
    QFETCH(QString, field);
    QFETCH(QString, prefix);
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QString, last);
    QFETCH(SerialProblem, problem);
    QFETCH(SerialOption, option);
    const SerialPlanParse parse = ParseSerialPlan({field, prefix, start, step, last});
    QCOMPARE(parse.error.problem, problem);
    QCOMPARE(parse.error.option, option);
}

void tst_SerialField::placement_data() {
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("imageLength");
    QTest::addColumn<uint>("capacity");
    QTest::addColumn<uint>("pageSize");
    QTest::addColumn<SerialProblem>("problem");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<uint>("firstPage");
    QTest::addColumn<uint>("lastPage");

    using P = SerialProblem;
    QTest::newRow("inside one page") << 0x10u << 4 << 256u << 256u << 8u << P::None << quint64(0)
                                     << quint64(0) << 0x10u << 0x10u;
    QTest::newRow("across two pages")
        << 0x1Eu << 4 << 256u << 256u << 16u << P::None << quint64(0) << quint64(0) << 0x10u << 0x20u;
    QTest::newRow("ending at the image's end")
        << 252u << 4 << 256u << 8192u << 32u << P::None << quint64(0) << quint64(0) << 0xE0u << 0xE0u;
    QTest::newRow("one byte past the image's end")
        << 253u << 4 << 256u << 8192u << 32u << P::FieldPastImage << quint64(257) << quint64(256) << 0u << 0u;
    QTest::newRow("wholly past the image") << 0x1000u << 2 << 256u << 8192u << 32u << P::FieldPastImage
                                           << quint64(0x1002) << quint64(256) << 0u << 0u;
    QTest::newRow("empty image") << 0u << 1 << 0u << 8192u << 32u << P::FieldPastImage << quint64(1)
                                 << quint64(0) << 0u << 0u;
    QTest::newRow("file longer than the chip, field at the chip's end")
        << 8188u << 4 << 70000u << 8192u << 32u << P::None << quint64(0) << quint64(0) << 8160u << 8160u;
    QTest::newRow("file longer than the chip, field past it")
        << 8190u << 4 << 70000u << 8192u << 32u << P::FieldOutsideChip << quint64(8194) << quint64(8192) << 0u
        << 0u;
    QTest::newRow("address past 32 bits")
        << 0xFFFFFFFFu << 4 << 65536u << 65536u << 32u << P::FieldOutsideChip << quint64(0x100000003)
        << quint64(65536) << 0u << 0u;
    QTest::newRow("93C words") << 0x21u << 2 << 2048u << 2048u << 2u << P::None << quint64(0) << quint64(0)
                               << 0x20u << 0x22u;
    QTest::newRow("no page size") << 0u << 1 << 256u << 256u << 0u << P::BadPageSize << quint64(0)
                                  << quint64(0) << 0u << 0u;
}

void tst_SerialField::placement() {
    QFETCH(uint, address);
    QFETCH(int, width);
    QFETCH(uint, imageLength);
    QFETCH(uint, capacity);
    QFETCH(uint, pageSize);
    QFETCH(SerialProblem, problem);
    QFETCH(quint64, end);
    QFETCH(quint64, limit);
    QFETCH(uint, firstPage);
    QFETCH(uint, lastPage);
    const SerialField field{address, SerialEncoding::LittleEndian, width, {}};
    const SerialPlacement placement = CheckSerialPlacement(field, imageLength, capacity, pageSize);
    QCOMPARE(placement.error.problem, problem);
    if (problem != SerialProblem::None) {
        QCOMPARE(placement.error.value, end);
        QCOMPARE(placement.error.limit, limit);
        return;
    }
    QCOMPARE(placement.firstPage, firstPage);
    QCOMPARE(placement.lastPage, lastPage);
}

void tst_SerialField::putIntoImage() {
    std::array<std::uint8_t, 16> image;
    image.fill(0xAA);
    const SerialField field{12, SerialEncoding::BigEndian, 3, "N"};
    QVERIFY(PutSerial(image, field, 0x0A0B0C));
    const QByteArray bytes(reinterpret_cast<const char *>(image.data()), image.size());
    QCOMPARE(bytes.toHex(' '), QByteArray::fromHex("aaaaaaaaaaaaaaaaaaaaaaaa4e0a0b0c").toHex(' '));

    // Past the image's end, or too large: the image stays as it was.
    image.fill(0xAA);
    QVERIFY(!PutSerial(image, SerialField{13, SerialEncoding::BigEndian, 3, "N"}, 1));
    QVERIFY(!PutSerial(image, SerialField{0, SerialEncoding::BigEndian, 1, {}}, 256));
    QVERIFY(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xAA; }));
}

void tst_SerialField::problemsInWords_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("words");

    QTest::newRow("zero width") << "0x10:le:0"
                                << "1"
                                << ""
                                << "--serial: ширина «0» — нужно целое от 1 до 8.";
    QTest::newRow("non-numeric start")
        << "0x10:le:4"
        << "abc"
        << ""
        << "--serial-start: «abc» — не целое неотрицательное число; десятичное или 0x….";
    QTest::newRow("last does not fit")
        << "0:le:1"
        << "0"
        << "300"
        << "--serial-last: номер 300 не помещается в поле; наибольший — 255. Увеличьте ширину поля.";
}

// What the operator reads names the option and what to do.
void tst_SerialField::problemsInWords() {
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, last);
    QFETCH(QString, words);
    const SerialPlanParse parse = ParseSerialPlan({field, {}, start, QStringLiteral("1"), last});
    QCOMPARE(ProductionText::SerialProblem(parse.error), words);
}

QTEST_GUILESS_MAIN(tst_SerialField)
#include "tst_serial_field.moc"
