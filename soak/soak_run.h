// Carries out one run: the simulator and ormis24-cli as separate processes in a folder of their
// own, Ctrl-C when the plan says so, a time limit, and what is left when both have gone.
#pragma once

#include "soak_plan.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct RunRecord {
    QString setupError; // the run could not be carried out at all; nothing else is set

    QStringList cliArguments;
    bool timedOut = false;
    bool crashed = false; // ended by a signal: `signal`
    int signal = 0;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    double seconds = 0;

    bool interruptSent = false;
    int requestsAtInterrupt = 0; // logged by the simulator when Ctrl-C was sent

    QString log;             // the simulator's frame log
    bool dumpExists = false; // the simulator dumps the chip only when there is one
    QByteArray dump;
    int simulatorExit = -1;           // after SIGTERM: 0, or -1 when it crashed
    QMap<QString, QByteArray> folder; // every file in the run's folder afterwards, by relative path
    QStringList leftovers;            // processes still there, and holders of the pseudo-terminal
};

// Limit for one run: generous, since a hang is what it is there to catch.
int RunTimeLimitMs(const SoakPlan &plan);

// `cli` is the ormis24-cli to run; the simulator is SimulatorProcess::program().
RunRecord ExecuteRun(const SoakPlan &plan, const QString &cli);
