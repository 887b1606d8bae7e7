#include "link/port_listing.h"
#include "link/tty_sysfs.h"
#include "link/serial_port_layer.h"
#include "tests/support/scoped_environment.h"
#include "texts/user_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Ports = QList<SerialPortDescription>;
using Environment = QMap<QString, QString>;
// QTest keeps the cells of a data table by meta-type, so the types used in addColumn and QFETCH
// are declared here. Ports and Environment need no line of their own: Qt handles QList and QMap
// itself once their element types are known.
Q_DECLARE_METATYPE(SerialPortDescription)
Q_DECLARE_METATYPE(ComPortMapping)
Q_DECLARE_METATYPE(TtySysfsFacts)

// Which device each COM number opens, from tables of the ports present and of the environment, as
// Qt Serial Port and sysfs would describe them; and what sysfs says of a tty, from a made-up sysfs.
class tst_PortMapping : public QObject {
    Q_OBJECT
private slots:
    void comNumbers_data();
    void comNumbers();
    void systemNumbers_data();
    void systemNumbers();
    void mappingCarriesThePort();
    void listing_data();
    void listing();
    void allProgrammers_data();
    void allProgrammers();
    void toolTips_data();
    void toolTips();
    void pins_data();
    void pins();
    void pinnedBeforeTheFirstOpen();
    void variableThroughALink_data();
    void variableThroughALink();
    void sysfs_data();
    void sysfs();
};

namespace {

// The manufacturer is not set here, so a test that needs one fills it in afterwards, as
// toolTips_data() does. The texts pass through QLatin1String and must therefore stay within
// Latin-1.
SerialPortDescription usbAdapter(const char *path, quint16 vendor, quint16 product, const char *serial,
                                 const char *description) {
    SerialPortDescription port;
    port.devicePath = QLatin1String(path);
    port.vendorId = vendor;
    port.productId = product;
    port.serialNumber = QLatin1String(serial);
    port.description = QLatin1String(description);
    port.usb = true;
    return port;
}

// The usb flag and the ids keep their defaults, which is what sets these ports apart from
// usbAdapter()'s. A placeholder is a port that is in the list of ports present but must get no
// place of its own among the COM numbers.
SerialPortDescription builtIn(const char *path, bool placeholder = false) {
    SerialPortDescription port;
    port.devicePath = QLatin1String(path);
    port.placeholder = placeholder;
    return port;
}

// The expected tables rest on this adapter coming before ch340: vendor 0x0403 is below 0x1a86.
// Changing an id or a serial number here can reorder the COM numbers in many rows below.
const SerialPortDescription ftdiA = usbAdapter("/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FT232R USB UART");
const SerialPortDescription ch340 = usbAdapter("/dev/ttyUSB1", 0x1a86, 0x7523, "", "USB Serial");
// The same two adapters, plugged in again the other way round.
SerialPortDescription at(SerialPortDescription port, const char *path) {
    // The port is taken by value, so the shared ftdiA and ch340 stay as they are and only the
    // returned copy has the new path.
    port.devicePath = QLatin1String(path);
    return port;
}

EnvironmentLookup lookup(const Environment &environment) {
    // The map is captured by copy, so the function stays valid after a temporary such as the one
    // in lookup({}) is gone. A name missing from the table gives a null string, and the process's
    // own environment is not consulted.
    return [environment](const QString &name) { return environment.value(name); };
}

// Symbolic links as a table: each path and where it leads.
LinkResolver linksOf(const Environment &links) {
    // A path missing from the table gives a null string. That is how a row describes a path that
    // leads nowhere, such as a by-id link whose adapter is unplugged.
    return [links](const QString &path) { return links.value(path); };
}

// One COM number's mapping as a short text: the path, after "env ", "absent ", "pinned " or
// "gone " when it comes from the environment, from the fallback or from a pin.
QString mapped(const ComPortMapping &mapping) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a Source is added. Absent leaves the switch and shares the final return, which
    // gives the function a result on every path.
    switch (mapping.source) {
    case ComPortMapping::Source::Environment:
        return QStringLiteral("env ") + mapping.devicePath;
    case ComPortMapping::Source::Present:
        return mapping.devicePath;
    case ComPortMapping::Source::Pinned:
        return QStringLiteral("pinned ") + mapping.devicePath;
    case ComPortMapping::Source::PinnedGone:
        return QStringLiteral("gone ") + mapping.devicePath;
    case ComPortMapping::Source::Absent:
        break;
    }
    return QStringLiteral("absent ") + mapping.devicePath;
}

// The listing as short texts: "COMn path", "COM0 path" for a port no COM number opens.
QStringList listedText(const QList<ListedPort> &listing) {
    // The order of the listing is kept, so the tests that compare this text check the order as
    // well as the entries. The number is filled in before the path: a path containing a percent
    // sign could otherwise disturb the second arg().
    QStringList got;
    for (const ListedPort &entry : listing)
        got << QStringLiteral("COM%1 %2").arg(entry.comNumber).arg(entry.port.devicePath);
    return got;
}

} // namespace

