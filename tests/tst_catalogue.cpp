/*
 * Tests for the table of chip families and sizes, for the selection built from it and for chip
 * names such as 24:64. Families and sizes are addressed by their index in the table, so the rows
 * here fix the order of the entries as well as their content. A selection takes its family fields
 * from a family change and its size fields from either kind of change. The last test walks the
 * whole table, turning each position into a name and back.
 */
#include "catalogue/chip_catalogue.h"

#include <QTest>

class tst_Catalogue : public QObject {
    Q_OBJECT
private slots:
    void sizeLists_data();
    void sizeLists();
    void selection_data();
    void selection();
    void sizeChangeKeepsFamilyCodes();
    void chipNames_data();
    void chipNames();
    void everyChipNameReadsBack();
};

void tst_Catalogue::sizeLists_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<QStringList>("sizes");
    QTest::newRow("24") << 0 << "24 (I2C)"
                        << QStringList{"01", "02", "04", "08", "16", "32", "64", "128", "256", "512"};
    // The order follows capacity, not the number in the name: 128 and 256 come after 640, so they
    // have the indexes 7 and 8 that the tests below use.
    QTest::newRow("25") << 1 << "25 (SPI)"
                        << QStringList{"010", "020", "040", "080", "160", "320", "640", "128", "256"};
    QTest::newRow("93C") << 2 << "93C (MicroWire)" << QStringList{"46", "56", "66", "76", "86"};
    QTest::newRow("93S") << 3 << "93S (MicroWire)" << QStringList{"46", "56", "66", "76", "86"};
}

void tst_Catalogue::sizeLists() {
    QFETCH(int, family);
    QFETCH(QString, familyName);
    QFETCH(QStringList, sizes);
    // at() checks the index, so a family missing from the table throws instead of reading past the
    // array.
    const ChipFamily &row = ChipFamilies.at(static_cast<std::size_t>(family));
    QCOMPARE(QString::fromUtf8(row.name.data(), static_cast<int>(row.name.size())), familyName);
    QStringList names;
    for (int i = 0; i < row.sizeCount; ++i)
        names << QString::fromUtf8(row.sizes[i].name.data(), static_cast<int>(row.sizes[i].name.size()));
    QCOMPARE(names, sizes);
}

void tst_Catalogue::selection_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("size"); // -1: the family's first size, as a family change gives
    QTest::addColumn<int>("familyIndex");
    QTest::addColumn<int>("familyCode");
    QTest::addColumn<int>("readCommand");
    QTest::addColumn<int>("writeCommand");
    QTest::addColumn<int>("addressMode");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("pageSize");
    // In these rows the family code is the index plus one and the write command is the read
    // command plus one. Capacity and page size are in bytes.
    QTest::newRow("24 family change gives 01") << 0 << -1 << 0 << 1 << 0x20 << 0x21 << 0 << 128 << 8;
    QTest::newRow("24 64 (start-up)") << 0 << 6 << 0 << 1 << 0x20 << 0x21 << 1 << 8192 << 32;
    QTest::newRow("24 16") << 0 << 4 << 0 << 1 << 0x20 << 0x21 << 0 << 2048 << 16;
    QTest::newRow("24 512 is the whole image") << 0 << 9 << 0 << 1 << 0x20 << 0x21 << 1 << 65536 << 32;
    QTest::newRow("25 family change gives 010") << 1 << -1 << 1 << 2 << 0x30 << 0x31 << 0 << 128 << 8;
    QTest::newRow("25 080") << 1 << 3 << 1 << 2 << 0x30 << 0x31 << 1 << 1024 << 32;
    QTest::newRow("25 256") << 1 << 8 << 1 << 2 << 0x30 << 0x31 << 1 << 32768 << 32;
    // Both 93 families have the same commands, 0x40 and 0x41, so in a selection only the index and
    // the family code tell them apart.
    QTest::newRow("93C 86") << 2 << 4 << 2 << 3 << 0x40 << 0x41 << 2 << 2048 << 2;
    QTest::newRow("93S 86") << 3 << 4 << 3 << 4 << 0x40 << 0x41 << 2 << 2048 << 2;
    QTest::newRow("93S 56") << 3 << 1 << 3 << 4 << 0x40 << 0x41 << 1 << 256 << 2;
}

