#include "bench_cases.h"

#include "simulator/simulator_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace {

QString cliProgram() {
    const QByteArray fromEnv = qgetenv("ORMIS24_CLI");
    return QString::fromLocal8Bit(fromEnv.isEmpty() ? QByteArray(ORMIS24_CLI_DEFAULT_PATH) : fromEnv);
}

bool isBlockRequest(const SimulatorProcess::LogFrame &frame) {
    return frame.fromPc && frame.bytes.size() >= 8 && static_cast<quint8>(frame.bytes[0]) == 0x3C &&
           static_cast<quint8>(frame.bytes[2]) == 0xA0;
}

bool isPageWrite(const SimulatorProcess::LogFrame &frame) {
    return isBlockRequest(frame) && frame.bytes.size() > 8;
}

bool isSelect(const SimulatorProcess::LogFrame &frame) {
    return frame.fromPc && frame.bytes.size() >= 2 && static_cast<quint8>(frame.bytes[1]) == 0x10;
}

// The program's time on each chip, read off the device's frame log: from the reply that ended the
// probe which found the chip to the first request of the probe that waits for it to be taken out.
// The claim of its number, the write, the read-back and the mark all lie inside; the operator's
// hands do not.
std::vector<double> chipSeconds(const QList<SimulatorProcess::LogFrame> &frames) {
    const auto nextRequest = [&](qsizetype from) {
        while (from < frames.size() && !frames[from].fromPc)
            ++from;
        return from;
    };
    std::vector<double> spans;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (!isPageWrite(frames[i]))
            continue;
        // The write's select, and the reply before it, which ended the probe.
        qsizetype select = i;
        while (select > 0 && !isSelect(frames[select]))
            --select;
        const double start = frames[std::max<qsizetype>(0, select - 1)].seconds;
        // Past the pages to the write's deselect, then the read-back's select and its blocks to its
        // deselect: the next request is the probe.
        qsizetype at = i;
        while (at < frames.size() && (!frames[at].fromPc || isPageWrite(frames[at])))
            ++at;
        at = nextRequest(nextRequest(at + 1) + 1);
        while (at < frames.size() && (!frames[at].fromPc || isBlockRequest(frames[at])))
            ++at;
        const qsizetype probe = nextRequest(at + 1);
        if (probe >= frames.size())
            break;
        spans.push_back(frames[probe].seconds - start);
        i = probe;
    }
    return spans;
}

