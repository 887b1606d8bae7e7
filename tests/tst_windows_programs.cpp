#include "simulator/simulator_process.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// ormis24-cli.exe and ormis24.exe of the Windows build, run under wine from here: the simulator on
// a pseudo-terminal is COM1 through wine's port mapping, the programs go through the Win32 port
// layer, and each case checks the exit status, what was said (in UTF-8, through a pipe), the chip
// and the files, as tst_cli does for the Linux build. A Windows program started from wine gets no
// pipe to a Linux program, so the Linux side drives everything.
//
// ORMIS24_WINDOWS_PROGRAMS names the folder of the programs as a user installs them (the unpacked
// zip); without it the test is skipped. WINEPREFIX names wine's folder, made beforehand
// (tools/windows-tests.sh). Every wine process runs without CAP_SYS_ADMIN, so that a port held in
// exclusive mode by another program refuses wine's open as it refuses an ordinary user's.
class tst_WindowsPrograms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void sameBytesAsTheLinuxProgram();
    void interruptedRead();
    void portHeldByAnotherProgram();
    void windowWritesComparesReads();
    void windowStartsAndPaints_data();
    void windowStartsAndPaints();
};

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return bytes;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray Deselect = QByteArray::fromHex("3C1000000DB1");
const QByteArray Missing("(missing)");
const QByteArray Unchanged("(unchanged)");

} // namespace

class Wine {
public:
    QString programs;
    QString link; // what COM1 leads to: the simulator's --link
    QTemporaryDir folder;

    // wine64 under setpriv, with the given Windows program and arguments.
    void start(QProcess &process, const QString &program, const QStringList &arguments, const QString &workingDirectory) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // The simulator names its pseudo-terminal in ORMIS24_COM1 for programs of this machine; the
        // Windows program is to find it through wine's COM1. DISPLAY stays: the first wine program
        // sets up wine's desktop for all that follow, the window's too.
        for (const QString &name : environment.keys())
            if (name.startsWith(QLatin1String("ORMIS24_COM")))
                environment.remove(name);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingDirectory);
        process.setProgram(QStringLiteral("setpriv"));
        process.setArguments(QStringList{"--bounding-set", "-sys_admin", "--inh-caps", "-sys_admin", wine(),
                                         QDir(programs).filePath(program)} +
                             arguments);
        process.start();
    }
    Run run(const QString &program, const QStringList &arguments, const QString &workingDirectory) const {
        QProcess process;
        start(process, program, arguments, workingDirectory);
        Run run;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }
    static QString wine() { return qEnvironmentVariable("ORMIS24_WINE", QStringLiteral("/usr/lib/wine/wine64")); }
    static QString wineserver() {
        return qEnvironmentVariable("ORMIS24_WINESERVER", QStringLiteral("/usr/lib/wine/wineserver64"));
    }
};

static Wine *wine = nullptr;

void tst_WindowsPrograms::initTestCase() {
    const QString programs = qEnvironmentVariable("ORMIS24_WINDOWS_PROGRAMS");
    if (programs.isEmpty())
        QSKIP("no Windows build: ORMIS24_WINDOWS_PROGRAMS names none (tools/windows-tests.sh)");
    QVERIFY2(QFileInfo::exists(QDir(programs).filePath("ormis24-cli.exe")), qPrintable(programs));
    QVERIFY2(!qEnvironmentVariable("WINEPREFIX").isEmpty(), "WINEPREFIX is not set");
    wine = new Wine;
    wine->programs = programs;
    wine->link = wine->folder.filePath("com1");
    // COM1 leads to a link the simulator of each case makes anew. Wine reads the mapping when its
    // server starts: the server is started afresh, and kept running for every case.
    QCOMPARE(QProcess::execute(Wine::wine(), {"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1", "/t",
                                              "REG_SZ", "/d", wine->link, "/f"}),
             0);
    QProcess::execute(Wine::wineserver(), {"-k"});
    QProcess::execute(Wine::wineserver(), {"-w"});
    QProcess server;
    server.setProgram(QStringLiteral("setpriv"));
    server.setArguments({"--bounding-set", "-sys_admin", "--inh-caps", "-sys_admin", Wine::wineserver(), "-p"});
    // The server outlives the test and, when told to end, writes a dump of its objects: not into
    // the run's output.
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    QVERIFY(server.startDetached());
}

