/*
 * Starts the real ormis24 and ormis24-cli programs as child processes and compares exit code,
 * standard output and standard error with a table. The tests go through one helper, which builds
 * the child's environment, waits for its end and returns a Run. A row is therefore a set of
 * arguments, plus environment changes in the language test, and the three results expected from
 * it. Exit code 0 stands for an answer, 2 for a usage error and 1 for the lack of a display.
 */
#include <QProcess>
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
    void language_data();
    void language();

private:
    // The outcome of one child process. The defaults remain when the program could not be started,
    // crashed or ran too long.
    struct Run {
        // No row expects -1, so a process without a proper end fails the comparison instead of
        // passing by chance.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // The program with the test's environment (Russian, through ORMIS24_LANGUAGE) changed by
    // "NAME=value" entries and, for "-NAME", without NAME.
    static Run run(const QStringList &arguments, const QString &program = QStringLiteral(ORMIS24_APP),
                   const QStringList &changes = {});
};

// Copies the test's own environment, takes out the display variables, applies the row's changes in
// order and blocks until the child ends. Output is read only after that, so it is complete.
tst_CommandLine::Run tst_CommandLine::run(const QStringList &arguments, const QString &program,
                                          const QStringList &changes) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this, a test started on a desktop would let ormis24 open its window and wait for a
    // person. QT_QPA_PLATFORM goes too, as it could choose a platform that needs no display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    for (const QString &change : changes) {
        // The dash marks a removal, which differs from setting an empty value: "-LANG" would take
        // LANG out altogether.
        if (change.startsWith(QLatin1Char('-')))
            environment.remove(change.mid(1));
        else
            environment.insert(change.section(QLatin1Char('='), 0, 0), change.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(environment);
    // A program that reads its input gets end of file at once instead of waiting for the test.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Run result;
    // The wait also fails when the program cannot be started. The exit status is checked because
    // an exit code means nothing after a crash.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    // Both streams are decoded as UTF-8, whatever the locale of the run, so the Russian messages
    // compare equal to the literals.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_CommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Joined by the preprocessor from adjacent literals, so ORMIS24_VERSION has to be defined as a
    // string literal.
    const QString version = QStringLiteral("ormis24 " ORMIS24_VERSION "\n");
    const QString seeHelp = QStringLiteral(". Справка: ormis24 --help\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-version") << QStringList{"-version"} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                    << "ormis24: неизвестный параметр «--verbose»" + seeHelp;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QString() << "ormis24: неизвестный параметр «-x»" + seeHelp;
    // A valid --version first does not help: the bad option is found before anything is printed,
    // so standard output stays empty. The message names --port without the value behind the equals
    // sign.
    QTest::newRow("unknown option after a known one")
        << QStringList{"--version", "--port=COM1"} << 2 << QString()
        << "ormis24: неизвестный параметр «--port»" + seeHelp;
    QTest::newRow("value to --version") << QStringList{"--version=2"} << 2 << QString()
                                        << "ormis24: у параметра «--version» не бывает значения" + seeHelp;
    QTest::newRow("file name") << QStringList{"chip.hex"} << 2 << QString()
                               << "ormis24: лишний аргумент «chip.hex»" + seeHelp;
    // Depends on run having removed the display variables. The command line itself is correct,
    // hence exit code 1 and not the 2 of a usage error.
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
    // Standard error comes first because the first mismatch ends the test, and the program's own
    // message explains a failure better than a wrong exit code. The comparison is exact, so a
    // stray warning from a library fails it too.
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
        const QStringList lines = result.out.split(QLatin1Char('\n'));
        // The usage line is expected in English although the rest of the help is Russian here.
        QCOMPARE(lines.constFirst(),
                 QStringLiteral("Usage: ormis24 [--help | --version] [--language ru|en]"));
        // Fragments rather than the full text, so the help can be reworded around them. The
        // leading spaces of some belong to the match and tie them to the indented lists.
        for (const char *needed :
             {"  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4", "(DISPLAY или", "группу dialout",
              "  --language ru|en    язык программы", "  ORMIS24_LANGUAGE"}) {
            // The fragment is passed as the message, so a failure tells which one is absent.
            QVERIFY2(result.out.contains(QString::fromUtf8(needed)), needed);
        }
    }
}

