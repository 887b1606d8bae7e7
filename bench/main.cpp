#include "bench_cases.h"

#include "image/byte_search.h"
#include "image/checksums.h"
#include "image/image_bytes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Targets, each against the bare reference run beside it: a paced case's wall time and its
// turnaround (a reply received to the next request sent), an unpaced case's time per exchange,
// and the start-up to the painted window against a bare window that shows one line of text (an
// empty window is no fair reference: any text at all costs its fonts).
constexpr double PacedRatioTarget = 1.01;
constexpr double TurnaroundExcessTargetUs = 20;
constexpr double UnpacedRatioTarget = 1.05;
constexpr double StartupRatioTarget = 1.25;
constexpr double ProcessorShareTarget = 0.03;
// What a few bad checksums may add to a short Read: each is asked again and the stream proven
// aligned behind it, in a fraction of the second a blind wait for a reply still owed took.
constexpr double FaultCostTarget = 0.3;
// From the wake-up being raised (the window closed, Ctrl-C) to the operation having ended.
constexpr double AbortTargetMs = 50;
// A programmer that never answers: a second for the select and one for the closing exchange, as
// the operation's frame has always taken, before "no connection".
constexpr double SilentTargetSeconds = 2.05;
// The data window searches and sums the image as the person types: a 64 KiB image must not make
// either wait noticeably.
constexpr double DataWindowTargetMs = 20;
// Stations of one command line share nothing but the process: four, and eight, write side by side
// in the time one takes alone, each costing the machine as little as one run of its own.
constexpr double FourStationsRatioTarget = 1.05;
constexpr double EightStationsRatioTarget = 1.10;
constexpr double StationShareTarget = 0.03;
// Serial numbers cost a production run a claim and a mark on the disk a chip: next to nothing
// against the chip's write and read-back.
constexpr double NumberedRatioTarget = 1.02;

struct Job {
    QStringList arguments;
    Figures figures;
};

// Runs each job as a child process of this program, up to `parallel` at a time. A paced run
// sleeps almost all the time, so two of them side by side on two cores hardly see each other.
void runJobs(QList<Job> &jobs, int parallel) {
    if (jobs.isEmpty())
        return;
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    std::function<void()> launch = [&] {
        while (running < parallel && next < jobs.size()) {
            Job &job = jobs[next++];
            auto *process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QObject::connect(process, &QProcess::finished, process, [&, process, jobPtr = &job] {
                jobPtr->figures = parseFigures(process->readAllStandardOutput());
                process->deleteLater();
                --running;
                const bool ok = jobPtr->figures.value(QStringLiteral("ok")) == 1;
                if (ok)
                    std::fputc('.', stderr);
                else
                    std::fprintf(
                        stderr, "\n%s: %s %d\n", qPrintable(jobPtr->arguments.join(QLatin1Char(' '))),
                        process->exitStatus() == QProcess::CrashExit ? "crashed, status" : "exit code",
                        process->exitCode());
                launch();
                if (running == 0 && next == jobs.size())
                    loop.quit();
            });
            process->start(QCoreApplication::applicationFilePath(), job.arguments);
            ++running;
        }
    };
    launch();
    loop.exec();
}

double median(QList<double> values) {
    if (values.isEmpty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median over the runs of a figure derived from each run's figures.
double medianOf(const QList<Job> &runs, const std::function<double(const Figures &)> &figure) {
    QList<double> values;
    for (const Job &run : runs)
        if (run.figures.value(QStringLiteral("ok")) == 1)
            values << figure(run.figures);
    return median(values);
}

double field(const Figures &figures, const char *name) {
    return figures.value(QLatin1String(name), std::nan(""));
}

// Start-up to the painted main window, timed from outside: from starting the program to its
// word that the window has been painted. wait4 then gives its peak memory.
struct StartupRun {
    double millis = std::nan("");
    double residentKiB = std::nan("");
};

StartupRun measureStartup(const QByteArray &program, const char *argument = nullptr) {
    StartupRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(argument), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "ormis24-bench: cannot start %s: %s\n", program.constData(),
                     std::strerror(spawned));
        close(pipeFds[0]);
        return run;
    }
    QByteArray said;
    while (!said.contains('\n')) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, 10000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, n);
    }
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && said.startsWith("shown")) {
        run.millis = std::chrono::duration<double, std::milli>(shown - start).count();
        run.residentKiB = static_cast<double>(usage.ru_maxrss);
    }
    return run;
}