void tst_WindowsPrograms::cleanupTestCase() {
    if (!wine)
        return;
    QProcess::execute(Wine::wineserver(), {"-k"});
    delete wine;
    wine = nullptr;
}

void tst_WindowsPrograms::commands_data() {
    QTest::addColumn<QStringList>("device"); // ormis24-sim options
    QTest::addColumn<QByteArray>("chip");    // at power-on
    QTest::addColumn<QByteArray>("file");    // data.bin before the run; empty: not there
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output and error
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QByteArray>("chipAfter"); // the simulator's dump

    const QByteArray chip24 = pattern(8192, 1);
    const QByteArray file24 = pattern(8192, 2);
    const QByteArray chip93 = pattern(2048, 3);
    const QByteArray file93 = pattern(2048, 4);
    const QStringList on24{"--chip", "24:64"};
    const QStringList on93{"--chip", "93C:86"};
    const QStringList c24{"-p", "COM1", "-c", "24:64"};
    const QStringList c93{"-p", "COM1", "-c", "93C:86"};
    QTest::newRow("info") << QStringList{"--serial", "0A1B2C3D"} << QByteArray() << QByteArray()
                          << QStringList{"-p", "COM1", "info"} << 0 << "Серийный номер: 0a 1b 2c 3d" << Missing << Unchanged;
    QTest::newRow("24: read") << on24 << chip24 << QByteArray() << c24 + QStringList{"read", "data.bin"} << 0 << ""
                              << chip24 << chip24;
    QTest::newRow("24: write, read back") << on24 << chip24 << file24 << c24 + QStringList{"write", "data.bin"} << 0
                                          << "" << file24 << file24;
    QTest::newRow("24: compare, the same") << on24 << chip24 << chip24 << c24 + QStringList{"compare", "data.bin"}
                                           << 0 << "" << chip24 << chip24;
    QTest::newRow("24: compare, a difference")
        << on24 << chip24 << file24 << c24 + QStringList{"compare", "data.bin"} << 1 << "0x0000" << file24 << chip24;
    QByteArray numbered24 = file24;
    numbered24[0x10] = char(0x12);
    numbered24[0x11] = char(0x34);
    // The numbers file goes through the Win32 file calls: the number is claimed, written, verified
    // and marked used.
    QTest::newRow("24: write with a serial number")
        << on24 << chip24 << file24
        << c24 + QStringList{"write", "data.bin", "--serial", "0x10:be:2", "--serial-start", "0x1234", "--serial-file",
                             "numbers.txt"}
        << 0 << "" << file24 << numbered24;
    QTest::newRow("93C: read") << on93 << chip93 << QByteArray() << c93 + QStringList{"read", "data.bin"} << 0 << ""
                               << chip93 << chip93;
    QTest::newRow("93C: write, read back") << on93 << chip93 << file93 << c93 + QStringList{"write", "data.bin"}
                                           << 0 << "" << file93 << file93;
    QTest::newRow("93C: compare") << on93 << chip93 << chip93 << c93 + QStringList{"compare", "data.bin"} << 0
                                  << "" << chip93 << chip93;
    // The programmer is sent whole words only: the words at both ends are read first and written
    // back with the chip's own bytes beside the range.
    QByteArray range93 = chip93;
    range93.replace(0x101, 10, file93.mid(0x101, 10));
    QTest::newRow("93C: write of a range, odd ends")
        << on93 << chip93 << file93 << c93 + QStringList{"write", "--range", "0x101:0x10A", "data.bin"} << 0
        << "" << file93 << range93;
    QTest::newRow("24: write of S-records")
        << on24 << chip24 << QByteArray("S106001041424323\r\nS9030000FC\r\n")
        << c24 + QStringList{"write", "-f", "srec", "data.bin"} << 0 << "" << Unchanged
        << QByteArray(16, '\xFF') + "ABC" + chip24.mid(19);
    QTest::newRow("5: the programmer pulled in a read")
        << QStringList{"--chip", "24:64", "--hangup-after", "6"} << chip24 << QByteArray()
        << c24 + QStringList{"read", "data.bin"} << 5 << "Нет связи с программатором" << Missing << Unchanged;
    QTest::newRow("5: silent") << QStringList{"--chip", "24:64", "--silent"} << chip24 << file24
                               << c24 + QStringList{"write", "data.bin"} << 5
                               << "Нет связи с программатором. Проверьте интерфейсный кабель и питание." << file24
                               << Unchanged;
    QTest::newRow("6: empty socket") << QStringList{"--empty"} << QByteArray() << QByteArray()
                                     << c24 + QStringList{"read", "data.bin"} << 6
                                     << "Панель пуста, либо тип микросхемы не соответствует выбранному." << Missing
                                     << Unchanged;
    QTest::newRow("4: no such port") << on24 << chip24 << file24 << QStringList{"-p", "COM9", "read", "data.bin"}
                                     << 4 << "Не удалось открыть порт COM9" << file24 << Unchanged;
    QTest::newRow("3: a file that is not there")
        << on24 << chip24 << QByteArray() << c24 + QStringList{"write", "data.bin"} << 3
        << "data.bin: Не могу открыть файл! (нет такого файла)" << Missing << Unchanged;
    // The help names ports as Windows does: COMn the system's, no Linux device names.
    QTest::newRow("help") << on24 << chip24 << QByteArray() << QStringList{"--help"} << 0
                          << "например ORMIS24_COM1=COM7;" << Missing << Unchanged;
    QTest::newRow("English") << on24 << chip24 << QByteArray() << c24 + QStringList{"--language", "en", "erase", "x"}
                             << 2 << "ormis24-cli: " << Missing << Unchanged;
}

