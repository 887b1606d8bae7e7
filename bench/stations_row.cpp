#include "bench_cases.h"

#include "simulator/simulator_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// An unset variable and one set to nothing are treated alike: both fall back to the path fixed at
// build time.
QByteArray cliPath() {
    const QByteArray fromEnv = qgetenv("ORMIS24_CLI");
    return fromEnv.isEmpty() ? QByteArray(ORMIS24_CLI_DEFAULT_PATH) : fromEnv;
}

// Both times stay NaN until the child has been reaped. A child that ran but exited with an error
// leaves real times and ok false, so callers go by ok and not by the times.
struct CliTimes {
    double wallSeconds = std::nan("");
    double cpuSeconds = std::nan("");
    bool ok = false;
};

// Runs ormis24-cli to its end and takes its wall time and the processor time it used, all its
// threads together, from the kernel's account of the child.
CliTimes runCli(const QList<QByteArray> &arguments) {
    const QByteArray program = cliPath();
    // The vector borrows the bytes of program and arguments, so both must outlive the spawn call.
    // The const_cast is there because the call takes non-const pointers.
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    // The null pointer marks the end of the list; without it the call would read past the last
    // argument.
    argv.push_back(nullptr);
    CliTimes times;
    // Taken before the spawn, so creating the process counts towards the wall time.
    const auto start = std::chrono::steady_clock::now();
    // What it says goes nowhere: the figures are the bench's output.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The path is used as it stands, with no search along PATH. The call returns an error number,
    // and zero means the child exists and has to be waited for.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return times;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage for children would add up every run
    // so far.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return times;
    times.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval &value) { return value.tv_sec + value.tv_usec / 1e6; };
    // User and system time of all threads are added, so the sum can exceed the wall time.
    times.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal is a failure too, since WIFEXITED is false for it.
    times.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return times;
}

// `count` stations, each a simulated 24 "512" on its own line paced at 115200 baud, write the
// same 64 KiB file in one run of the command line.
CliTimes writeOnStations(int count, const QString &file) {
    // The simulators live until the function returns, which is after runCli has finished, so every
    // terminal stays there for the whole run.
    std::vector<std::unique_ptr<SimulatorProcess>> devices;
    QList<QByteArray> arguments;
    for (int i = 0; i < count; ++i) {
        // COM numbers no one maps: the stations are named by their paths.
        devices.push_back(
            std::make_unique<SimulatorProcess>(QStringList{"--chip", "24:512", "--baud", "115200", "--serial",
                                                           QString::asprintf("BE0000%02X", i)},
                                               40 + i));
        // One station that does not start gives up the whole run; those already started go when
        // the vector is destroyed.
        if (!devices.back()->start()) {
            std::fprintf(stderr, "ormis24-bench: %s\n", qPrintable(devices.back()->errorString()));
            return {};
        }
        arguments << "-p" << devices.back()->slavePath().toLocal8Bit();
    }
    // One -p for each station comes first, then the chip and the file once for all of them.
    arguments << "-c"
              << "24:512"
              << "-q"
              << "write"
              << "--no-verify" << QFile::encodeName(file);
    return runCli(arguments);
}

} // namespace

StationsFigures measureStations(int rounds) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    QByteArray bytes(65536, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    out.close();

    std::fprintf(stderr, "stations ");
    std::vector<double> one, four, eight, fourShare, eightShare;
    StationsFigures figures;
    figures.rounds = rounds;
    // One alone, four and eight in turn, round after round, so that each sees the same machine.
    for (int round = 0; round < rounds; ++round) {
        const CliTimes alone = writeOnStations(1, file);
        const CliTimes quartet = writeOnStations(4, file);
        const CliTimes octet = writeOnStations(8, file);
        const bool ok = alone.ok && quartet.ok && octet.ok;
        std::fputc(ok ? '.' : 'x', stderr);
        if (!ok) {
            ++figures.failures;
            continue;
        }
        one.push_back(alone.wallSeconds);
        four.push_back(quartet.wallSeconds);
        eight.push_back(octet.wallSeconds);
        fourShare.push_back(quartet.cpuSeconds / 4 / quartet.wallSeconds);
        eightShare.push_back(octet.cpuSeconds / 8 / octet.wallSeconds);
    }
    std::fputs("\n", stderr);
    figures.oneSeconds = medianOfNumbers(one);
    figures.fourSeconds = medianOfNumbers(four);
    figures.eightSeconds = medianOfNumbers(eight);
    figures.fourShare = medianOfNumbers(fourShare);
    figures.eightShare = medianOfNumbers(eightShare);
    return figures;
}