// How busy the machine was with other work while a phase of the benchmark ran: all processor
// time the kernel counted, less what this program and its children (the workers and their
// simulators) used. A compiler or a test run elsewhere shows here.
class OtherLoad {
public:
    OtherLoad() : machineStart_(machineBusySeconds()), ownStart_(ownSeconds()), wallStart_(Clock::now()) {}
    // Share of all processors, 0 to 1.
    double share() const {
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
        const double processors = static_cast<double>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
        const double other = (machineBusySeconds() - machineStart_) - (ownSeconds() - ownStart_);
        return std::max(0.0, other / (wall * processors));
    }

private:
    using Clock = std::chrono::steady_clock;
    static double machineBusySeconds() {
        QFile stat(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
        double busy = 0;
        // cpu user nice system idle iowait irq softirq steal ...: everything but idle and iowait.
        for (qsizetype i = 1; i < fields.size() && i <= 8; ++i)
            if (i != 4 && i != 5)
                busy += fields[i].toDouble();
        return busy / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    static double ownSeconds() {
        auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
               seconds(children.ru_stime);
    }
    double machineStart_;
    double ownStart_;
    Clock::time_point wallStart_;
};

QByteArray appPath() {
    const QByteArray fromEnv = qgetenv("ORMIS24_APP");
    return fromEnv.isEmpty() ? QByteArray(ORMIS24_APP_DEFAULT_PATH) : fromEnv;
}

// The bare Qt Widgets program the start-up is judged against, built beside the benchmark.
QByteArray startupReferencePath() {
    return QByteArray(ORMIS24_STARTUP_REFERENCE_PATH);
}

void usage() {
    std::puts(
        "Usage: ormis24-bench [--runs N] [--jobs N] [--startup] [--data-window] [--stations] [--production]\n"
        "Times Write, Read and Compare against ormis24-sim on a line paced at 115200 baud, with\n"
        "and without a USB adapter's latency, and on an unpaced one, each beside a bare poll()\n"
        "loop sending the same frames; then the window's progress bar and the program's start-up\n"
        "beside a bare Qt window's, and prints medians over N runs (default 5). Paced runs go J\n"
        "at a time (default 2). --startup times the start-up alone, 4 x N times. --data-window\n"
        "times the data window's search and checksums of a 64 KiB image alone. --stations times\n"
        "ormis24-cli writing 64 KiB on one, four and eight paced stations alone, N rounds (default 1).\n"
        "--production times a production run of 3 chips a station with serial numbers against the\n"
        "same run without, on one and on four paced stations, N rounds (default 1).");
}

QString mark(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// The data window's own work, in this process: the median of a few runs of each, in milliseconds.
struct DataWindowFigures {
    double searchMs = 0;      // a 4-byte pattern that the image does not hold, the whole image scanned
    double worstSearchMs = 0; // 63 zeros and a one over zeros: every place matches all but the last byte
    double checksumsMs = 0;   // CRC-32, SHA-256, both sums and the erased check of 64 KiB
};

DataWindowFigures measureDataWindow() {
    constexpr int Runs = 21;
    const auto time = [](const std::function<void()> &work) {
        QList<double> millis;
        for (int run = 0; run < Runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            work();
            millis << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                          .count();
        }
        return median(millis);
    };
    ImageBytes noise{};
    std::uint32_t seed = 1;
    for (std::uint8_t &byte : noise) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    ImageBytes zeros{};
    std::array<std::uint8_t, 64> nearly{};
    nearly.back() = 1;
    // Bytes the noise is made not to hold: any occurrence of the first one is broken up.
    const std::array<std::uint8_t, 4> absent{0xDE, 0xAD, 0xBE, 0xEF};
    for (std::size_t i = 0; i + 1 < noise.size(); ++i)
        if (noise[i] == 0xDE && noise[i + 1] == 0xAD)
            noise[i + 1] = 0;
    volatile std::size_t sink = 0;
    DataWindowFigures figures;
    figures.searchMs = time([&] {
        const auto hit = FindBytes(noise, absent, ImageSize / 2, SearchDirection::Forward);
        sink = sink + (hit ? hit->address : 1);
    });
    figures.worstSearchMs = time([&] {
        const auto hit = FindBytes(zeros, nearly, ImageSize / 2, SearchDirection::Forward);
        sink = sink + (hit ? hit->address : 1);
    });
    figures.checksumsMs = time([&] { sink = sink + ComputeChecksums(noise).crc32; });
    return figures;
}

void printStations(const StationsFigures &figures) {
    std::printf(
        "stations, 64 KiB Write (no read-back) each on lines paced at 115200 baud (median of %d): "
        "one alone %.3f s, four %.3f s (%.3f x, target %.2f), eight %.3f s (%.3f x, target %.2f); "
        "processor time per station %.2f %% of the wall time with four, %.2f %% with eight "
        "(target %.0f %%)%s\n",
        figures.rounds, figures.oneSeconds, figures.fourSeconds, figures.fourSeconds / figures.oneSeconds,
        FourStationsRatioTarget, figures.eightSeconds, figures.eightSeconds / figures.oneSeconds,
        EightStationsRatioTarget, 100 * figures.fourShare, 100 * figures.eightShare, 100 * StationShareTarget,
        figures.failures ? qPrintable(QStringLiteral("; %1 rounds failed").arg(figures.failures)) : "");
}

void printProduction(const ProductionFigures &figures) {
    std::printf(
        "production run, %d chips a station, 24 \"64\" written and read back on lines paced at 115200 baud, "
        "the program's time a chip (median of %d): one station %.3f s, with serial numbers %.3f s "
        "(%.4f x, target %.2f); four stations %.3f s, with serial numbers %.3f s (%.4f x, target %.2f)%s\n",
        ProductionChips, figures.rounds, figures.oneSeconds, figures.oneNumberedSeconds, figures.oneRatio,
        NumberedRatioTarget, figures.fourSeconds, figures.fourNumberedSeconds, figures.fourRatio,
        NumberedRatioTarget,
        figures.failures ? qPrintable(QStringLiteral("; %1 rounds failed").arg(figures.failures)) : "");
}

QString productionSummary(const ProductionFigures &figures, bool &met) {
    met = figures.failures == 0 && figures.oneRatio <= NumberedRatioTarget &&
          figures.fourRatio <= NumberedRatioTarget;
    return QStringLiteral("serial numbers 1: %1 x, 4: %2 x without %3")
        .arg(figures.oneRatio, 0, 'f', 4)
        .arg(figures.fourRatio, 0, 'f', 4)
        .arg(mark(met));
}

QString stationsSummary(const StationsFigures &figures, bool &met) {
    const double four = figures.fourSeconds / figures.oneSeconds;
    const double eight = figures.eightSeconds / figures.oneSeconds;
    const double share = std::max(figures.fourShare, figures.eightShare);
    met = figures.failures == 0 && four <= FourStationsRatioTarget && eight <= EightStationsRatioTarget &&
          share <= StationShareTarget;
    return QStringLiteral("stations 4: %1 x, 8: %2 x one alone, cpu %3 % a station %4")
        .arg(four, 0, 'f', 3)
        .arg(eight, 0, 'f', 3)
        .arg(100 * share, 0, 'f', 2)
        .arg(mark(met));
}

void printDataWindow(const DataWindowFigures &figures) {
    std::printf("data window, 64 KiB image (median of 21): search for absent bytes %.2f ms, worst case "
                "(63 zeros and a one over zeros) %.2f ms, checksums %.2f ms; target %.0f ms each\n",
                figures.searchMs, figures.worstSearchMs, figures.checksumsMs, DataWindowTargetMs);
}

QString dataWindowSummary(const DataWindowFigures &figures, bool &met) {
    const double slowest = std::max({figures.searchMs, figures.worstSearchMs, figures.checksumsMs});
    met = slowest <= DataWindowTargetMs;
    return QStringLiteral("data window search %1 ms, worst %2 ms, checksums %3 ms of 64 KiB %4")
        .arg(figures.searchMs, 0, 'f', 2)
        .arg(figures.worstSearchMs, 0, 'f', 2)
        .arg(figures.checksumsMs, 0, 'f', 2)
        .arg(mark(met));
}

// The program, the bare window and the bare window with one line of text, started in turn.
struct Startups {
    double millis = 0, bareMillis = 0, textMillis = 0; // medians
    double residentMiB = 0, bareResidentMiB = 0;
    double otherLoad = 0;
    int count = 0;
};

Startups measureStartups(int count, const QByteArray &platform) {
    std::fprintf(stderr, "start-up ");
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("ORMIS24_STARTUP_PROBE", "1");
    QList<double> startupMillis, startupKiB, bareMillis, bareKiB, textMillis;
    const OtherLoad load;
    for (int run = 0; run < count; ++run) {
        const StartupRun startup = measureStartup(appPath());
        const StartupRun bare = measureStartup(startupReferencePath());
        const StartupRun text = measureStartup(startupReferencePath(), "--text");
        const bool ok = !std::isnan(startup.millis) && !std::isnan(bare.millis) && !std::isnan(text.millis);
        std::fputc(ok ? '.' : 'x', stderr);
        if (ok) {
            startupMillis << startup.millis;
            startupKiB << startup.residentKiB;
            bareMillis << bare.millis;
            bareKiB << bare.residentKiB;
            textMillis << text.millis;
        }
    }
    std::fputs("\n\n", stderr);
    Startups startups;
    startups.otherLoad = load.share();
    startups.count = count;
    startups.millis = median(startupMillis);
    startups.bareMillis = median(bareMillis);
    startups.textMillis = median(textMillis);
    startups.residentMiB = median(startupKiB) / 1024;
    startups.bareResidentMiB = median(bareKiB) / 1024;
    return startups;
}

void printStartups(const Startups &startups, const QByteArray &platform) {
    std::printf("start-up to the painted main window (%s, median of %d): %.1f ms; bare Qt window of its size "
                "%.1f ms (%.3f x), the same with one line of text %.1f ms (%.3f x); peak resident memory of "
                "ormis24 %.1f MiB, of the bare window %.1f MiB\n",
                platform.constData(), startups.count, startups.millis, startups.bareMillis,
                startups.millis / startups.bareMillis, startups.textMillis,
                startups.millis / startups.textMillis, startups.residentMiB, startups.bareResidentMiB);
}

QString startupSummary(const Startups &startups, bool &met) {
    const double ratio = startups.millis / startups.textMillis;
    met = ratio <= StartupRatioTarget;
    return QStringLiteral("start-up %1 ms %2 x bare window with text %3")
        .arg(startups.millis, 0, 'f', 1)
        .arg(ratio, 0, 'f', 3)
        .arg(mark(met));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--worker") == 0) {
        QCoreApplication application(argc, argv);
        const BenchCase *benchCase = findCase(QString::fromLocal8Bit(argv[2]));
        if (!benchCase) {
            std::fprintf(stderr, "ormis24-bench: no case %s\n", argv[2]);
            return 2;
        }
        return runWorker(*benchCase);
    }
    if (argc == 2 && std::strcmp(argv[1], "--progress-probe") == 0)
        return runProgressProbe(argc, argv);

    int runs = 5;
    int parallel = 2;
    bool startupOnly = false;
    bool dataWindowOnly = false;
    bool stationsOnly = false;
    bool productionOnly = false;
    bool runsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
            runsGiven = true;
        } else if (std::strcmp(argv[i], "--jobs") == 0 && hasValue) {
            parallel = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--startup") == 0) {
            startupOnly = true;
        } else if (std::strcmp(argv[i], "--data-window") == 0) {
            dataWindowOnly = true;
        } else if (std::strcmp(argv[i], "--stations") == 0) {
            stationsOnly = true;
        } else if (std::strcmp(argv[i], "--production") == 0) {
            productionOnly = true;
        } else {
            usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    QCoreApplication application(argc, argv);
    const QByteArray platform =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM") : QByteArray("offscreen");
    const auto benchStart = std::chrono::steady_clock::now();
    // Qt's platform plugins want a runtime directory; a login session has one, a CI run may not.
    QTemporaryDir runtimeDir;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));

