#include "bench_cases.h"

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

constexpr double PacedRatioTarget = 1.02;
constexpr double UnpacedMicrosTarget = 80;
constexpr double ProcessorShareTarget = 0.03;
constexpr double StartupMillisTarget = 300;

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

StartupRun measureStartup(const QByteArray &program) {
    StartupRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char *arguments[] = {const_cast<char *>(program.constData()), nullptr};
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

void usage() {
    std::puts("Usage: ormis24-bench [--runs N] [--jobs N]\n"
              "Times Write, Read and Compare against ormis24-sim on a line paced at 115200 baud and\n"
              "on an unpaced one, the window's progress bar and the program's start-up, and prints\n"
              "medians over N runs (default 5). Paced runs go J at a time (default 2).");
}

QString mark(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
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
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--jobs") == 0 && hasValue) {
            parallel = std::max(1, std::atoi(argv[++i]));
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

    std::fprintf(stderr, "\nstart-up ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORMIS24_STARTUP_PROBE", "1");
    QList<double> startupMillis, startupKiB;
    for (int run = 0; run < runs; ++run) {
        const StartupRun startup = measureStartup(appPath());
        std::fputc(std::isnan(startup.millis) ? 'x' : '.', stderr);
        if (!std::isnan(startup.millis)) {
            startupMillis << startup.millis;
            startupKiB << startup.residentKiB;
        }
    }
    std::fputs("\n\n", stderr);

    std::printf(
        "ormis24-bench: medians over %d runs; line time = bytes that crossed x 10 bits / 115200 baud\n\n",
        runs);
    std::printf("%-26s %6s %8s %8s %7s %7s %9s %8s %7s %7s %7s %6s %8s\n", "case", "exch", "bytes>", "bytes<",
                "line s", "wall s", "wall/line", "us/exch", "late us", "turn us", "cpu s", "cpu %",
                "RSS MiB");
    QMap<QString, double> ratios, micros, shares, lines;
    int failures = 0;
    for (const BenchCase &benchCase : BenchCases) {
        QList<Job> runsOfCase;
        for (const Job &job : benchCase.paced ? paced : unpaced)
            if (job.arguments.value(1) == QLatin1String(benchCase.key))
                runsOfCase << job;
        int good = 0;
        for (const Job &run : runsOfCase)
            good += run.figures.value(QStringLiteral("ok")) == 1 ? 1 : 0;
        failures += static_cast<int>(runsOfCase.size()) - good;
        auto of = [&](const char *name) {
            return medianOf(runsOfCase, [name](const Figures &f) { return field(f, name); });
        };
        const double ratio =
            medianOf(runsOfCase, [](const Figures &f) { return field(f, "wall_s") / field(f, "line_s"); });
        const double perExchange = medianOf(
            runsOfCase, [](const Figures &f) { return 1e6 * field(f, "wall_s") / field(f, "exchanges"); });
        const double share =
            medianOf(runsOfCase, [](const Figures &f) { return field(f, "cpu_s") / field(f, "wall_s"); });
        ratios[QLatin1String(benchCase.key)] = ratio;
        micros[QLatin1String(benchCase.key)] = perExchange;
        shares[QLatin1String(benchCase.key)] = share;
        lines[QLatin1String(benchCase.key)] = of("line_s");
        std::printf(
            "%-26s %6.0f %8.0f %8.0f %7.3f %7.3f %9.4f %8.1f %7.1f %7.1f %7.3f %6.2f %8.1f%s\n",
            benchCase.title, of("exchanges"), of("bytes_out"), of("bytes_in"), of("line_s"), of("wall_s"),
            ratio, perExchange, of("late_us"), of("turn_us"), of("cpu_s"), 100 * share, of("rss_kib") / 1024,
            good < runs ? qPrintable(QStringLiteral("  (%1 of %2 runs failed)").arg(runs - good).arg(runs))
                        : "");
    }
    const Figures &bar = progress.first().figures;
    const double startup = median(startupMillis);
    const double appMiB = median(startupKiB) / 1024;
    std::printf(
        "\nlate: reply sent past its line-time deadline (simulator); turn: reply sent to next request "
        "arrived (pty both ways + program)\n");
    std::printf(
        "window progress bar (%s), per operation: 64 KiB Read %.0f paints, %.1f ms between exchanges "
        "(%.2f %% of its line time); 2 KiB 93C Write %.0f paints, %.1f ms between exchanges (%.2f %%)\n",
        platform.constData(), field(bar, "progress64k_paints"), field(bar, "progress64k_critical_ms"),
        0.1 * field(bar, "progress64k_critical_ms") / lines[QStringLiteral("read-24-512")],
        field(bar, "progress2k_paints"), field(bar, "progress2k_critical_ms"),
        0.1 * field(bar, "progress2k_critical_ms") / lines[QStringLiteral("write-93c-86")]);
    std::printf(
        "other work on the machine meanwhile: %.0f %% of its processors during the paced runs, %.0f %% "
        "during the unpaced ones\n",
        100 * pacedOther, 100 * unpacedOther);
    std::printf("start-up to the painted main window: %.0f ms; peak resident memory of ormis24: %.1f MiB\n\n",
                startup, appMiB);

    QStringList summary;
    bool allMet = failures == 0;
    for (const BenchCase &benchCase : BenchCases) {
        if (!benchCase.paced || benchCase.operation == Operation::BareRead)
            continue;
        const double ratio = ratios[QLatin1String(benchCase.key)];
        const bool met = ratio <= PacedRatioTarget;
        allMet = allMet && met;
        summary << QStringLiteral("%1 %2 %3")
                       .arg(QLatin1String(benchCase.key))
                       .arg(ratio, 0, 'f', 4)
                       .arg(mark(met));
    }
    const double fast = micros[QStringLiteral("read-24-512-fast")];
    const bool fastMet = fast <= UnpacedMicrosTarget;
    summary << QStringLiteral("unpaced %1 us/exch %2").arg(fast, 0, 'f', 1).arg(mark(fastMet));
    const double share = shares[QStringLiteral("read-24-512")];
    const bool shareMet = share <= ProcessorShareTarget;
    summary << QStringLiteral("cpu paced read %1 % %2").arg(100 * share, 0, 'f', 2).arg(mark(shareMet));
    const bool startupMet = startup <= StartupMillisTarget;
    summary << QStringLiteral("start-up %1 ms %2").arg(startup, 0, 'f', 0).arg(mark(startupMet));
    summary << QStringLiteral("ormis24 peak RSS %1 MiB").arg(appMiB, 0, 'f', 1);
    allMet = allMet && fastMet && shareMet && startupMet;
    const double benchSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - benchStart).count();
    std::printf("SUMMARY %s: %s (bench %.0f s%s)\n", allMet ? "all targets met" : "targets missed",
                qPrintable(summary.join(QStringLiteral("; "))), benchSeconds,
                failures ? qPrintable(QStringLiteral(", %1 failed runs").arg(failures)) : "");
    return failures == 0 ? 0 : 1;
}
