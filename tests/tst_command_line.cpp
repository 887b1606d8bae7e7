/*
 * Starts the built ormis24 and ormis24-cli programs as child processes and compares their exit
 * code, standard output and standard error with tables of expected results. Most tests go through
 * run(), which prepares the environment, starts the program and hands the process to finishCli().
 * The test that opens a file starts its process itself, because it needs a working folder and the
 * offscreen platform. Each row starts a new process, so rows pass nothing on to each other through
 * the program. The expected texts are Russian unless a row changes the language.
 */
#include "tests/support/cli_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// ormis24's options, run as a user runs it: from a terminal with no graphical session, where
// --help and --version must work and everything else must say what is wrong; and the language
// both ormis24 and ormis24-cli speak, chosen before anything is said.
class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void help();
    void startsWithFile_data();
    void startsWithFile();
    void language_data();
    void language();

private:
    struct Run {
        // Stays -1 until run() fills it in; the rows expect 0, 1 or 2, so an unfilled result
        // matches none of them.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // The program with the test's environment (Russian, through ORMIS24_LANGUAGE) changed by
    // "NAME=value" entries and, for "-NAME", without NAME.
    static Run run(const QStringList &arguments, const QString &program = QStringLiteral(ORMIS24_APP),
                   const QStringList &changes = {});
};

// The changes are applied in list order, so a later entry wins over an earlier one. A row can
// first remove the variables that decide the language and then add the one it is about.
tst_CommandLine::Run tst_CommandLine::run(const QStringList &arguments, const QString &program,
                                          const QStringList &changes) {
    QProcess process;
    QProcessEnvironment environment = withoutDisplay();
    for (const QString &change : changes) {
        // "-LC_ALL" removes LC_ALL. In the other branch the name ends at the first '=' and the
        // value is all that follows it, so a value may hold '=' itself: "LANG=C" sets LANG to "C".
        if (change.startsWith(QLatin1Char('-')))
            environment.remove(change.mid(1));
        else
            environment.insert(change.section(QLatin1Char('='), 0, 0), change.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(environment);
    // A program that reads standard input gets end of file at once instead of waiting for the
    // terminal the test runs in.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const CliRun ran = finishCli(process, 30000);
    // Decoded as UTF-8 whatever LANG a row sets, so the Russian text expected under LANG=C must
    // still arrive as UTF-8.
    return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err)};
}

// Both streams are given whole. Exit code 0 goes with an answer on standard output, 2 with a
// command line that is refused, and 1 with a correct command line that finds no display.
void tst_CommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("ormis24 " ORMIS24_VERSION "\n");
    // Begins with the full stop that ends the message before it. Refused command lines carry this
    // hint; the message about the display does not, as the options are not at fault there.
    const QString seeHelp = QStringLiteral(". Справка: ormis24 --help\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-version") << QStringList{"-version"} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                    << "ormis24: неизвестный параметр «--verbose»" + seeHelp;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QString() << "ormis24: неизвестный параметр «-x»" + seeHelp;
    // The whole command line is checked before --version is answered, so standard output stays
    // empty. The message names the option without its value: "--port", not "--port=COM1".
    QTest::newRow("unknown option after a known one")
        << QStringList{"--version", "--port=COM1"} << 2 << QString()
        << "ormis24: неизвестный параметр «--port»" + seeHelp;
    QTest::newRow("value to --version") << QStringList{"--version=2"} << 2 << QString()
                                        << "ormis24: у параметра «--version» не бывает значения" + seeHelp;
    const QString noDisplay =
        QStringLiteral("ormis24: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).\n"
                       "Запустите программу в графическом сеансе или под Xvfb: xvfb-run ormis24\n");
    QTest::newRow("a file, no display") << QStringList{"chip.hex"} << 1 << QString() << noDisplay;
    // Mixes flags, values in the next word, values after '=' and both one and two dashes. If
    // "fusion" or "400x300" were taken for a file name, chip.hex would be one argument too many
    // and the exit code 2 instead of 1.
    QTest::newRow("Qt's options and a file, no display")
        << QStringList{"-style", "fusion", "-reverse", "--geometry", "400x300", "-stylesheet=x.qss", "chip.hex"} << 1
        << QString() << noDisplay;
    QTest::newRow("two files") << QStringList{"a.hex", "b.hex"} << 2 << QString()
                               << "ormis24: лишний аргумент «b.hex»" + seeHelp;
    // The option is the last word, so there is no next word to take as its value.
    QTest::newRow("a Qt option without its value") << QStringList{"chip.hex", "-style"} << 2 << QString()
                                                   << "ormis24: у параметра «-style» нет значения" + seeHelp;
    QTest::newRow("-platform=offscreen, which Qt would not read")
        << QStringList{"-platform=offscreen", "chip.hex"} << 2 << QString()
        << "ormis24: значение параметра «-platform» пишется через пробел: -platform offscreen" + seeHelp;
    QTest::newRow("a value to a Qt flag") << QStringList{"-reverse=yes"} << 2 << QString()
                                          << "ormis24: у параметра «-reverse» не бывает значения" + seeHelp;
    QTest::newRow("no options, no display")
        << QStringList{} << 1 << QString()
        << QStringLiteral("ormis24: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).\n"
                          "Запустите программу в графическом сеансе или под Xvfb: xvfb-run ormis24\n");
}