    if (dataWindowOnly) {
        const DataWindowFigures figures = measureDataWindow();
        printDataWindow(figures);
        bool met = false;
        const QString summary = dataWindowSummary(figures, met);
        std::printf("SUMMARY %s: %s\n", met ? "all targets met" : "targets missed", qPrintable(summary));
        return 0;
    }
    if (stationsOnly) {
        // A round writes 64 KiB three times over at the line's pace: one round unless asked for more.
        const StationsFigures figures = measureStations(runsGiven ? runs : 1);
        printStations(figures);
        bool met = false;
        const QString summary = stationsSummary(figures, met);
        std::printf("SUMMARY %s: %s\n", met ? "all targets met" : "targets missed", qPrintable(summary));
        return figures.failures == 0 ? 0 : 1;
    }
    if (productionOnly) {
        const ProductionFigures figures = measureProduction(runsGiven ? runs : 1);
        printProduction(figures);
        bool met = false;
        const QString summary = productionSummary(figures, met);
        std::printf("SUMMARY %s: %s\n", met ? "all targets met" : "targets missed", qPrintable(summary));
        return figures.failures == 0 ? 0 : 1;
    }
    if (startupOnly) {
        const Startups startups = measureStartups(4 * runs, platform);
        printStartups(startups, platform);
        std::printf("other work on the machine meanwhile: %.0f %% of its processors\n",
                    100 * startups.otherLoad);
        bool met = false;
        const QString summary = startupSummary(startups, met);
        std::printf("SUMMARY %s: %s\n", met ? "all targets met" : "targets missed", qPrintable(summary));
        return 0;
    }