void tst_WindowsPrograms::commands() {
    QFETCH(QStringList, device);
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QByteArray, chipAfter);

    SimulatorProcess simulator(device + QStringList{"--link", wine->link});
    if (!chip.isEmpty())
        simulator.setMemory(chip);
    QVERIFY2(simulator.start(), qPrintable(simulator.errorString()));
    QTemporaryDir dir;
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath("data.bin"), file));
    const Run run = wine->run(QStringLiteral("ormis24-cli.exe"), arguments, dir.path());
    const QString text = QString::fromUtf8(run.out + run.err);
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + ": " + text));
    QVERIFY2(text.contains(said), qPrintable(text));
    // Lines end as on Linux, in a pipe as in a file.
    QVERIFY2(!(run.out + run.err).contains('\r'), qPrintable(text));
    QCOMPARE(readFile(dir.filePath("data.bin")), fileAfter == Unchanged ? file : fileAfter);
    // Nothing left beside it: no temporary file of a read.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList expected = fileAfter == Missing ? QStringList() : QStringList{"data.bin"};
    if (arguments.contains(QLatin1String("--serial-file"))) {
        expected << QStringLiteral("numbers.txt");
        // The number claimed, then used, each line on the disk in turn.
        const QByteArray numbers = readFile(dir.filePath("numbers.txt"));
        QList<QByteArray> states;
        for (const QByteArray &line : numbers.split('\n'))
            if (line.startsWith("4660\t"))
                states << line.split('\t').value(1);
        QVERIFY2(numbers.endsWith('\n') && states == (QList<QByteArray>{"pending", "used"}), numbers.constData());
    }
    QCOMPARE(left, expected);
    simulator.stop();
    if (chipAfter != Unchanged)
        QCOMPARE(simulator.chipDump(), chipAfter);
}