void tst_CommandLine::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run result = run(arguments);
    // Standard error goes first: a failed QCOMPARE leaves the function, and the message text tells
    // more about a failure than the exit code does.
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
}

// What a user needs before the window can work: a display, the ports and the dialout group. The
// usage line is also what help2man builds the manual page's synopsis from.
void tst_CommandLine::help() {
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run result = run({option});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
        // Split so that the usage line can be compared exactly, while the rest of the help is only
        // searched for fragments and may be reworded around them.
        const QStringList lines = result.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.constFirst(),
                 QStringLiteral("Usage: ormis24 [--help | --version] [--language ru|en] [QT-OPTIONS] [FILE]"));
        for (const char *needed :
             {"  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4", "(DISPLAY или", "группу dialout",
              "  --language ru|en    язык программы", "  ORMIS24_LANGUAGE", "FILE, если задан",
              "  QT-OPTIONS          параметры"}) {
            // The search needs the fragment decoded from UTF-8; the undecoded pointer is passed on
            // as the failure message and names what is missing.
            QVERIFY2(result.out.contains(QString::fromUtf8(needed)), needed);
        }
    }
}

// The rows hold "%1" because the data function runs before the test function has made its
// temporary folder.
void tst_CommandLine::startsWithFile_data() {
    QTest::addColumn<QStringList>("arguments"); // "%1": the test's folder
    QTest::addColumn<QString>("err");           // what standard error starts with
    QTest::newRow("Intel HEX, Qt's options around it")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "%1/fw.hex", "-geometry", "395x250+0+0"} << "";
    QTest::newRow("--platform offscreen after the file")
        << QStringList{"%1/fw.hex", "--platform", "offscreen", "-reverse", "-style=fusion"} << "";
    // Found only because the child's working folder is set to the test's folder; the test's own
    // current folder has no part in it.
    QTest::newRow("a name relative to the current folder") << QStringList{"-platform", "offscreen", "fw.hex"} << "";
    QTest::newRow("no such file") << QStringList{"-platform", "offscreen", "%1/missing.hex"}
                                  << "ormis24: Не могу открыть файл %1/missing.hex: нет такого файла.\n";
    QTest::newRow("a folder") << QStringList{"-platform", "offscreen", "%1"}
                              << "ormis24: Не могу открыть файл %1: это папка.\n";
}

