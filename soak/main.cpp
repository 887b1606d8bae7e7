// ormis24-soak: a reliability campaign against ormis24-cli. Each run draws a chip, a data file, a
// command and a set of the simulator's faults from its seed, runs ormis24-sim and ormis24-cli as
// separate processes, and holds what came of it to the oracle (soak_oracle.h). Runs go to worker
// processes of this program, several at a time, so that one run can neither disturb nor take
// down another.
#include "soak_oracle.h"
#include "soak_plan.h"
#include "soak_run.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// The environment variable wins over the path compiled in, so another build of the program can be
// tested without rebuilding this one.
QString cliProgram() {
    const QString fromEnv = qEnvironmentVariable("ORMIS24_CLI");
    return fromEnv.isEmpty() ? QStringLiteral(ORMIS24_CLI_DEFAULT_PATH) : fromEnv;
}

// Flushed line by line, so that output reaches a pipe or file at once and the plan printed by
// replay() is visible while the run is still going.
void print(const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One run, as a worker reports it to the campaign.
struct RunSummary {
    // Real runs count from 1, so 0 marks a summary that was never filled in; campaign() relies on
    // this to notice a worker's unusable output.
    int run = 0;
    SoakCommand command = SoakCommand::Read;
    QList<FaultKind> kinds;
    // Text and not a number, because it also holds "timeout", "signal N", "setup failed" and, from
    // campaign(), "worker failed".
    QString exit;
    QStringList violations;
    double seconds = 0;
    bool everyReplyArrives = false; // see SoakPlan::everyReplyArrives
    // recoveryOf() compares this with SilentLineMs to decide whether giving up is excused.
    unsigned openingSelectsDelayMs = 0;
};

// The keys must stay in step with fromJson(). Enums travel as plain integers, which is sound
// because campaign() starts its workers from its own executable, so both ends share the same
// numbering.
QJsonObject toJson(const SoakPlan &plan, const RunRecord &record, const Verdict &verdict) {
    QJsonArray kinds;
    for (FaultKind kind : plan.kinds())
        kinds.append(static_cast<int>(kind));
    return {{"run", plan.run},
            {"command", static_cast<int>(plan.command)},
            {"kinds", kinds},
            {"exit", verdict.exit},
            {"violations", QJsonArray::fromStringList(verdict.violations)},
            {"seconds", record.seconds},
            {"arrives", plan.everyReplyArrives()},
            {"opening", static_cast<int>(plan.openingSelectsDelayMs())}};
}

// Absent keys give zero or empty values instead of an error, so an empty object becomes run 0,
// which the caller must check for.
RunSummary fromJson(const QJsonObject &json) {
    RunSummary summary;
    summary.run = json.value("run").toInt();
    summary.command = static_cast<SoakCommand>(json.value("command").toInt());
    for (const QJsonValue &kind : json.value("kinds").toArray())
        summary.kinds << static_cast<FaultKind>(kind.toInt());
    summary.exit = json.value("exit").toString();
    for (const QJsonValue &violation : json.value("violations").toArray())
        summary.violations << violation.toString();
    summary.seconds = json.value("seconds").toDouble();
    summary.everyReplyArrives = json.value("arrives").toBool();
    summary.openingSelectsDelayMs = static_cast<unsigned>(json.value("opening").toInt());
    return summary;
}

// Writes the summary as one JSON object, the only thing campaign() parses from standard output.
// Violations travel inside it and the status stays 0, so a run that broke the oracle is not
// mistaken for a worker that failed.
int worker(std::uint64_t seed, int run) {
    const SoakPlan plan = MakePlan(seed, run);
    const RunRecord record = ExecuteRun(plan, cliProgram());
    const Verdict verdict = Judge(plan, record);
    print(QString::fromUtf8(QJsonDocument(toJson(plan, record, verdict)).toJson(QJsonDocument::Compact)));
    return 0;
}

// The plan is rebuilt from seed and run number alone, so nothing has to be saved from the
// campaign. Unlike worker(), it runs in this process and returns 1 when the oracle finds a
// violation.
int replay(std::uint64_t seed, int run) {
    const SoakPlan plan = MakePlan(seed, run);
    // Printed ahead of the run, so that the faults drawn are known even if the run itself does not
    // come to an end.
    print(plan.describe());
    print(QStringLiteral("ormis24-sim %1").arg(plan.simulatorArguments().join(' ')));
    const RunRecord record = ExecuteRun(plan, cliProgram());
    const Verdict verdict = Judge(plan, record);
    print(QStringLiteral("ormis24-cli %1").arg(record.cliArguments.join(' ')));
    print(QStringLiteral("\n--- frame log ---"));
    // The log and the program's outputs are written as they are, without the newline print() would
    // add.
    std::fputs(record.log.toLocal8Bit().constData(), stdout);
    print(QStringLiteral("--- ormis24-cli standard output ---"));
    std::fputs(record.out.constData(), stdout);
    print(QStringLiteral("--- ormis24-cli standard error ---"));
    std::fputs(record.err.constData(), stdout);
    print(QStringLiteral("---"));
    print(
        QStringLiteral("exit %1 after %2 s%3")
            .arg(verdict.exit)
            .arg(record.seconds, 0, 'f', 2)
            .arg(record.interruptSent
                     ? QStringLiteral(", Ctrl-C sent with %1 requests logged").arg(record.requestsAtInterrupt)
                     : QString()));
    // Pairs each status the oracle would have accepted with its reason. It stays empty, shown as
    // "-", when judging stopped before the contents were compared, as after a timeout.
    QStringList allowed;
    for (auto it = verdict.allowed.begin(); it != verdict.allowed.end(); ++it)
        allowed << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
    print(QStringLiteral("correct exit statuses: %1").arg(allowed.isEmpty() ? "-" : allowed.join(", ")));
    if (verdict.violations.isEmpty())
        print(QStringLiteral("no violation"));
    for (const QString &violation : verdict.violations)
        print(QStringLiteral("VIOLATION: %1").arg(violation));
    return verdict.violations.isEmpty() ? 0 : 1;
}

// Runs worker processes, up to `jobs` at a time, until `runs` have run or `minutes` have passed.
QList<RunSummary> campaign(std::uint64_t seed, int runs, double minutes, int jobs) {
    QList<RunSummary> summaries;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int next = 1;
    int running = 0;
    // Zero minutes means no time limit; 0.5 gives 30000 ms. The limit only holds back new runs,
    // and those already started are waited for.
    auto timeLeft = [&] { return minutes <= 0 || clock.elapsed() < static_cast<qint64>(minutes * 60000); };
    // A limit of 0 runs means no cap on their number; otherwise run numbers go from 1 to runs
    // inclusive.
    auto more = [&] { return (runs <= 0 || next <= runs) && timeLeft(); };
    // Fills the free slots, and is called again by each worker that finishes. It is a
    // std::function so that the handler inside can name it. The handler holds the locals by
    // reference, which works because this function stays in loop.exec() until the last worker is
    // done.
    std::function<void()> launch = [&] {
        while (running < jobs && more()) {
            const int run = next++;
            auto *process = new QProcess;
            // process and run are captured by value: both belong to one round of the loop, while
            // next has moved on by the time the worker finishes.
            QObject::connect(process, &QProcess::finished, process, [&, process, run] {
                const QByteArray out = process->readAllStandardOutput();
                const QByteArray err = process->readAllStandardError();
                RunSummary summary = fromJson(QJsonDocument::fromJson(out.trimmed()).object());
                // Output that is no valid JSON yields run 0, which never equals a run number from
                // 1 up, so this one test covers garbled, missing and mismatched reports. A worker
                // ended by a signal is refused even if its report looks complete.
                if (summary.run != run || process->exitStatus() != QProcess::NormalExit) {
                    // The plan is drawn again here because the worker's report cannot be used; the
                    // same seed and run give the command and faults, so the failure still lands in
                    // the right table rows.
                    const SoakPlan plan = MakePlan(seed, run);
                    summary = RunSummary{run,
                                         plan.command,
                                         plan.kinds(),
                                         QStringLiteral("worker failed"),
                                         {},
                                         0,
                                         plan.everyReplyArrives(),
                                         plan.openingSelectsDelayMs()};
                    // Recording this as a violation makes the campaign exit with 1. At most the
                    // last 2000 bytes of the worker's standard error are kept.
                    summary.violations
                        << QStringLiteral("the worker for this run failed (%1 %2): %3")
                               .arg(process->exitStatus() == QProcess::CrashExit ? "signal" : "exit")
                               .arg(process->exitCode())
                               .arg(QString::fromLocal8Bit(err.right(2000)));
                }
                // Progress goes to standard error, one character per run, leaving standard output
                // to the report.
                std::fputc(summary.violations.isEmpty() ? '.' : 'X', stderr);
                std::fflush(stderr);
                summaries << summary;
                // Deletion is put off to the event loop, since this handler is running on a signal
                // of that very object.
                process->deleteLater();
                // The slot must be freed before launch(), which starts nothing while running
                // equals jobs. With 2 jobs, running drops to 1, launch() brings it back to 2, and
                // the campaign goes on. Only if it is still 0 afterwards is no work left, and the
                // loop may quit.
                --running;
                launch();
                if (running == 0)
                    loop.quit();
            });
            process->start(QCoreApplication::applicationFilePath(),
                           {"--worker", "--seed", QString::number(seed), "--run", QString::number(run)});
            ++running;
        }
    };
    launch();
    // The loop is left only from a worker's finished handler, so entering it with no worker
    // started would never return.
    if (running > 0)
        loop.exec();
    std::fputc('\n', stderr);
    // Summaries were added in the order workers finished, which varies with load; sorting by run
    // number gives the report a steady order.
    std::sort(summaries.begin(), summaries.end(),
              [](const RunSummary &a, const RunSummary &b) { return a.run < b.run; });
    return summaries;
}

// A select answered later than this cannot be told from a programmer that is not there: a silent
// line gives its "no connection" after the same two seconds as ever.
constexpr unsigned SilentLineMs = 2000;

// Where every reply arrived, whole and within 3 s, the program must get through: it may give up
// ("no connection", exit 5) only where a reply did not come, or where an operation's opening select
// was answered so late that only a silent line looks the same.
struct Recovery {
    // Counts just the runs whose every reply arrives; the other fields cover subsets of these.
    int runs = 0;
    // The sum of the two lists below: each run that gave up goes into one or the other.
    int gaveUp = 0;
    // Run numbers that gave up although their opening selects were answered in time; with
    // --all-recover, a single one makes main() return 1.
    QList<int> unexplained;
    QList<int> slowOpening; // gave up where an opening select was answered that late
    // Of them, the runs whose every opening select was answered in time to be told from a silent
    // line, and the runs drawn at random (no pattern drawn on purpose): how many, and gave up.
    int toldRuns = 0;
    int toldGaveUp = 0;
    int randomRuns = 0;
    int randomGaveUp = 0;
};

// Sorts the runs that should have got through by whether they did. A run with exit 5 and an
// opening delay of 2500 ms raises runs and gaveUp and is listed in slowOpening, but counts in
// neither told figure. With a delay of 1500 ms it would count in both and be listed in
// unexplained.
Recovery recoveryOf(const QList<RunSummary> &summaries) {
    Recovery recovery;
    for (const RunSummary &summary : summaries) {
        if (!summary.everyReplyArrives)
            continue;
        // The limit itself still counts as in time: 2000 ms is told, 2001 ms is not.
        const bool told = summary.openingSelectsDelayMs <= SilentLineMs;
        // A run with no fault kinds at all also counts as random, as none_of() is true for an
        // empty list.
        const bool random = std::none_of(summary.kinds.begin(), summary.kinds.end(), IsPatternKind);
        ++recovery.runs;
        recovery.toldRuns += told ? 1 : 0;
        recovery.randomRuns += random ? 1 : 0;
        // A timeout counts as giving up too. Any other status, even an error such as 7, leaves the
        // run among the recovered.
        if (summary.exit != QLatin1String("5") && summary.exit != QLatin1String("timeout"))
            continue;
        ++recovery.gaveUp;
        recovery.toldGaveUp += told ? 1 : 0;
        recovery.randomGaveUp += random ? 1 : 0;
        (told ? recovery.unexplained : recovery.slowOpening) << summary.run;
    }
    return recovery;
}

// Prints the table by fault and command, then the totals, the recovery figures and last the
// violations, each run with the command line that replays it.
void printTable(std::uint64_t seed, const QList<RunSummary> &summaries, double seconds) {
    struct Row {
        int runs = 0;
        std::map<QString, int> exits;
        int violations = 0;
    };
    // Keyed by fault, then command, as integers, so the rows come out grouped by fault in the
    // order of the enum values.
    std::map<std::pair<int, int>, Row> rows;
    for (const RunSummary &summary : summaries)
        for (FaultKind kind : summary.kinds) {
            // A run is counted in one row for each of its faults: a run with two faults adds 1 to
            // two rows, and a run with none appears in no row. The runs column therefore need not
            // add up to the number of runs.
            Row &row = rows[{static_cast<int>(kind), static_cast<int>(summary.command)}];
            ++row.runs;
            ++row.exits[summary.exit];
            row.violations += summary.violations.isEmpty() ? 0 : 1;
        }
    // Negative widths align to the left, positive ones to the right. The row format further down
    // uses the same widths and must change together with these.
    print(QStringLiteral("%1 %2 %3  %4 %5")
              .arg("fault", -16)
              .arg("command", -18)
              .arg("runs", 5)
              .arg("exit statuses seen", -40)
              .arg("violations", 10));
    for (const auto &[key, row] : rows) {
        QStringList exits;
        for (const auto &[exit, count] : row.exits)
            exits << QStringLiteral("%1:%2").arg(exit).arg(count);
        print(QStringLiteral("%1 %2 %3  %4 %5")
                  .arg(FaultKindName(static_cast<FaultKind>(key.first)), -16)
                  .arg(SoakCommandName(static_cast<SoakCommand>(key.second)), -18)
                  .arg(row.runs, 5)
                  .arg(exits.join(' '), -40)
                  .arg(row.violations, 10));
    }
    // Counted again from the summaries, as adding up the rows would count a run with several
    // faults more than once.
    int violating = 0;
    int patterns = 0;
    int patternsViolating = 0;
    for (const RunSummary &summary : summaries) {
        violating += summary.violations.isEmpty() ? 0 : 1;
        if (std::any_of(summary.kinds.begin(), summary.kinds.end(), IsPatternKind)) {
            ++patterns;
            patternsViolating += summary.violations.isEmpty() ? 0 : 1;
        }
    }
    print(QStringLiteral("\nseed %1: %2 runs in %3 min, %4 with oracle violations")
              .arg(seed)
              .arg(summaries.size())
              .arg(seconds / 60, 0, 'f', 1)
              .arg(violating));
    // Sets the share of pattern runs that came out beside the share they are drawn with: 12 of 200
    // runs shows as 6.0 %. An empty campaign prints 0.0 and avoids the division by zero.
    print(QStringLiteral("hard patterns drawn on purpose (late+...): %1 of %2 runs (%3 %, drawn with %4 %), "
                         "%5 of them with oracle violations")
              .arg(patterns)
              .arg(summaries.size())
              .arg(summaries.isEmpty() ? 0.0 : 100.0 * patterns / summaries.size(), 0, 'f', 1)
              .arg(100 * PatternShare, 0, 'f', 1)
              .arg(patternsViolating));
    const Recovery recovery = recoveryOf(summaries);
    QStringList unexplained;
    // At most 20 run numbers are listed, to keep the line readable; the counts printed with them
    // still cover all runs.
    for (int run : recovery.unexplained.mid(0, 20))
        unexplained << QString::number(run);
    QStringList slowOpening;
    for (int run : recovery.slowOpening.mid(0, 20))
        slowOpening << QString::number(run);
    // The percentage is taken over the runs whose every reply arrives, not over the whole
    // campaign, and reads 100.0 when there were none.
    print(
        QStringLiteral(
            "every reply arrives within 3 s: %1 runs, %2 recovered (%3 %); of the %4 that ended with "
            "no connection, %5 had an operation's opening select answered more than %6 s late%7%8")
            .arg(recovery.runs)
            .arg(recovery.runs - recovery.gaveUp)
            .arg(recovery.runs ? 100.0 * (recovery.runs - recovery.gaveUp) / recovery.runs : 100.0, 0, 'f', 1)
            .arg(recovery.gaveUp)
            .arg(recovery.slowOpening.size())
            .arg(SilentLineMs / 1000)
            .arg(slowOpening.isEmpty() ? QString()
                                       : QStringLiteral(" (run(s) %1)").arg(slowOpening.join(' ')))
            .arg(unexplained.isEmpty()
                     ? QString()
                     : QStringLiteral("; the others: run(s) %1%2")
                           .arg(unexplained.join(' '), recovery.unexplained.size() > 20 ? " ..." : "")));
    // For 40 runs of which 1 gave up this gives "40 runs, 39 recovered (97.5 %)"; no runs at all
    // count as 100 %.
    auto share = [](int runs, int gaveUp) {
        return QStringLiteral("%1 runs, %2 recovered (%3 %)")
            .arg(runs)
            .arg(runs - gaveUp)
            .arg(runs ? 100.0 * (runs - gaveUp) / runs : 100.0, 0, 'f', 1);
    };
    print(QStringLiteral("  of them, every opening select answered within %1 s: %2; drawn at random: %3")
              .arg(SilentLineMs / 1000)
              .arg(share(recovery.toldRuns, recovery.toldGaveUp),
                   share(recovery.randomRuns, recovery.randomGaveUp)));
    for (const RunSummary &summary : summaries) {
        if (summary.violations.isEmpty())
            continue;
        // %1 stands in the text twice and the first arg() fills both, so the heading and the
        // replay command name the same run.
        print(QStringLiteral("\nrun %1 (%2; exit %3), replay: ormis24-soak --seed %4 --run %1")
                  .arg(summary.run)
                  .arg(SoakCommandName(summary.command), summary.exit)
                  .arg(seed));
        for (const QString &violation : summary.violations)
            print(QStringLiteral("  %1").arg(violation));
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ormis24-soak"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORMIS24_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reliability campaign: randomized faulty runs of ormis24-cli against ormis24-sim, each held to an "
        "oracle.\n"
        "Exit status 0 when no run broke the oracle, 1 when one did, 2 on a usage error.");
    parser.addHelpOption();
    const QCommandLineOption seedOption("seed", "Campaign seed (default: drawn, and printed).", "S");
    const QCommandLineOption runOption(
        "run", "With --seed: replay run K alone, with its frame log and the program's output.", "K");
    const QCommandLineOption runsOption("runs", "At most N runs (default 100 without --minutes).", "N");
    const QCommandLineOption minutesOption("minutes", "Start no run after M minutes.", "M");
    const QCommandLineOption jobsOption("jobs", "Runs side by side (default 2).", "J", "2");
    const QCommandLineOption recoverOption(
        "all-recover", "Also exit 1 when a run where every reply arrived within 3 s ended with no connection "
                       "(but for an opening select answered more than 2 s late, as a silent line looks).");
    QCommandLineOption workerOption("worker", "Internal: carry out one run and report it as JSON.");
    // Left out of --help because campaign() alone is meant to pass it, together with --seed and
    // --run.
    workerOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions(
        {seedOption, runOption, runsOption, minutesOption, jobsOption, recoverOption, workerOption});
    parser.process(application);

    bool ok = true;
    // Drawn from 0 to 999999999 unless --seed replaces it. A campaign prints the seed it uses, and
    // each failing run's replay line repeats it.
    std::uint64_t seed = QRandomGenerator::global()->bounded(1000000000u);
    if (parser.isSet(seedOption))
        seed = parser.value(seedOption).toULongLong(&ok);
    // 0 stands for no --run given, which is why a given run number has to be at least 1.
    const int run = parser.isSet(runOption) ? parser.value(runOption).toInt(&ok) : 0;
    const double minutes = parser.isSet(minutesOption) ? parser.value(minutesOption).toDouble(&ok) : 0;
    // The default of 100 applies only without a time limit: --minutes 5 alone gives runs = 0, so
    // time alone ends the campaign, while --runs 50 --minutes 5 stops at whichever comes first.
    int runs = parser.isSet(runsOption) ? parser.value(runsOption).toInt(&ok) : (minutes > 0 ? 0 : 100);
    const int jobs = parser.value(jobsOption).toInt(&ok);
    // --run needs --seed, because a freshly drawn seed would give a different plan from the run to
    // be replayed.
    if (!ok || jobs < 1 || runs < 0 || minutes < 0 ||
        (parser.isSet(runOption) && (run < 1 || !parser.isSet(seedOption)))) {
        std::fputs("ormis24-soak: bad option value (see --help)\n", stderr);
        return 2;
    }
    // Must come before the replay test: a worker is also given --run, and would otherwise print a
    // replay where campaign() expects JSON.
    if (parser.isSet(workerOption))
        return worker(seed, run);
    if (run > 0)
        return replay(seed, run);

    std::fprintf(stderr, "ormis24-soak: seed %llu, %d job(s)\n", static_cast<unsigned long long>(seed), jobs);
    QElapsedTimer clock;
    clock.start();
    const QList<RunSummary> summaries = campaign(seed, runs, minutes, jobs);
    printTable(seed, summaries, static_cast<double>(clock.elapsed()) / 1000);
    // Violations decide the status first, whatever options were given; recovery is considered only
    // when no run has any.
    for (const RunSummary &summary : summaries)
        if (!summary.violations.isEmpty())
            return 1;
    // Runs excused by a late opening select are in slowOpening and do not count here.
    if (parser.isSet(recoverOption) && !recoveryOf(summaries).unexplained.isEmpty())
        return 1;
    return 0;
}
