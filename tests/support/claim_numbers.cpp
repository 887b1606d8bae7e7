// A second run on the same numbers file, for the test of two processes claiming at once: waits
// until the gate file is there, then claims COUNT numbers for STATION, marking every fifth claim failed
// and the others used, and prints each as "used N" or "failed N". Exit 0 when every claim and mark
// went through.
#include "production/numbers_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: ormis_claim_numbers FILE GATE STATION COUNT\n");
        return 2;
    }
    const QString path = arguments[1];
    const QString gate = arguments[2];
    const QString station = arguments[3];
    const int count = arguments[4].toInt();
    NumbersFile file;
    if (const NumbersFileProblem problem = file.open(path, NumberRange{1, 1, UINT64_MAX, false})) {
        std::fprintf(stderr, "open: error %d line %lld errno %d\n", static_cast<int>(problem.error),
                     static_cast<long long>(problem.line), problem.systemError);
        return 1;
    }
    while (!QFileInfo::exists(gate))
        QThread::usleep(200);
    for (int i = 0; i < count; ++i) {
        const NumberClaim claim = file.claim(station, QStringLiteral("0000000%1").arg(i % 10), QString());
        if (claim.kind != NumberClaim::Kind::Claimed) {
            std::fprintf(stderr, "claim: kind %d error %d\n", static_cast<int>(claim.kind),
                         static_cast<int>(claim.problem.error));
            return 1;
        }
        // Every fifth chip fails, and its number goes to the next claim, of whichever process.
        const bool fail = i % 5 == 4;
        const NumbersFileProblem problem = fail ? file.markFailed(claim.number, station, QString(), QString())
                                                : file.markUsed(claim.number, station, QString(), QString());
        if (problem) {
            std::fprintf(stderr, "mark: error %d\n", static_cast<int>(problem.error));
            return 1;
        }
        std::printf("%s %llu\n", fail ? "failed" : "used", static_cast<unsigned long long>(claim.number));
    }
    return 0;
}