// A production run of `chips` chips on each of `count` stations, each a simulated 24 "64" on a line
// paced at 115200 baud, the bench's hands changing the chips as the program asks; with `numbered`,
// every chip gets its serial number from a numbers file. Returns the program's seconds over all
// chips, or NaN when the run went wrong.
double productionRun(int count, int chips, bool numbered) {
    QTemporaryDir dir;
    QByteArray image(8192, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 5 + i / 256) & 0xFF);
    QFile file(dir.filePath(QStringLiteral("fw.bin")));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return std::nan("");
    file.close();

    std::vector<std::unique_ptr<SimulatorProcess>> devices;
    QStringList arguments;
    for (int i = 0; i < count; ++i) {
        devices.push_back(
            std::make_unique<SimulatorProcess>(QStringList{"--chip", "24:64", "--baud", "115200", "--serial",
                                                           QString::asprintf("BF0000%02X", i)},
                                               50 + i));
        devices.back()->enableControl();
        if (!devices.back()->start()) {
            std::fprintf(stderr, "ormis24-bench: %s\n", qPrintable(devices.back()->errorString()));
            return std::nan("");
        }
        arguments << "-p" << devices.back()->slavePath();
    }
    arguments << "-c"
              << "24:64"
              << "write"
              << "fw.bin"
              << "--repeat"
              << "--log"
              << "bench.log";
    if (numbered)
        arguments << "--serial"
                  << "0x100:le:4"
                  << "--serial-start"
                  << "1"
                  << "--serial-file"
                  << "numbers.txt";
    QProcess cli;
    cli.setProgram(cliProgram());
    cli.setArguments(arguments);
    cli.setWorkingDirectory(dir.path());
    // What it says comes in the order it says it: a chip's line, then its request to take it out.
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start();
    if (!cli.waitForStarted())
        return std::nan("");

    // A station of several is named on every line by its port, here the path of its simulator.
    std::map<QString, int> station;
    for (int i = 0; i < count; ++i)
        station[devices[static_cast<std::size_t>(i)]->slavePath()] = i;
    static const QRegularExpression chipFailed(QStringLiteral(": микросхема [0-9]+: (?!OK!)"));
    std::vector<int> passed(static_cast<std::size_t>(count), 0);
    std::vector<bool> waiting(static_cast<std::size_t>(count), false);
    QByteArray said;
    qsizetype read = 0;
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    const auto done = [&] { return std::all_of(waiting.cbegin(), waiting.cend(), [](bool w) { return w; }); };
    while (!done() && !failed && clock.elapsed() < 300000 && cli.state() != QProcess::NotRunning) {
        cli.waitForReadyRead(50);
        said += cli.readAll();
        for (qsizetype end; (end = said.indexOf('\n', read)) >= 0; read = end + 1) {
            const QString line = QString::fromUtf8(said.mid(read, end - read));
            for (const auto &[path, n] : station) {
                // One programmer's lines name no station.
                if (count > 1 && !line.contains(path + QLatin1Char(' ')) &&
                    !line.contains(path + QLatin1Char(':')))
                    continue;
                const std::size_t k = static_cast<std::size_t>(n);
                if (line.contains(QStringLiteral(": OK!")))
                    ++passed[k];
                else if (chipFailed.match(line).hasMatch())
                    failed = true;
                if (line.endsWith(QStringLiteral("извлеките микросхему…"))) {
                    if (passed[k] < chips)
                        devices[k]->control(QStringLiteral("remove"));
                    else
                        waiting[k] = true;
                } else if (line.endsWith(QStringLiteral("установите следующую микросхему…"))) {
                    devices[k]->control(QStringLiteral("insert"));
                }
            }
        }
    }
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    cli.waitForFinished(20000);
    if (failed || !done() || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "\normis24-bench: production run failed:\n%s\n", said.constData());
        return std::nan("");
    }
    double seconds = 0;
    for (const auto &device : devices) {
        // The last request, the probe's deselect, may still be on its way.
        QThread::msleep(100);
        const std::vector<double> spans = chipSeconds(device->frames());
        if (static_cast<int>(spans.size()) != chips) {
            std::fprintf(stderr, "\normis24-bench: %zu chips in the frame log, %d passed\n", spans.size(),
                         chips);
            return std::nan("");
        }
        for (const double span : spans)
            seconds += span;
    }
    return seconds;
}

} // namespace

ProductionFigures measureProduction(int rounds) {
    ProductionFigures figures;
    figures.rounds = rounds;
    std::fprintf(stderr, "production ");
    std::vector<double> one, oneNumbered, four, fourNumbered, oneRatio, fourRatio;
    // Without numbers and with them in turn, round after round, so that both see the same machine.
    for (int round = 0; round < rounds; ++round) {
        const double a = productionRun(1, ProductionChips, false);
        const double b = productionRun(1, ProductionChips, true);
        const double c = productionRun(4, ProductionChips, false);
        const double d = productionRun(4, ProductionChips, true);
        const bool ok = !std::isnan(a) && !std::isnan(b) && !std::isnan(c) && !std::isnan(d);
        std::fputc(ok ? '.' : 'x', stderr);
        if (!ok) {
            ++figures.failures;
            continue;
        }
        one.push_back(a / ProductionChips);
        oneNumbered.push_back(b / ProductionChips);
        four.push_back(c / (4 * ProductionChips));
        fourNumbered.push_back(d / (4 * ProductionChips));
        oneRatio.push_back(b / a);
        fourRatio.push_back(d / c);
    }
    std::fputs("\n", stderr);
    figures.oneSeconds = medianOfNumbers(one);
    figures.oneNumberedSeconds = medianOfNumbers(oneNumbered);
    figures.fourSeconds = medianOfNumbers(four);
    figures.fourNumberedSeconds = medianOfNumbers(fourNumbered);
    figures.oneRatio = medianOfNumbers(oneRatio);
    figures.fourRatio = medianOfNumbers(fourRatio);
    return figures;
}