void tst_PortMapping::comNumbers_data() {
    QTest::addColumn<Ports>("present");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QStringList>("com1to4");

    // The fallback for COM n is /dev/ttyS(n-1), so COM4 gives /dev/ttyS3. It depends on the number
    // alone: with one adapter present COM2 still falls back to /dev/ttyS1, not to /dev/ttyS0.
    const QStringList legacy = {"absent /dev/ttyS0", "absent /dev/ttyS1", "absent /dev/ttyS2",
                                "absent /dev/ttyS3"};
    QTest::newRow("no ports") << Ports{} << Environment{} << legacy;
    QTest::newRow("one USB adapter") << Ports{ftdiA} << Environment{}
                                     << QStringList{"/dev/ttyUSB0", "absent /dev/ttyS1", "absent /dev/ttyS2",
                                                    "absent /dev/ttyS3"};
    // This row and the next hold the same two ports in opposite order and expect the same answer,
    // so the order in which the system lists the ports must not reach the COM numbers.
    QTest::newRow("two adapters, FTDI listed first")
        << Ports{ftdiA, ch340} << Environment{}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    QTest::newRow("two adapters, CH340 listed first")
        << Ports{ch340, ftdiA} << Environment{}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // Plugged in again the other way round: each adapter keeps its COM number under its new name.
    QTest::newRow("two adapters re-plugged, listed either way")
        << Ports{at(ch340, "/dev/ttyUSB0"), at(ftdiA, "/dev/ttyUSB1")} << Environment{}
        << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // The ids are equal, so the serial numbers decide: "A10K1234" sorts before "A50285BI" at the
    // second character. COM1 therefore opens /dev/ttyUSB1, although it is listed second and has
    // the higher name.
    QTest::newRow("two of one model, by serial number")
        << Ports{ftdiA, usbAdapter("/dev/ttyUSB1", 0x0403, 0x6001, "A10K1234", "FT232R USB UART")}
        << Environment{}
        << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // With ids and serial numbers alike, the device name is what is left to sort by: ttyUSB2
    // becomes COM1 although it is listed after ttyUSB3.
    QTest::newRow("two of one model without serial numbers, by name")
        << Ports{usbAdapter("/dev/ttyUSB3", 0x1a86, 0x7523, "", ""),
                 usbAdapter("/dev/ttyUSB2", 0x1a86, 0x7523, "", "")}
        << Environment{}
        << QStringList{"/dev/ttyUSB2", "/dev/ttyUSB3", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // USB adapters come before built-in ports, whatever the listing order. The UART thus lands on
    // COM2 as a port that is present, where the bare fallback would have been /dev/ttyS1.
    QTest::newRow("an ACM device and a built-in UART")
        << Ports{builtIn("/dev/ttyS0"), usbAdapter("/dev/ttyACM0", 0x2341, 0x0043, "85735313", "Arduino Uno")}
        << Environment{}
        << QStringList{"/dev/ttyACM0", "/dev/ttyS0", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // The trailing number is compared as a number: ttyS2 comes before ttyS10, while a plain text
    // comparison would swap them. The ports fill COM1 to COM3 without gaps, so COM2 opening ttyS2
    // has nothing to do with the 2 in its name.
    QTest::newRow("built-in ports by number")
        << Ports{builtIn("/dev/ttyS10"), builtIn("/dev/ttyS2"), builtIn("/dev/ttyAMA0")} << Environment{}
        << QStringList{"/dev/ttyAMA0", "/dev/ttyS2", "/dev/ttyS10", "absent /dev/ttyS3"};
    // A variable replaces what its COM number would open and moves nothing else. /dev/ttyS0 held
    // the second place, and it does not slide on to COM3, which stays absent.
    QTest::newRow("the environment names COM2")
        << Ports{ftdiA, builtIn("/dev/ttyS0")} << Environment{{"ORMIS24_COM2", "/tmp/ormis-com2"}}
        << QStringList{"/dev/ttyUSB0", "env /tmp/ormis-com2", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // Two COM numbers may lead to one device: COM1 by its place and COM3 by its variable. COM2
    // between them is left on its fallback.
    QTest::newRow("the environment names COM3, beyond the ports present")
        << Ports{ftdiA} << Environment{{"ORMIS24_COM3", "/dev/ttyUSB0"}}
        << QStringList{"/dev/ttyUSB0", "absent /dev/ttyS1", "env /dev/ttyUSB0", "absent /dev/ttyS3"};
    QTest::newRow("an empty variable counts as unset")
        << Ports{ftdiA} << Environment{{"ORMIS24_COM1", ""}}
        << QStringList{"/dev/ttyUSB0", "absent /dev/ttyS1", "absent /dev/ttyS2", "absent /dev/ttyS3"};
    // Four of the five ports are built in, but three are placeholders, so two places are filled.
    // COM3 reports /dev/ttyS2 as absent even though that path is in the list, because a
    // placeholder counts as not present.
    QTest::newRow("legacy placeholders left out")
        << Ports{builtIn("/dev/ttyS0"), builtIn("/dev/ttyS1", true), builtIn("/dev/ttyS2", true),
                 builtIn("/dev/ttyS3", true), ftdiA}
        << Environment{}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0", "absent /dev/ttyS2", "absent /dev/ttyS3"};
}

void tst_PortMapping::comNumbers() {
    QFETCH(Ports, present);
    QFETCH(Environment, environment);
    QFETCH(QStringList, com1to4);
    QStringList got;
    // The four numbers are mapped independently from the same list and compared together, so a row
    // shows a shift of the later numbers as well as a wrong first one.
    for (int n = 1; n <= 4; ++n)
        got << mapped(MapComPort(n, present, lookup(environment)));
    QCOMPARE(got, com1to4);
}

// Windows numbers its ports itself, and keeps an adapter's number when it is plugged in again: COMn
// is the system's COMn, the listing is in the order of the numbers, and a COM number the system has
// not given is still the system's COMn, which may open.
void tst_PortMapping::systemNumbers_data() {
    QTest::addColumn<Ports>("present");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QStringList>("com1to4");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("all"); // -p all

    const SerialPortDescription ftdi = at(ftdiA, "COM3");
    const SerialPortDescription ch = at(ch340, "COM12");
    QTest::newRow("no ports") << Ports{} << Environment{} << QStringList{"absent COM1", "absent COM2", "absent COM3", "absent COM4"}
                              << QStringList{} << QStringList{};
    QTest::newRow("an adapter on COM3, a UART on COM1")
        << Ports{ftdi, builtIn("COM1")} << Environment{}
        << QStringList{"COM1", "absent COM2", "COM3", "absent COM4"} << QStringList{"COM1 COM1", "COM3 COM3"}
        << QStringList{"COM3"};
    QTest::newRow("COM12 after COM3, by number")
        << Ports{ch, ftdi} << Environment{} << QStringList{"absent COM1", "absent COM2", "COM3", "absent COM4"}
        << QStringList{"COM3 COM3", "COM12 COM12"} << QStringList{"COM3", "COM12"};
    QTest::newRow("a variable names COM2")
        << Ports{ftdi} << Environment{{"ORMIS24_COM2", "COM3"}}
        << QStringList{"absent COM1", "env COM3", "COM3", "absent COM4"} << QStringList{"COM2 COM3"}
        << QStringList{"COM3"};
}

void tst_PortMapping::systemNumbers() {
    QFETCH(Ports, present);
    QFETCH(Environment, environment);
    QFETCH(QStringList, com1to4);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, all);
    QStringList got;
    for (int n = 1; n <= 4; ++n)
        got << mapped(MapComPort(n, present, lookup(environment), {}, {}, ComNumbering::System));
    QCOMPARE(got, com1to4);
    QCOMPARE(listedText(ListComPorts(present, lookup(environment), {}, {}, ComNumbering::System)), listed);
    QCOMPARE(UsbPortPaths(present, ComNumbering::System), all);
    // Once COM3 has opened an adapter, COM3 stays with it, should the system give it another number.
    const SerialPortDescription ftdi = at(ftdiA, "COM3");
    ComPortPins pins;
    const ComPortMapping com3 = MapComPort(3, present, lookup(environment), {}, {}, ComNumbering::System);
    pins.Pin(com3);
    const Ports moved{at(ftdi, "COM5")};
    const ComPortMapping again = MapComPort(3, moved, lookup(environment), pins, {}, ComNumbering::System);
    if (com3.source == ComPortMapping::Source::Present)
        QCOMPARE(mapped(again), QStringLiteral("pinned COM5"));
}

// What the window shows of a port needs the port itself, not only its path.
void tst_PortMapping::mappingCarriesThePort() {
    // The UART is put first in the list on purpose: COM1 must carry the adapter that sorts first,
    // not the first element. The expected ports are wrapped in std::optional to give both sides of
    // QCOMPARE the same type.
    const SerialPortDescription uart = builtIn("/dev/ttyS0");
    const Ports present{uart, ftdiA};
    const ComPortMapping com1 = MapComPort(1, present, lookup({}));
    QCOMPARE(com1.comNumber, 1);
    QCOMPARE(com1.port, std::optional<SerialPortDescription>(ftdiA));
    QCOMPARE(MapComPort(2, present, lookup({})).port, std::optional<SerialPortDescription>(uart));
    // An absent COM number still has a path, the fallback, but no port. Code that reads the
    // description has to test the optional first and not judge by the path.
    QCOMPARE(MapComPort(3, present, lookup({})).port, std::nullopt);
    // A variable naming a port present carries what that port is; one naming something else, nothing.
    const Environment environment{{"ORMIS24_COM3", "/dev/ttyS0"}, {"ORMIS24_COM4", "/tmp/com4"}};
    QCOMPARE(MapComPort(3, present, lookup(environment)).port, std::optional<SerialPortDescription>(uart));
    QCOMPARE(MapComPort(4, present, lookup(environment)).port, std::nullopt);
}

void tst_PortMapping::listing_data() {
    QTest::addColumn<Ports>("present");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QStringList>("listed"); // "COMn path", "COM0 path" for a port no COM number opens

    QTest::newRow("no ports") << Ports{} << Environment{} << QStringList{};
    QTest::newRow("in COM order, placeholders left out")
        << Ports{builtIn("/dev/ttyS0"), builtIn("/dev/ttyS1", true), ch340, ftdiA} << Environment{}
        << QStringList{"COM1 /dev/ttyUSB0", "COM2 /dev/ttyUSB1", "COM3 /dev/ttyS0"};
    // The adapter keeps the first place, but COM1 now opens something else, so no number reaches
    // it and it is listed as COM0. It is not pushed on to COM2. The variable's target is missing
    // from the list because it is not among the ports present.
    QTest::newRow("a place mapped elsewhere")
        << Ports{ftdiA, builtIn("/dev/ttyS0")} << Environment{{"ORMIS24_COM1", "/tmp/ormis-com1"}}
        << QStringList{"COM0 /dev/ttyUSB0", "COM2 /dev/ttyS0"};
    // The listing runs in the order of places, not of the printed numbers: the adapter in first
    // place is shown as COM7 and still comes before COM2. Variables above COM4 therefore have to
    // be looked up too.
    QTest::newRow("a port named by a variable beyond the window's four")
        << Ports{ftdiA, builtIn("/dev/ttyS0")}
        << Environment{{"ORMIS24_COM1", "/tmp/ormis-com1"}, {"ORMIS24_COM7", "/dev/ttyUSB0"}}
        << QStringList{"COM7 /dev/ttyUSB0", "COM2 /dev/ttyS0"};
    // /dev/ttyS0 is reached twice, as COM2 by its place and as COM4 by the variable. It gets one
    // entry, with the smaller number.
    QTest::newRow("the lowest COM number that opens it")
        << Ports{ftdiA, builtIn("/dev/ttyS0")} << Environment{{"ORMIS24_COM4", "/dev/ttyS0"}}
        << QStringList{"COM1 /dev/ttyUSB0", "COM2 /dev/ttyS0"};
}

void tst_PortMapping::listing() {
    QFETCH(Ports, present);
    QFETCH(Environment, environment);
    QFETCH(QStringList, listed);
    QCOMPARE(listedText(ListComPorts(present, lookup(environment))), listed);
}

void tst_PortMapping::allProgrammers_data() {
    QTest::addColumn<Ports>("present");
    QTest::addColumn<QStringList>("taken"); // the stations of -p all, in order

    const SerialPortDescription acm = usbAdapter("/dev/ttyACM0", 0x2341, 0x0043, "95635333", "Arduino Uno");
    QTest::newRow("no ports") << Ports{} << QStringList{};
    QTest::newRow("built-in ports alone")
        << Ports{builtIn("/dev/ttyS0"), builtIn("/dev/ttyS1")} << QStringList{};
    // The result follows ascending vendor ids, 0x0403, 0x1a86, 0x2341, and not the order of the
    // input, where ch340 is the first adapter and ftdiA the last.
    QTest::newRow("USB and ACM in COM order, built-in and placeholders left out")
        << Ports{builtIn("/dev/ttyS0"), ch340, builtIn("/dev/ttyS1", true), acm, ftdiA}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
    // The order belongs to the adapters and not to their names, so after the swap /dev/ttyUSB1
    // comes first.
    QTest::newRow("the same adapters plugged in the other way round")
        << Ports{at(ftdiA, "/dev/ttyUSB1"), at(ch340, "/dev/ttyUSB0")}
        << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0"};
}

// -p all takes every USB adapter present, in the order of their COM numbers, and nothing else.
void tst_PortMapping::allProgrammers() {
    QFETCH(Ports, present);
    QFETCH(QStringList, taken);
    // UsbPortPaths() is given neither an environment nor pins, so a variable or a pin on a COM
    // number does not enter into which stations are taken.
    QCOMPARE(UsbPortPaths(present), taken);
}

void tst_PortMapping::toolTips_data() {
    QTest::addColumn<ComPortMapping>("mapping");
    QTest::addColumn<QString>("toolTip");
    // The mappings are built by hand, not by MapComPort(), so a failure here points at the text
    // and not at the mapping. The braces fill the fields by position: number, path, source, port.
    const auto mapping = [](int n, const char *path, ComPortMapping::Source source,
                            std::optional<SerialPortDescription> port = std::nullopt) {
        return ComPortMapping{n, QLatin1String(path), source, port};
    };
    using Source = ComPortMapping::Source;
    // With no description to show, the maker takes its place between the brackets. Its own
    // brackets are kept as they are, hence the doubled closing one in the expected text.
    SerialPortDescription arduino = usbAdapter("/dev/ttyACM0", 0x2341, 0x0043, "", "");
    arduino.manufacturer = QStringLiteral("Arduino (www.arduino.cc)");

    QTest::newRow("an adapter") << mapping(1, "/dev/ttyUSB0", Source::Present, ftdiA)
                                << "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI)";
    QTest::newRow("an adapter without a serial number")
        << mapping(2, "/dev/ttyUSB1", Source::Present, ch340) << "/dev/ttyUSB1 (USB Serial)";
    QTest::newRow("only its maker known")
        << mapping(1, "/dev/ttyACM0", Source::Present, arduino) << "/dev/ttyACM0 (Arduino (www.arduino.cc))";
    // A port with nothing known beyond its path gets the bare path, with no empty brackets after
    // it.
    QTest::newRow("a built-in port") << mapping(2, "/dev/ttyS0", Source::Present, builtIn("/dev/ttyS0"))
                                     << "/dev/ttyS0";
    QTest::newRow("a variable naming a port present")
        << mapping(3, "/dev/ttyUSB0", Source::Environment, ftdiA)
        << "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI), задан в ORMIS24_COM3";
    // The name of the variable is made from the COM number in the mapping. Without a port there is
    // nothing to describe, so the variable's value stands alone in front of it.
    QTest::newRow("a variable naming something else")
        << mapping(1, "/tmp/com1", Source::Environment) << "/tmp/com1, задан в ORMIS24_COM1";
    QTest::newRow("nothing present") << mapping(4, "/dev/ttyS3", Source::Absent)
                                     << "Порт не подключён (/dev/ttyS3)";
}

void tst_PortMapping::toolTips() {
    QFETCH(ComPortMapping, mapping);
    QFETCH(QString, toolTip);
    QCOMPARE(ComPortToolTip(mapping), toolTip);
}

void tst_PortMapping::pins_data() {
    QTest::addColumn<Ports>("before");     // the ports present when COM1 opened its device
    QTest::addColumn<bool>("chosenAgain"); // the user chose COM1 in the port selector after that
    QTest::addColumn<Ports>("after");      // the ports present at COM1's next open
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("com1"); // what COM1 opens then, as mapped() puts it
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QStringList>("listed"); // as the listing test has it
    QTest::addColumn<QString>("error");      // the box when the pinned device is gone

    // An adapter of the same model whose serial number sorts before the first one's: unpinned,
    // it would take COM1 from it.
    const SerialPortDescription second =
        usbAdapter("/dev/ttyUSB1", 0x0403, 0x6001, "A10K1234", "FT232R USB UART");
    const SerialPortDescription uart = builtIn("/dev/ttyS0");
    // Texts that several rows share. goneA ends before the part about the ports in the system,
    // which depends on the row: rows append either the list of ports present or the sentence
    // saying there are none.
    const QString pinnedA = "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI), закреплён; чтобы "
                            "сменить устройство, выберите порт заново";
    const QString goneA =
        "Не удалось открыть порт COM1 (/dev/ttyUSB0): закреплённое за COM1 устройство "
        "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI) не найдено. Подключите его "
        "снова или выберите порт заново.";

    // The listing shows the cost of a pin. The newcomer sorts into first place, but COM1 is held
    // by the other adapter, so no number opens it and it is COM0. The pinned adapter is reached by
    // COM1 through the pin and by COM2 through its place, and the lower number is shown.
    QTest::newRow("an adapter that sorts earlier plugged in: COM1 stays")
        << Ports{ftdiA} << false << Ports{second, ftdiA} << Environment{} << "pinned /dev/ttyUSB0" << pinnedA
        << QStringList{"COM0 /dev/ttyUSB1", "COM1 /dev/ttyUSB0"} << "";
    // The same ports as in the row above, but the pin is released before the second mapping. COM1
    // goes to the adapter that now sorts first, and the tooltip no longer speaks of a pinned
    // device.
    QTest::newRow("chosen again: COM1 is mapped afresh")
        << Ports{ftdiA} << true << Ports{second, ftdiA} << Environment{} << "/dev/ttyUSB1"
        << "/dev/ttyUSB1 (FT232R USB UART, серийный номер A10K1234)"
        << QStringList{"COM1 /dev/ttyUSB1", "COM2 /dev/ttyUSB0"} << "";
    QTest::newRow("plugged in again under another name: found by its serial number")
        << Ports{ftdiA} << false << Ports{at(second, "/dev/ttyUSB0"), at(ftdiA, "/dev/ttyUSB1")}
        << Environment{} << "pinned /dev/ttyUSB1"
        << "/dev/ttyUSB1 (FT232R USB UART, серийный номер A50285BI), закреплён; чтобы сменить устройство, "
           "выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB0", "COM1 /dev/ttyUSB1"} << "";
    // The path exists again but belongs to another adapter, so a matching name must not satisfy
    // the pin. The error has no hint about ORMIS24_COM1 here, where the one port present has the
    // pinned device's own path. The rows whose remaining port has another path do end with that
    // hint.
    QTest::newRow("gone, another adapter under its name")
        << Ports{ftdiA} << false << Ports{at(ch340, "/dev/ttyUSB0")} << Environment{} << "gone /dev/ttyUSB0"
        << "Закреплённое устройство /dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI) не найдено. "
           "Подключите его или выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB0"} << goneA + " Порты в системе: /dev/ttyUSB0 (USB Serial).";
    // Both adapters are of one model, and COM1 pinned the one at /dev/ttyUSB1 because its serial
    // number sorts first. Vendor and product ids alone must not let the remaining one step in:
    // COM1 is gone, and the port left is COM0.
    QTest::newRow("gone, the adapter it was chosen over still there")
        << Ports{second, ftdiA} << false << Ports{ftdiA} << Environment{} << "gone /dev/ttyUSB1"
        << "Закреплённое устройство /dev/ttyUSB1 (FT232R USB UART, серийный номер A10K1234) не найдено. "
           "Подключите его или выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB0"}
        << "Не удалось открыть порт COM1 (/dev/ttyUSB1): закреплённое за COM1 устройство /dev/ttyUSB1 "
           "(FT232R USB UART, серийный номер A10K1234) не найдено. Подключите его снова или выберите порт "
           "заново. Порты в системе: /dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI). Другое "
           "устройство для COM1 задаётся переменной окружения: ORMIS24_COM1=/dev/ttyUSB0.";
    QTest::newRow("gone, no port left")
        << Ports{ftdiA} << false << Ports{} << Environment{} << "gone /dev/ttyUSB0"
        << "Закреплённое устройство /dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI) не найдено. "
           "Подключите его или выберите порт заново"
        << QStringList{} << goneA + " Последовательных портов в системе нет.";
    // The pin is made before the variable is seen, so both apply at the second mapping and the
    // variable is followed. The other adapter is then listed by its place, as COM2, and not by the
    // pin.
    QTest::newRow("ORMIS24_COM1 wins over the pin")
        << Ports{ftdiA} << false << Ports{second, ftdiA} << Environment{{"ORMIS24_COM1", "/dev/ttyUSB1"}}
        << "env /dev/ttyUSB1"
        << "/dev/ttyUSB1 (FT232R USB UART, серийный номер A10K1234), задан в ORMIS24_COM1"
        << QStringList{"COM1 /dev/ttyUSB1", "COM2 /dev/ttyUSB0"} << "";
    // Without a serial number nothing tells two adapters of one model apart but the name they have
    // while they stay plugged in.
    QTest::newRow("no serial number: held by its name")
        << Ports{at(ch340, "/dev/ttyUSB0")} << false
        << Ports{at(ftdiA, "/dev/ttyUSB1"), at(ch340, "/dev/ttyUSB0")} << Environment{}
        << "pinned /dev/ttyUSB0"
        << "/dev/ttyUSB0 (USB Serial), закреплён; чтобы сменить устройство, выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB1", "COM1 /dev/ttyUSB0"} << "";
    // The adapter is most likely the same one, but without a serial number its new name cannot be
    // tied to the old. COM1 reports the device as gone and does not guess.
    QTest::newRow("no serial number, plugged in again under another name: gone")
        << Ports{at(ch340, "/dev/ttyUSB0")} << false << Ports{at(ch340, "/dev/ttyUSB1")} << Environment{}
        << "gone /dev/ttyUSB0"
        << "Закреплённое устройство /dev/ttyUSB0 (USB Serial) не найдено. Подключите его или выберите порт "
           "заново"
        << QStringList{"COM0 /dev/ttyUSB1"}
        << "Не удалось открыть порт COM1 (/dev/ttyUSB0): закреплённое за COM1 устройство /dev/ttyUSB0 (USB "
           "Serial) не найдено. Подключите его снова или выберите порт заново. Порты в системе: /dev/ttyUSB1 "
           "(USB Serial). Другое устройство для COM1 задаётся переменной окружения: "
           "ORMIS24_COM1=/dev/ttyUSB1.";
    // The adapter takes the first place from the UART, which would move COM1 to /dev/ttyUSB0 if
    // there were no pin. A built-in port is held by its name.
    QTest::newRow("a built-in port stays when an adapter comes")
        << Ports{uart} << false << Ports{ftdiA, uart} << Environment{} << "pinned /dev/ttyS0"
        << "/dev/ttyS0, закреплён; чтобы сменить устройство, выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB0", "COM1 /dev/ttyS0"} << "";
    // With no ports, COM1 is mapped to /dev/ttyS0 as absent. If that were pinned, COM1 would be
    // reported as gone once an adapter arrived; instead it opens the adapter, unpinned.
    QTest::newRow("the fallback pins nothing")
        << Ports{} << false << Ports{ftdiA} << Environment{} << "/dev/ttyUSB0"
        << "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI)" << QStringList{"COM1 /dev/ttyUSB0"}
        << "";
    // The serial number matches both ports, and the one at /dev/ttyUSB0 is listed first. Taking
    // the first match would switch COM1 to the wrong adapter, so the name settles it.
    QTest::newRow("two adapters with one serial number: the one under its name")
        << Ports{at(ftdiA, "/dev/ttyUSB1")} << false << Ports{ftdiA, at(ftdiA, "/dev/ttyUSB1")}
        << Environment{} << "pinned /dev/ttyUSB1"
        << "/dev/ttyUSB1 (FT232R USB UART, серийный номер A50285BI), закреплён; чтобы сменить устройство, "
           "выберите порт заново"
        << QStringList{"COM0 /dev/ttyUSB0", "COM1 /dev/ttyUSB1"} << "";
}