// Started with a file, with Qt's own options mixed in, the window comes up (and says so, quitting at
// once, as it does for the benchmark); a file it cannot open is told on standard error, and nothing
// new is left in the folder. What the window shows then, tst_window_operations holds it to.
void tst_CommandLine::startsWithFile() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The file lives in a block of its own, so that it is closed and flushed before the child
        // process opens it.
        QFile file(dir.filePath("fw.hex"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One Intel HEX record with the bytes 01 02 03 at address 0, then the end record. The
        // checksum makes the record's bytes add up to zero: 03+01+02+03 is 09, and its two's
        // complement is F7.
        file.write(":03000000010203F7\r\n:00000001FF\r\n");
    }
    for (QString &argument : arguments)
        argument = argument.arg(dir.path());
    QProcess process;
    // The inherited environment is used here, not the one run() builds, so the Russian messages
    // expected below depend on the language the test itself is started with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these three gone, only the -platform argument can give the program a platform that
    // works without a display, which shows that Qt received the option.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    environment.insert("ORMIS24_STARTUP_PROBE", "1");
    // Or Qt says on standard error that it made one up.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(ORMIS24_APP), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Checked before the exit code, which QProcess defines only for a process that ended normally.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Zero for a missing file and a folder too: the failure is told, but the window still comes
    // up.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("shown\n"));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // An empty expectation needs a branch of its own, since every string starts with an empty one
    // and startsWith() would accept any message.
    if (err.isEmpty())
        QCOMPARE(errors, QString());
    else // Qt's offscreen platform has its say about the box's window after ours.
        QVERIFY2(errors.startsWith(err.arg(dir.path())), qPrintable(errors));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"fw.hex"});
}