void tst_Catalogue::selection() {
    QFETCH(int, family);
    QFETCH(int, size);
    ChipSelection chip;
    // The family comes first because it also sets the family's first size; done after selectSize,
    // it would put that first size back.
    chip.selectFamily(family);
    if (size >= 0)
        chip.selectSize(family, size);
    // QTEST fetches the column as the type of the value it is given, so each field is cast to int
    // like the columns.
    QTEST(int(chip.FamilyIndex), "familyIndex");
    QTEST(int(chip.familyCode()), "familyCode");
    QTEST(int(chip.ReadCommand), "readCommand");
    QTEST(int(chip.WriteCommand), "writeCommand");
    QTEST(int(chip.AddressMode), "addressMode");
    QTEST(int(chip.Capacity), "capacity");
    QTEST(int(chip.PageSize), "pageSize");
}

void tst_Catalogue::sizeChangeKeepsFamilyCodes() {
    // The size handler looks the row up by the family it is given and touches only the size fields.
    ChipSelection chip;
    chip.selectFamily(1);
    chip.selectSize(1, 3);
    QCOMPARE(int(chip.FamilyIndex), 1);
    QCOMPARE(int(chip.ReadCommand), 0x30);
    QCOMPARE(int(chip.WriteCommand), 0x31);
    QCOMPARE(int(chip.Capacity), 1024);
}

void tst_Catalogue::chipNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family"); // -1: not a chip name
    QTest::addColumn<int>("size");
    QTest::newRow("24:64") << "24:64" << 0 << 6;
    QTest::newRow("24:01") << "24:01" << 0 << 0;
    QTest::newRow("24:512") << "24:512" << 0 << 9;
    QTest::newRow("25:010") << "25:010" << 1 << 0;
    // Size 128 has index 7 in both families, so only the family part of the name tells the two
    // chips apart.
    QTest::newRow("25:128 is not 24:128") << "25:128" << 1 << 7;
    QTest::newRow("93C:86") << "93C:86" << 2 << 4;
    QTest::newRow("93c:46, lower case") << "93c:46" << 2 << 0;
    QTest::newRow("93S:46") << "93S:46" << 3 << 0;
    QTest::newRow("93s:76") << "93s:76" << 3 << 3;
    // A size has to be spelled as its own family lists it: 01 belongs to the 24 family, while 25
    // has 010. The size column is not looked at in rows with family -1.
    QTest::newRow("size as another family lists it") << "25:01" << -1 << 0;
    QTest::newRow("24:1, not as listed") << "24:1" << -1 << 0;
    QTest::newRow("93:46, no such family") << "93:46" << -1 << 0;
    QTest::newRow("no colon") << "2464" << -1 << 0;
    QTest::newRow("empty") << "" << -1 << 0;
    QTest::newRow("family only") << "24:" << -1 << 0;
    QTest::newRow("space around") << "24: 64" << -1 << 0;
    QTest::newRow("two colons") << "24:64:1" << -1 << 0;
    QTest::newRow("selector text") << "24 (I2C):64" << -1 << 0;
}

void tst_Catalogue::chipNames() {
    QFETCH(QString, name);
    QFETCH(int, family);
    QFETCH(int, size);
    const std::optional<ChipPosition> chip = ParseChipName(name.toStdString());
    // This comes before the dereference below: a name wrongly accepted or refused ends the test
    // here.
    QCOMPARE(chip.has_value(), family >= 0);
    if (chip)
        QCOMPARE(*chip, (ChipPosition{family, size}));
}

void tst_Catalogue::everyChipNameReadsBack() {
    int count = 0;
    for (int family = 0; family < int(ChipFamilies.size()); ++family) {
        for (int size = 0; size < ChipFamilies[family].sizeCount; ++size) {
            const std::string name = ChipName({family, size});
            QCOMPARE(ParseChipName(name), std::optional<ChipPosition>(ChipPosition{family, size}));
            ++count;
        }
    }
    // The lists hold 10, 9, 5 and 5 sizes. The fixed total keeps a shortened table from passing
    // unnoticed, and has to be raised when a size is added.
    QCOMPARE(count, 29);
    QCOMPARE(ChipName(StartUpChip), std::string("24:64"));
    QCOMPARE(ChipName({2, 4}), std::string("93C:86"));
}

QTEST_APPLESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