// What the Linux program reads from a chip, the Windows program reads too, and both say the same;
// read to standard output, the chip's bytes come as they are (no LF made CRLF).
void tst_WindowsPrograms::sameBytesAsTheLinuxProgram() {
    const QString linuxCli = qEnvironmentVariable("ORMIS24_LINUX_CLI");
    if (linuxCli.isEmpty())
        QSKIP("ORMIS24_LINUX_CLI names no Linux ormis24-cli");
    const QByteArray chip = pattern(8192, 7) + QByteArray(8192, '\n');
    QTemporaryDir dirs[2];
    Run runs[2];
    for (int i = 0; i < 2; ++i) {
        SimulatorProcess simulator({"--chip", "24:128", "--link", wine->link});
        simulator.setMemory(chip);
        QVERIFY(simulator.start());
        const QStringList arguments{"-p", i ? "COM1" : wine->link, "-c", "24:128", "--json", "read", "dump.bin"};
        if (i == 0) {
            QProcess process;
            process.setWorkingDirectory(dirs[0].path());
            process.start(linuxCli, arguments);
            QVERIFY(process.waitForFinished(60000));
            runs[0] = {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
        } else {
            runs[1] = wine->run(QStringLiteral("ormis24-cli.exe"), arguments, dirs[1].path());
        }
    }
    QCOMPARE(runs[1].exitCode, 0);
    QCOMPARE(runs[0].exitCode, 0);
    QCOMPARE(readFile(dirs[1].filePath("dump.bin")), chip);
    QCOMPARE(readFile(dirs[0].filePath("dump.bin")), chip);
    // The same JSON but for the port's name and the time taken.
    const auto json = [](const QByteArray &out) {
        return QString::fromUtf8(out)
            .replace(QRegularExpression(QStringLiteral("\"seconds\":[0-9.e-]+")), QString())
            .replace(QRegularExpression(QStringLiteral("\"(port|device)\":\"[^\"]*\"")), QString());
    };
    QVERIFY(runs[0].out.contains("\"sha256\""));
    QCOMPARE(json(runs[1].out), json(runs[0].out));

    SimulatorProcess simulator({"--chip", "24:128", "--link", wine->link});
    simulator.setMemory(chip);
    QVERIFY(simulator.start());
    const Run toOutput =
        wine->run(QStringLiteral("ormis24-cli.exe"), {"-p", "COM1", "-c", "24:128", "read", "-"}, dirs[1].path());
    QCOMPARE(toOutput.exitCode, 0);
    QCOMPARE(toOutput.out, chip);
}

// Ctrl-C in the middle of a read: the orderly stop, the deselect last on the line, the old file as
// it was, exit 130. Wine gives the program's console control handler a SIGINT as Ctrl-C.
void tst_WindowsPrograms::interruptedRead() {
    SimulatorProcess simulator({"--chip", "24:512", "--baud", "115200", "--link", wine->link});
    QVERIFY(simulator.start());
    QTemporaryDir dir;
    const QByteArray old = pattern(100, 9);
    QVERIFY(writeFile(dir.filePath("data.bin"), old));
    QProcess cli;
    wine->start(cli, QStringLiteral("ormis24-cli.exe"), {"-p", "COM1", "-c", "24:512", "read", "data.bin"}, dir.path());
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(simulator.requests().size() > 20, 30000);
    // setpriv has become wine: the process is the Windows program's.
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    const QString said = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == 130, qPrintable(QString::number(cli.exitCode()) + ": " + said));
    QVERIFY2(said.contains("прервано"), qPrintable(said));
    QCOMPARE(readFile(dir.filePath("data.bin")), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    QTRY_COMPARE(simulator.lastRequest(), Deselect);
    QVERIFY(simulator.requests().size() < 2050);
}

// Another program holds the port in exclusive mode: the open is refused, and the message names the
// port and says it is busy. (Two Windows programs on one port cannot be shown here: wine lets a
// second open through where Windows refuses it.)
void tst_WindowsPrograms::portHeldByAnotherProgram() {
    SimulatorProcess simulator({"--chip", "24:64", "--link", wine->link});
    QVERIFY(simulator.start());
    const int held = ::open(QFile::encodeName(simulator.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::ioctl(held, TIOCEXCL), 0);
    QTemporaryDir dir;
    const Run run = wine->run(QStringLiteral("ormis24-cli.exe"), {"-p", "COM1", "info"}, dir.path());
    ::close(held);
    const QString said = QString::fromUtf8(run.err);
    QVERIFY2(run.exitCode == 4, qPrintable(QString::number(run.exitCode) + ": " + said));
    QVERIFY2(said.contains("Не удалось открыть порт COM1") && said.contains("занят"), qPrintable(said));
    QVERIFY(simulator.requests().isEmpty());
}

// The window, on Qt's Windows platform as a user sees it (wine draws it on the X server of
// DISPLAY, Xvfb), told by its start-up probe to quit once painted: it starts, finds its plugins and
// translations, and paints, in Russian and in English.
// The window of the Windows build, driven through its buttons by window_on_com1.exe of the same
// build (ORMIS24_WINDOWS_BUILD): Write, Compare and Read on COM1 say "OK!", the chip holds the
// file and the Read gives it back.
void tst_WindowsPrograms::windowWritesComparesReads() {
    const QString build = qEnvironmentVariable("ORMIS24_WINDOWS_BUILD");
    if (build.isEmpty())
        QSKIP("ORMIS24_WINDOWS_BUILD names no Windows build (tools/windows-tests.sh)");
    const QByteArray chip = pattern(256, 5);
    const QByteArray file = pattern(256, 6);
    SimulatorProcess simulator({"--chip", "24:02", "--link", wine->link});
    simulator.setMemory(chip);
    QVERIFY2(simulator.start(), qPrintable(simulator.errorString()));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data.bin"), file));
    QVERIFY(writeFile(dir.filePath("read.bin"), "old content"));
    QProcess window;
    wine->start(window, QDir(build).filePath("window_on_com1.exe"), {"-o", "result.txt,txt"}, dir.path());
    QVERIFY(window.waitForFinished(120000));
    QVERIFY2(window.exitCode() == 0, readFile(dir.filePath("result.txt")).constData());
    QCOMPARE(readFile(dir.filePath("read.bin")), file);
    simulator.stop();
    QCOMPARE(simulator.chipDump(), file);
}

void tst_WindowsPrograms::windowStartsAndPaints_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("Russian") << QStringList{};
    QTest::newRow("English") << QStringList{"--language", "en"};
}

void tst_WindowsPrograms::windowStartsAndPaints() {
    QFETCH(QStringList, arguments);
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        QSKIP("no X server for wine to draw the window on (DISPLAY)");
    QTemporaryDir dir;
    // Wine hands no QT_* variable over from Linux: the platform goes through its registry.
    QCOMPARE(QProcess::execute(Wine::wine(), {"reg", "add", "HKCU\\Environment", "/v", "QT_QPA_PLATFORM", "/t",
                                              "REG_SZ", "/d", "windows", "/f"}),
             0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This test's own offscreen platform would reach the program too.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
    QProcess window;
    environment.insert(QStringLiteral("ORMIS24_STARTUP_PROBE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(dir.path());
    window.start(Wine::wine(), QStringList{QDir(wine->programs).filePath("ormis24.exe")} + arguments);
    QVERIFY(window.waitForFinished(60000));
    QCOMPARE(window.exitCode(), 0);
    QCOMPARE(window.readAllStandardOutput().trimmed(), QByteArray("shown"));
}

QTEST_GUILESS_MAIN(tst_WindowsPrograms)
#include "tst_windows_programs.moc"
