/*
 * Questions, mismatches and outcomes all pass through tell(), which keeps their relative order in
 * one list; progress and the start and end counts are kept apart. Hooks run after the record is
 * updated, so they see the current event in it.
 */
#include "recording_panel.h"

#include <QTest>

char *toString(OperationOutcome outcome) {
    const std::string_view name = OutcomeName(outcome);
    return qstrdup(std::string(name).c_str());
}

char *toString(const PanelEvent &event) {
    switch (event.kind) {
    case PanelEvent::Kind::Asked:
        return qstrdup("asked to replace");
    case PanelEvent::Kind::Mismatch:
        // Address 0x1F with 0xFF expected and 0 found gives "mismatch at 0x001f: 0xff expected,
        // 0x00 found".
        return qstrdup(QString::asprintf("mismatch at 0x%04x: 0x%02x expected, 0x%02x found",
                                         event.difference.address, event.difference.expected,
                                         event.difference.found)
                           .toLatin1()
                           .constData());
    case PanelEvent::Kind::Outcome:
        break;
    }
    return qstrdup(("told " + std::string(OutcomeName(event.outcome))).c_str());
}

void RecordingPanel::SetProgressPosition(int position) {
    progressPosition = position;
    progressPositions << position;
    if (onProgress)
        onProgress(position);
}

bool RecordingPanel::ConfirmReplace(const QString &) {
    // Told before the queue is looked at, so whileTold can still supply the answer.
    tell(asked());
    return !replaceAnswers.isEmpty() && replaceAnswers.takeFirst();
}

void RecordingPanel::ShowMismatch(const Difference &difference) {
    tell(mismatchAt(difference.address, difference.expected, difference.found));
}

void RecordingPanel::OperationStarted(const OperationRequest &request) {
    // Identifications are skipped here and in OperationEnded alike; counting them on one side only
    // would upset running().
    started += request.kind != OperationKind::Identify ? 1 : 0;
}

void RecordingPanel::OperationEnded(const OperationResult &result) {
    // Counted before onEnded, so running() no longer includes this operation inside the hook.
    finished += result.operation != OperationKind::Identify ? 1 : 0;
    if (onEnded)
        onEnded(result);
}

void RecordingPanel::Told(const OperationResult &result) {
    // Stored ahead of tell(), so a whileTold hook finds the full result, not just its outcome.
    results << result;
    tell(told(result.outcome));
}

void RecordingPanel::tell(const PanelEvent &event) {
    events << event;
    if (whileTold)
        whileTold(event);
}
