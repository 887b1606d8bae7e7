#include <QProcess>
#include <QTest>

// ormis24's options, run as a user runs it: from a terminal with no graphical session, where
// --help and --version must work and everything else must say what is wrong.
class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void help();

private:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run run(const QStringList &arguments);
};

tst_CommandLine::Run tst_CommandLine::run(const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(ORMIS24_APP), arguments);
    Run result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_CommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("ormis24 " ORMIS24_VERSION "\n");
    const QString seeHelp = QStringLiteral(". Справка: ormis24 --help\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-version") << QStringList{"-version"} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                    << "ormis24: неизвестный параметр «--verbose»" + seeHelp;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QString() << "ormis24: неизвестный параметр «-x»" + seeHelp;
    QTest::newRow("unknown option after a known one")
        << QStringList{"--version", "--port=COM1"} << 2 << QString()
        << "ormis24: неизвестный параметр «--port»" + seeHelp;
    QTest::newRow("value to --version") << QStringList{"--version=2"} << 2 << QString()
                                        << "ormis24: у параметра «--version» не бывает значения" + seeHelp;
    QTest::newRow("file name") << QStringList{"chip.hex"} << 2 << QString()
                               << "ormis24: лишний аргумент «chip.hex»" + seeHelp;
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
        QCOMPARE(lines.constFirst(), QStringLiteral("Usage: ormis24 [--help | --version]"));
        for (const char *needed :
             {"  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4", "(DISPLAY или", "группу dialout"}) {
            QVERIFY2(result.out.contains(QString::fromUtf8(needed)), needed);
        }
    }
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