    // Unpaced runs keep both cores busy and go one at a time, first, being short; paced runs
    // then go side by side, round after round; the progress bar and the start-up come last.
    QList<Job> paced, unpaced;
    for (int run = 0; run < runs; ++run)
        for (const BenchCase &benchCase : BenchCases)
            (benchCase.paced ? paced : unpaced)
                << Job{{QStringLiteral("--worker"), QLatin1String(benchCase.key)}, {}};
    std::fprintf(stderr, "unpaced runs ");
    const OtherLoad unpacedLoad;
    runJobs(unpaced, 1);
    const double unpacedOther = unpacedLoad.share();
    std::fprintf(stderr, "\npaced runs (%d at a time) ", parallel);
    const OtherLoad pacedLoad;
    runJobs(paced, parallel);
    const double pacedOther = pacedLoad.share();
    QList<Job> progress{Job{{QStringLiteral("--progress-probe")}, {}}};
    std::fprintf(stderr, "\nprogress bar ");
    runJobs(progress, 1);

    const Startups startups = measureStartups(4 * runs, platform);
    const DataWindowFigures dataWindow = measureDataWindow();
    const StationsFigures stations = measureStations(1);
    const ProductionFigures production = measureProduction(1);

    std::printf(
        "ormis24-bench: medians over %d runs; line time = bytes that crossed x 10 bits / 115200 baud; "
        "bare = the poll() loop run beside the case\n\n",
        runs);
    std::printf("%-30s %6s %7s %7s %7s %9s %7s %9s %8s %8s %7s %7s %6s %7s\n", "case", "exch", "line s",
                "wall s", "wall/line", "floor s", "bare s", "wall/bare", "us/exch", "late us", "turn us",
                "cpu s", "cpu %", "RSS MiB");
    QMap<QString, QList<Job>> runsByCase;
    for (const QList<Job> *jobs : {&paced, &unpaced})
        for (const Job &job : *jobs)
            runsByCase[job.arguments.value(1)] << job;
    struct Row {
        double wall = 0, perExchange = 0, share = 0, line = 0, exchanges = 0, turnUs = 0;
    };
    QMap<QString, Row> rows;
    int failures = 0;
    for (const BenchCase &benchCase : BenchCases) {
        const QList<Job> &runsOfCase = runsByCase[QLatin1String(benchCase.key)];
        int good = 0;
        for (const Job &run : runsOfCase)
            good += run.figures.value(QStringLiteral("ok")) == 1 ? 1 : 0;
        failures += static_cast<int>(runsOfCase.size()) - good;
        auto of = [&](const char *name) {
            return medianOf(runsOfCase, [name](const Figures &f) { return field(f, name); });
        };
        Row &row = rows[QLatin1String(benchCase.key)];
        row.wall = of("wall_s");
        row.line = of("line_s");
        row.exchanges = of("exchanges");
        row.turnUs = of("turn_us");
        row.perExchange = medianOf(
            runsOfCase, [](const Figures &f) { return 1e6 * field(f, "wall_s") / field(f, "exchanges"); });
        row.share =
            medianOf(runsOfCase, [](const Figures &f) { return field(f, "cpu_s") / field(f, "wall_s"); });
    }
    for (const BenchCase &benchCase : BenchCases) {
        const Row &row = rows[QLatin1String(benchCase.key)];
        const QList<Job> &runsOfCase = runsByCase[QLatin1String(benchCase.key)];
        const int good =
            static_cast<int>(std::count_if(runsOfCase.cbegin(), runsOfCase.cend(), [](const Job &run) {
                return run.figures.value(QStringLiteral("ok")) == 1;
            }));
        auto of = [&](const char *name) {
            return medianOf(runsOfCase, [name](const Figures &f) { return field(f, name); });
        };
        // The least the line allows: its time, and with an adapter's latency timer that time once
        // more for every reply.
        const double floor = row.line + row.exchanges * benchCase.adapterLatencyMs / 1000.0;
        const Row *reference = benchCase.reference ? &rows[QLatin1String(benchCase.reference)] : nullptr;
        const double versusBare = !reference        ? std::nan("")
                                  : benchCase.paced ? row.wall / reference->wall
                                                    : row.perExchange / reference->perExchange;
        std::printf(
            "%-30s %6.0f %7.3f %7.3f %9.4f %7.3f %7.3f %9.4f %8.1f %8.1f %7.1f %7.3f %6.2f %7.1f%s\n",
            benchCase.title, row.exchanges, row.line, row.wall, row.wall / row.line,
            benchCase.paced ? floor : std::nan(""), reference ? reference->wall : std::nan(""), versusBare,
            row.perExchange, of("late_us"), of("turn_us"), of("cpu_s"), 100 * row.share, of("rss_kib") / 1024,
            good < runs ? qPrintable(QStringLiteral("  (%1 of %2 runs failed)").arg(runs - good).arg(runs))
                        : "");
    }
    const Figures &bar = progress.first().figures;
    const double appMiB = startups.residentMiB;
    std::printf(
        "\nlate: reply sent past its line-time deadline (simulator; with an adapter's latency, that too); "
        "turn: reply sent to next request arrived (pty both ways + program); floor: line time, plus the "
        "adapter's latency for every reply\n");
    std::printf(
        "window progress bar (%s), per operation: 64 KiB Read %.0f paints, %.1f ms between exchanges "
        "(%.2f %% of its line time); 2 KiB 93C Write %.0f paints, %.1f ms between exchanges (%.2f %%)\n",
        platform.constData(), field(bar, "progress64k_paints"), field(bar, "progress64k_critical_ms"),
        0.1 * field(bar, "progress64k_critical_ms") / rows[QStringLiteral("read-24-512")].line,
        field(bar, "progress2k_paints"), field(bar, "progress2k_critical_ms"),
        0.1 * field(bar, "progress2k_critical_ms") / rows[QStringLiteral("write-93c-86")].line);
    std::printf(
        "other work on the machine meanwhile: %.0f %% of its processors during the paced runs, %.0f %% "
        "during the unpaced ones, %.0f %% during the start-ups\n",
        100 * pacedOther, 100 * unpacedOther, 100 * startups.otherLoad);
    printStartups(startups, platform);
    printDataWindow(dataWindow);
    printStations(stations);
    printProduction(production);
    std::printf("\n");