void tst_CommandLine::language_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // what standard output starts with
    QTest::addColumn<QString>("err");

    const QString app = QStringLiteral(ORMIS24_APP);
    const QString cli = QStringLiteral(ORMIS24_CLI);
    const QString usage = QStringLiteral("Usage: ormis24 [--help | --version] [--language ru|en]\n");
    const QString russian = usage + "Ормис-24: управляющая программа";
    const QString english = usage + "Ormis-24: control program";
    // These would decide the language before LANG is looked at, so the rows about LANG remove
    // them. Otherwise the Russian set for the test run would hide the effect of the locale.
    const QStringList noLanguage{"-ORMIS24_LANGUAGE", "-LANGUAGE", "-LC_ALL", "-LC_MESSAGES"};
    QTest::newRow("ormis24 --language en --help")
        << app << QStringList{"--language", "en", "--help"} << QStringList{} << 0 << english << "";
    // The language option stands after --help and still counts, so the arguments must be read to
    // the end before the help is printed.
    QTest::newRow("ormis24 --help --language=en")
        << app << QStringList{"--help", "--language=en"} << QStringList{} << 0 << english << "";
    // The option and the variable disagree here, which shows that the option wins.
    QTest::newRow("ormis24 --language ru --help") << app << QStringList{"--language", "ru", "--help"}
                                                  << QStringList{"ORMIS24_LANGUAGE=en"} << 0 << russian << "";
    QTest::newRow("ormis24, ORMIS24_LANGUAGE=en")
        << app << QStringList{"-h"} << QStringList{"ORMIS24_LANGUAGE=en"} << 0 << english << "";
    QTest::newRow("ormis24, LANG=en_US.UTF-8")
        << app << QStringList{"--help"} << noLanguage + QStringList{"LANG=en_US.UTF-8"} << 0 << english << "";
    QTest::newRow("ormis24, LANG=ru_RU.UTF-8")
        << app << QStringList{"--help"} << noLanguage + QStringList{"LANG=ru_RU.UTF-8"} << 0 << russian << "";
    // The C locale names no language, and the program then speaks Russian.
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
    // The bad value wins over --help: nothing goes to standard output.
    QTest::newRow("ormis24 --language de")
        << app << QStringList{"--language", "de", "--help"} << QStringList{} << 2 << ""
        << "ormis24: неизвестный язык «de»: ru или en. Справка: ormis24 --help\n";
    // The rejected option cannot choose the language of its own error message, so the variable
    // does, and the message is English.
    QTest::newRow("ormis24 --language de, ORMIS24_LANGUAGE=en")
        << app << QStringList{"--language=de"} << QStringList{"ORMIS24_LANGUAGE=en"} << 2 << ""
        << "ormis24: unknown language “de”: ru or en. Help: ormis24 --help\n";
    // A bad value in the variable is an error like one in the option, and even --version is not
    // answered.
    QTest::newRow("ormis24, ORMIS24_LANGUAGE=fr")
        << app << QStringList{"--version"} << QStringList{"ORMIS24_LANGUAGE=fr"} << 2 << ""
        << "ormis24: неизвестный язык «fr»: ru или en. Справка: ormis24 --help\n";
    QTest::newRow("ormis24 --language, no value")
        << app << QStringList{"--language"} << QStringList{} << 2 << ""
        << "ormis24: у параметра «--language» нет значения. Справка: ormis24 --help\n";
    // The messages of ormis24-cli begin with its own name and end without the pointer to --help.
    QTest::newRow("ormis24-cli --language de")
        << cli << QStringList{"--language", "de"} << QStringList{} << 2 << ""
        << "ormis24-cli: неизвестный язык «de»: ru или en\n";
    // The option follows the command word and is still checked first: the complaint is about the
    // language, not about info.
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
    // Only the beginning is compared, so a help row need not repeat the whole text. The full
    // output is printed on failure.
    QVERIFY2(result.out.left(out.size()) == out, qPrintable(result.out));
    // An empty prefix matches any output, so the check above proves nothing for the error rows.
    // This one makes them require that nothing was printed.
    QCOMPARE(result.out.isEmpty(), out.isEmpty());
    QCOMPARE(result.exitCode, exitCode);
}

// A core application is enough for QProcess and lets the test itself run without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