// COM1 opens a device, then the ports present change: what COM1 opens next, what its item in the
// port selector says, the listing, and the box when the device it holds is gone.
void tst_PortMapping::pins() {
    QFETCH(Ports, before);
    QFETCH(bool, chosenAgain);
    QFETCH(Ports, after);
    QFETCH(Environment, environment);
    QFETCH(QString, com1);
    QFETCH(QString, toolTip);
    QFETCH(QStringList, listed);
    QFETCH(QString, error);

    ComPortPins pins;
    // The first mapping uses an empty environment on purpose: the row's variables belong to the
    // next open, and one naming COM1's device here would change what is there to pin.
    pins.Pin(MapComPort(1, before, lookup({}), pins));
    if (chosenAgain)
        pins.Release(1);
    // The pins are handed to the mapping and, below, to the listing. Both must get the same ones,
    // or the listing would show numbers that do not match what the ports open.
    const ComPortMapping next = MapComPort(1, after, lookup(environment), pins);
    QCOMPARE(mapped(next), com1);
    QCOMPARE(ComPortToolTip(next), toolTip);
    QCOMPARE(listedText(ListComPorts(after, lookup(environment), pins)), listed);
    // The failure as the port layer reports it when COM1 may not be opened.
    if (next.source == ComPortMapping::Source::PinnedGone) {
        // The fields are filled by position. next.port still describes the pinned device although
        // it is no longer present, and the error text names the missing adapter from it.
        const PortFailure failure{PortFailureCause::PinnedDeviceGone,
                                  "COM1",
                                  next.devicePath,
                                  QString(),
                                  ListComPorts(after, lookup(environment), pins),
                                  next.port};
        QCOMPARE(PortFailureText(failure), error);
    } else {
        // In the other rows nothing is missing, so the error column must be empty. This catches a
        // row that expects an error which would otherwise go unchecked.
        QVERIFY(error.isEmpty());
    }
}

