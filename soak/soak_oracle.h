// Judges one run: from the plan, the simulator's frame log and what the run left behind, which
// exit statuses and which contents of the chip and the file are correct, and whether the program
// gave one of them.
//
// The frame log says what really happened on the line: which request each fault hit, and how
// often the program asked again. The oracle follows it exchange by exchange and holds the program
// to the device's answers: a request it should not have sent, an answer it should have taken or
// refused, an operation it should have ended or gone on with. Where the timing of a fault leaves
// the program's reaction open (a reply close to the one-second limit, Ctrl-C), it accepts each
// reaction that is correct, and only those.
#pragma once

#include "soak_plan.h"
#include "soak_run.h"

#include <QMap>
#include <QStringList>

// How late a reply may come and still be sure to be taken within the program's one-second wait,
// and how late it must come to be sure to miss it, with room for a loaded machine either side.
inline constexpr int OnTimeMs = 700;
inline constexpr int OverdueMs = 1300;

struct Verdict {
    QString exit;               // "0", "130", "signal 2", "timeout", "setup failed"
    QMap<int, QString> allowed; // exit statuses the oracle accepted, and why
    QStringList violations;
};

Verdict Judge(const SoakPlan &plan, const RunRecord &record);