// The environment column takes the entries run() understands, applied on top of its default
// environment; an empty list keeps that environment's Russian.
void tst_CommandLine::language_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // what standard output starts with
    QTest::addColumn<QString>("err");

    const QString app = QStringLiteral(ORMIS24_APP);
    const QString cli = QStringLiteral(ORMIS24_CLI);
    const QString usage = QStringLiteral("Usage: ormis24 [--help | --version] [--language ru|en] [QT-OPTIONS] [FILE]\n");
    // The usage line is the same in both languages, so the expected start runs on into the next
    // line, where they differ.
    const QString russian = usage + "Ормис-24: управляющая программа";
    const QString english = usage + "Ormis-24: control program";
    // Clears what would be asked before LANG, so that the row's own LANG decides. Without it the
    // ORMIS24_LANGUAGE of the test's environment would win in each of these rows.
    const QStringList noLanguage{"-ORMIS24_LANGUAGE", "-LANGUAGE", "-LC_ALL", "-LC_MESSAGES"};
    QTest::newRow("ormis24 --language en --help")
        << app << QStringList{"--language", "en", "--help"} << QStringList{} << 0 << english << "";
    // The language option comes after --help and still decides the language of the help, so the
    // help cannot be printed as soon as --help is met.
    QTest::newRow("ormis24 --help --language=en")
        << app << QStringList{"--help", "--language=en"} << QStringList{} << 0 << english << "";
    QTest::newRow("ormis24 --language ru --help") << app << QStringList{"--language", "ru", "--help"}
                                                  << QStringList{"ORMIS24_LANGUAGE=en"} << 0 << russian << "";
    QTest::newRow("ormis24, ORMIS24_LANGUAGE=en")
        << app << QStringList{"-h"} << QStringList{"ORMIS24_LANGUAGE=en"} << 0 << english << "";
    QTest::newRow("ormis24, LANG=en_US.UTF-8")
        << app << QStringList{"--help"} << noLanguage + QStringList{"LANG=en_US.UTF-8"} << 0 << english << "";
    QTest::newRow("ormis24, LANG=ru_RU.UTF-8")
        << app << QStringList{"--help"} << noLanguage + QStringList{"LANG=ru_RU.UTF-8"} << 0 << russian << "";
    // The C locale names no language, and the answer is Russian.
    QTest::newRow("ormis24, LANG=C") << app << QStringList{"--help"} << noLanguage + QStringList{"LANG=C"}
                                     << 0 << russian << "";
    QTest::newRow("ormis24 --language en --version")
        << app << QStringList{"--language", "en", "--version"} << QStringList{} << 0
        << QStringLiteral("ormis24 " ORMIS24_VERSION "\n") << "";
    QTest::newRow("ormis24 --language en, unknown option")
        << app << QStringList{"--language=en", "--verbose"} << QStringList{} << 2 << ""
        << "ormis24: unknown option “--verbose”. Help: ormis24 --help\n";
    QTest::newRow("ormis24 --language en, no display")
        << app << QStringList{"--language=en"} << QStringList{} << 1 << ""
        << "ormis24: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
           "Run the program in a graphical session or under Xvfb: xvfb-run ormis24\n";
    // The refused "de" cannot choose the language of its own message; the environment does, here
    // Russian and in the next row English.
    QTest::newRow("ormis24 --language de")
        << app << QStringList{"--language", "de", "--help"} << QStringList{} << 2 << ""
        << "ormis24: неизвестный язык «de»: ru или en. Справка: ormis24 --help\n";
    QTest::newRow("ormis24 --language de, ORMIS24_LANGUAGE=en")
        << app << QStringList{"--language=de"} << QStringList{"ORMIS24_LANGUAGE=en"} << 2 << ""
        << "ormis24: unknown language “de”: ru or en. Help: ormis24 --help\n";
    // A wrong value in the variable is refused like a wrong option, even for --version, whose
    // answer is the same in both languages.
    QTest::newRow("ormis24, ORMIS24_LANGUAGE=fr")
        << app << QStringList{"--version"} << QStringList{"ORMIS24_LANGUAGE=fr"} << 2 << ""
        << "ormis24: неизвестный язык «fr»: ru или en. Справка: ormis24 --help\n";
    QTest::newRow("ormis24 --language, no value")
        << app << QStringList{"--language"} << QStringList{} << 2 << ""
        << "ormis24: у параметра «--language» нет значения. Справка: ormis24 --help\n";
    QTest::newRow("ormis24-cli --language de")
        << cli << QStringList{"--language", "de"} << QStringList{} << 2 << ""
        << "ormis24-cli: неизвестный язык «de»: ru или en\n";
    // The option stands after the command here and is still checked, with no command output before
    // the error.
    QTest::newRow("ormis24-cli --language=de info")
        << cli << QStringList{"info", "--language=de"} << noLanguage + QStringList{"LANG=C.UTF-8"} << 2 << ""
        << "ormis24-cli: неизвестный язык «de»: ru или en\n";
    QTest::newRow("ormis24-cli --language en --version")
        << cli << QStringList{"--language", "en", "--version"} << QStringList{} << 0
        << QStringLiteral("ormis24-cli " ORMIS24_VERSION "\n") << "";
    QTest::newRow("ormis24-cli, ORMIS24_LANGUAGE=en, bad option")
        << cli << QStringList{"--language=xx"} << QStringList{"ORMIS24_LANGUAGE=en"} << 2 << ""
        << "ormis24-cli: unknown language “xx”: ru or en\n";
}

// The language chosen by the option, else ORMIS24_LANGUAGE, else the locale; a language we do not
// have is a usage error, told in the language the rest would choose.
void tst_CommandLine::language() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run result = run(arguments, program, environment);
    QCOMPARE(result.err, err);
    QVERIFY2(result.out.left(out.size()) == out, qPrintable(result.out));
    // An empty expected start matches any output, so the line above cannot tell "nothing" from
    // "something". Here a row with an empty column, such as --language=de, requires that nothing
    // was printed.
    QCOMPARE(result.out.isEmpty(), out.isEmpty());
    QCOMPARE(result.exitCode, exitCode);
}

// No GUI application object is made: windows exist only in the child processes, so the test itself
// runs without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
