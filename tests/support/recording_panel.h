#pragma once

#include "session/session_relay.h"

#include <QList>
#include <functional>

// One thing an operation told or asked its panel, in the order it happened.
struct PanelEvent {
    enum class Kind { Asked, Mismatch, Outcome };
    Kind kind = Kind::Outcome;
    OperationOutcome outcome = OperationOutcome::Done; // Outcome
    Difference difference;                             // Mismatch
    friend bool operator==(const PanelEvent &, const PanelEvent &) = default;
};

inline PanelEvent asked() {
    return {PanelEvent::Kind::Asked, {}, {}};
}
inline PanelEvent told(OperationOutcome outcome) {
    return {PanelEvent::Kind::Outcome, outcome, {}};
}
inline PanelEvent mismatchAt(std::uint32_t address, std::uint8_t expected, std::uint8_t found) {
    return {PanelEvent::Kind::Mismatch, OperationOutcome::Mismatch, {address, expected, found}};
}

char *toString(const PanelEvent &event);
char *toString(OperationOutcome outcome);

// The front end's side of an operation as a record: what the operation showed and asked, in order,
// and every result told (through a SessionRelay, as the window is told: OperationsRig; or as a bare
// panel of the operations); replace questions answered from a queue (No when it is empty); a hook
// that runs while something is being told, where a window's modal box would be open.
class RecordingPanel final : public SessionFront {
public:
    QList<PanelEvent> events;
    QList<OperationResult> results; // every result told, in order
    QList<bool> replaceAnswers;
    std::function<void(const PanelEvent &)> whileTold;
    FileFormat format = FileFormat::PlainBinary; // what OutputFormat answers
    int started = 0;                             // chip operations posted
    int finished = 0;                            // and ended
    int progressMaximum = 100;
    int progressPosition = 0;
    QList<int> progressPositions;
    std::function<void(int)> onProgress; // runs at every move of the bar, as the window would repaint
    std::function<void(const OperationResult &)> onEnded; // runs as an operation has ended

    bool running() const { return started > finished; }

    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override;
    bool ConfirmReplace(const QString &fileName) override;
    std::optional<FileFormat> OutputFormat() override { return format; }
    void ShowMismatch(const Difference &difference) override;
    void ShowIdentification(const OperationResult &result) override { Told(result); }
    void OperationStarted(const OperationRequest &request) override;
    void ShowOutcome(const OperationResult &result) override { Told(result); }
    void OperationEnded(const OperationResult &result) override;
    // What came of an operation.
    void Told(const OperationResult &result);

private:
    void tell(const PanelEvent &event);
};