// A command line looks its port up once, at the start of its run: a COM number is pinned before its
// first open, and every open of a production run takes that device, or none.
void tst_PortMapping::pinnedBeforeTheFirstOpen() {
    const ScopedEnvironment unmapped("ORMIS24_COM1", "");
    const SerialPortDescription second =
        usbAdapter("/dev/ttyUSB1", 0x0403, 0x6001, "A10K1234", "FT232R USB UART");
    Ports present{ftdiA};
    SerialPortLayer port;
    port.SetPortLister([&present] { return present; });
    port.SetPortName("COM1");
    QCOMPARE(port.PinDevice(), QStringLiteral("/dev/ttyUSB0"));
    present = {second, ftdiA};
    QCOMPARE(port.PinDevice(), QStringLiteral("/dev/ttyUSB0"));
    // Gone, its name taken by another adapter: nothing is opened, and the failure says what is missing.
    present = {at(ch340, "/dev/ttyUSB0")};
    PortFailure failure;
    QVERIFY(!port.SetOpen(true, &failure));
    QVERIFY(!port.Open());
    QCOMPARE(failure.cause, PortFailureCause::PinnedDeviceGone);
    QCOMPARE(failure.portName, QStringLiteral("COM1"));
    QCOMPARE(failure.devicePath, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(failure.pinnedDevice, std::optional<SerialPortDescription>(ftdiA));
    QCOMPARE(listedText(failure.portsPresent), QStringList{"COM0 /dev/ttyUSB0"});
    // A device path pins nothing and is itself.
    port.SetPortName("/dev/ttyUSB7");
    QCOMPARE(port.PinDevice(), QStringLiteral("/dev/ttyUSB7"));
}

void tst_PortMapping::variableThroughALink_data() {
    QTest::addColumn<Ports>("present");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<Environment>("links"); // path: where it leads
    QTest::addColumn<QString>("toolTip");   // of COM1
    QTest::addColumn<QStringList>("listed");

    const QString byIdA = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QString byIdB = "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0";
    // The table stands in for the file system, so the rows do not depend on what /dev/serial/by-id
    // holds on the machine running them.
    const Environment links{{byIdA, "/dev/ttyUSB0"}, {byIdB, "/dev/ttyUSB1"}};
    QTest::newRow("a by-id link to the first adapter")
        << Ports{ftdiA, ch340} << Environment{{"ORMIS24_COM1", byIdA}} << links
        << "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI), задан в ORMIS24_COM1"
        << QStringList{"COM1 /dev/ttyUSB0", "COM2 /dev/ttyUSB1"};
    // ch340 sits in the second place but is also what COM1's variable leads to, so it is listed as
    // COM1. The first place loses its number to the variable, which leaves ftdiA as COM0.
    QTest::newRow("a by-id link to the second adapter")
        << Ports{ftdiA, ch340} << Environment{{"ORMIS24_COM1", byIdB}} << links
        << "/dev/ttyUSB1 (USB Serial), задан в ORMIS24_COM1"
        << QStringList{"COM0 /dev/ttyUSB0", "COM1 /dev/ttyUSB1"};
    // The link leads nowhere, so the tooltip can show just the variable's own text. The variable
    // still claims COM1, and the adapter that is present does not get the number back.
    QTest::newRow("a by-id link whose adapter is gone")
        << Ports{ftdiA} << Environment{{"ORMIS24_COM1", byIdB}} << Environment{{byIdA, "/dev/ttyUSB0"}}
        << byIdB + ", задан в ORMIS24_COM1" << QStringList{"COM0 /dev/ttyUSB0"};
    // The table is keyed by "com1" exactly as the variable has it, so the value must reach the
    // resolver unaltered for this row to find its port.
    QTest::newRow("a link of the user's own, relative")
        << Ports{ftdiA, ch340} << Environment{{"ORMIS24_COM1", "com1"}}
        << Environment{{"com1", "/dev/ttyUSB1"}} << "/dev/ttyUSB1 (USB Serial), задан в ORMIS24_COM1"
        << QStringList{"COM0 /dev/ttyUSB0", "COM1 /dev/ttyUSB1"};
}

// A variable may name its port through a link, as /dev/serial/by-id names an adapter for good: the
// port selector and the listing name the port present it leads to.
void tst_PortMapping::variableThroughALink() {
    QFETCH(Ports, present);
    QFETCH(Environment, environment);
    QFETCH(Environment, links);
    QFETCH(QString, toolTip);
    QFETCH(QStringList, listed);
    // The empty braces stand for no pins; they are there to reach the link resolver, the last
    // argument.
    const ComPortMapping com1 = MapComPort(1, present, lookup(environment), {}, linksOf(links));
    // The link itself is what is opened: it follows the adapter from name to name.
    QCOMPARE(com1.devicePath, environment.value("ORMIS24_COM1"));
    QCOMPARE(ComPortToolTip(com1), toolTip);
    QCOMPARE(listedText(ListComPorts(present, lookup(environment), {}, linksOf(links))), listed);
}

namespace {

// A made-up /sys: directories, attribute files and the symlinks sysfs has between them.
class FakeSysfs {
public:
    // To be checked before the first write: if the temporary directory could not be made, there is
    // no root to build the tree under.
    bool valid() const { return root_.isValid(); }
    QString path(const QString &relative) const { return root_.filePath(relative); }
    // Missing parent directories are made on the way, so callers can write attributes in any
    // order. A newline is added because sysfs ends its attributes with one, and the expected facts
    // have none, so the reader has to strip it. QVERIFY returns without a value on failure, which
    // is why these helpers are void.
    void write(const QString &relative, const QByteArray &content) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content + '\n');
    }
    // The target is created as a directory when it does not exist yet, so a link can be made
    // before its target is filled. QFile::link() takes the target first and the name of the link
    // second, and it fails if that name already exists.
    void link(const QString &relative, const QString &target) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QDir().mkpath(path(target));
        QVERIFY(QFile::link(path(target), path(relative)));
    }