    QStringList summary;
    bool allMet = failures == 0;
    for (const BenchCase &benchCase : BenchCases) {
        if (!benchCase.reference)
            continue;
        const Row &row = rows[QLatin1String(benchCase.key)];
        const Row &reference = rows[QLatin1String(benchCase.reference)];
        const double ratio =
            benchCase.paced ? row.wall / reference.wall : row.perExchange / reference.perExchange;
        const bool met = ratio <= (benchCase.paced ? PacedRatioTarget : UnpacedRatioTarget);
        allMet = allMet && met;
        summary << QStringLiteral("%1 %2 x bare %3")
                       .arg(QLatin1String(benchCase.key))
                       .arg(ratio, 0, 'f', 4)
                       .arg(mark(met));
        if (!benchCase.paced)
            continue;
        const double excess = row.turnUs - reference.turnUs;
        const bool turnMet = excess <= TurnaroundExcessTargetUs;
        allMet = allMet && turnMet;
        summary << QStringLiteral("%1 turnaround +%2 us over bare %3")
                       .arg(QLatin1String(benchCase.key))
                       .arg(excess, 0, 'f', 1)
                       .arg(mark(turnMet));
    }
    for (const BenchCase &benchCase : BenchCases) {
        if (!benchCase.faultFree)
            continue;
        const double extra =
            rows[QLatin1String(benchCase.key)].wall - rows[QLatin1String(benchCase.faultFree)].wall;
        const bool met = extra <= FaultCostTarget;
        allMet = allMet && met;
        summary << QStringLiteral("%1 +%2 s over %3 %4")
                       .arg(QLatin1String(benchCase.key))
                       .arg(extra, 0, 'f', 3)
                       .arg(QLatin1String(benchCase.faultFree))
                       .arg(mark(met));
    }
    // How soon an operation ends that cannot go on: stopped by its wake-up, or talking to nobody.
    for (const BenchCase &benchCase : BenchCases) {
        if (benchCase.abortAfterMs <= 0 && !benchCase.answersNothing)
            continue;
        const bool stopped = benchCase.abortAfterMs > 0;
        const double value = stopped ? medianOf(runsByCase[QLatin1String(benchCase.key)],
                                                [](const Figures &f) { return field(f, "abort_ms"); })
                                     : rows[QLatin1String(benchCase.key)].wall;
        const bool met = value <= (stopped ? AbortTargetMs : SilentTargetSeconds);
        allMet = allMet && met;
        summary << (stopped ? QStringLiteral("%1 ended %2 ms after the wake-up %3")
                            : QStringLiteral("%1 no connection after %2 s %3"))
                       .arg(QLatin1String(benchCase.key))
                       .arg(value, 0, 'f', stopped ? 2 : 3)
                       .arg(mark(met));
    }
    const double share = rows[QStringLiteral("read-24-512")].share;
    const bool shareMet = share <= ProcessorShareTarget;
    summary << QStringLiteral("cpu paced read %1 % %2").arg(100 * share, 0, 'f', 2).arg(mark(shareMet));
    bool startupMet = false;
    summary << startupSummary(startups, startupMet);
    summary << QStringLiteral("ormis24 peak RSS %1 MiB").arg(appMiB, 0, 'f', 1);
    bool dataWindowMet = false;
    summary << dataWindowSummary(dataWindow, dataWindowMet);
    bool stationsMet = false;
    summary << stationsSummary(stations, stationsMet);
    bool productionMet = false;
    summary << productionSummary(production, productionMet);
    allMet = allMet && shareMet && startupMet && dataWindowMet && stationsMet && productionMet;
    const double benchSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - benchStart).count();
    std::printf("SUMMARY %s: %s (bench %.0f s%s)\n", allMet ? "all targets met" : "targets missed",
                qPrintable(summary.join(QStringLiteral("; "))), benchSeconds,
                failures ? qPrintable(QStringLiteral(", %1 failed runs").arg(failures)) : "");
    return failures == 0 ? 0 : 1;
}