private:
    // Removes the whole tree when the object goes out of scope, so one row leaves nothing behind
    // for the next.
    QTemporaryDir root_;
};

} // namespace

void tst_PortMapping::sysfs_data() {
    QTest::addColumn<QString>("tty");
    QTest::addColumn<TtySysfsFacts>("facts");
    // The default facts serve three rows: a plain UART, a tty without a device and a tty that does
    // not exist. The reader gives the same answer for all of them, so its caller cannot tell a
    // missing tty from a built-in one by these facts.
    TtySysfsFacts none;
    TtySysfsFacts placeholder;
    placeholder.placeholder = true;
    // Filled by position: the USB flag, the placeholder flag, product text, maker, serial number,
    // then the two ids. A field inserted in the middle of TtySysfsFacts would shift these values.
    TtySysfsFacts ftdi{true, false, "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001};
    TtySysfsFacts acm{true, false, "Arduino Uno", "Arduino (www.arduino.cc)", "85735313", 0x2341, 0x0043};
    QTest::newRow("built-in UART") << "class/tty/ttyS0" << none;
    QTest::newRow("legacy placeholder") << "class/tty/ttyS1" << placeholder;
    QTest::newRow("USB serial adapter") << "class/tty/ttyUSB0" << ftdi;
    QTest::newRow("ACM device") << "class/tty/ttyACM0" << acm;
    QTest::newRow("no device behind it") << "class/tty/tty5" << none;
    QTest::newRow("no such tty") << "class/tty/ttyS9" << none;
}

void tst_PortMapping::sysfs() {
    QFETCH(QString, tty);
    QFETCH(TtySysfsFacts, facts);
    // The full tree is built afresh for each row, and the row picks one tty from it. The other
    // devices are there as well, so a reader that strays to a neighbour's attributes would be
    // noticed.
    FakeSysfs sys;
    QVERIFY(sys.valid());
    // A UART at 0x3F8 and a placeholder, on serial core's port devices.
    sys.write("devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0/type", "4");
    sys.link("devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0/device", "devices/pnp0/00:00/00:00:0/00:00:0.0");
    sys.link("devices/pnp0/00:00/00:00:0/00:00:0.0/subsystem", "bus/serial-base");
    sys.link("class/tty/ttyS0", "devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0");
    // Both ttys hang on the serial-base bus with the same set of links. Their type attributes
    // differ, "4" for ttyS0 and "0" here, and the one with "0" is expected to be a placeholder.
    sys.write("devices/platform/serial8250/serial8250:0/serial8250:0.1/tty/ttyS1/type", "0");
    sys.link("devices/platform/serial8250/serial8250:0/serial8250:0.1/tty/ttyS1/device",
             "devices/platform/serial8250/serial8250:0/serial8250:0.1");
    sys.link("devices/platform/serial8250/serial8250:0/serial8250:0.1/subsystem", "bus/serial-base");
    sys.link("class/tty/ttyS1", "devices/platform/serial8250/serial8250:0/serial8250:0.1/tty/ttyS1");
    // An FTDI adapter: the tty on the usb-serial port, below the interface, below the USB device.
    const QString ftdi = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    // The ids are hexadecimal text without a prefix: "0403" has to be read as 0x0403, and reading
    // it as decimal would give 403.
    sys.write(ftdi + "/idVendor", "0403");
    sys.write(ftdi + "/idProduct", "6001");
    sys.write(ftdi + "/serial", "A50285BI");
    sys.write(ftdi + "/product", "FT232R USB UART");
    sys.write(ftdi + "/manufacturer", "FTDI");
    sys.link(ftdi + "/1-2:1.0/ttyUSB0/subsystem", "bus/usb-serial");
    // The device link leads to the usb-serial port, and the attributes lie two levels above it:
    // from 1-2:1.0/ttyUSB0 to 1-2:1.0 and on to 1-2.
    sys.link(ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0/device", ftdi + "/1-2:1.0/ttyUSB0");
    // The reader is given the path under class/tty, which is a link. The USB device's directory
    // lies above the link's target, not above class/tty, so the link has to be resolved before
    // going up.
    sys.link("class/tty/ttyUSB0", ftdi + "/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    // An ACM device: the tty right on the USB interface.
    const QString uno = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
    sys.write(uno + "/idVendor", "2341");
    sys.write(uno + "/idProduct", "0043");
    sys.write(uno + "/serial", "85735313");
    sys.write(uno + "/product", "Arduino Uno");
    sys.write(uno + "/manufacturer", "Arduino (www.arduino.cc)");
    // The bus is usb here and usb-serial for the adapter above. The device link ends at the
    // interface 1-3:1.0, so the attributes are one level up instead of two, and a fixed number of
    // steps would miss one of the two devices.
    sys.link(uno + "/1-3:1.0/subsystem", "bus/usb");
    sys.link(uno + "/1-3:1.0/tty/ttyACM0/device", uno + "/1-3:1.0");
    sys.link("class/tty/ttyACM0", uno + "/1-3:1.0/tty/ttyACM0");
    // A virtual console: no device.
    sys.write("devices/virtual/tty/tty5/dev", "4:5");
    // The tty exists and has an attribute, but no device link, so there is nothing to go up from
    // and the default facts are expected. ttyS9 is not created at all.
    sys.link("class/tty/tty5", "devices/virtual/tty/tty5");

    QCOMPARE(ReadTtySysfs(sys.path(tty)), facts);
}

// Runs the tests on a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a .cpp file, which is why the moc output has to be included at the end, after the
// class.
QTEST_GUILESS_MAIN(tst_PortMapping)
#include "tst_port_mapping.moc"
