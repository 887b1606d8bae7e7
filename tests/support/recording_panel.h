#pragma once

#include "operations/operator_panel.h"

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

// The caller's side of an operation as a record: what the operation showed and asked, in order,
// and every result told, as a front end tells it when the operation has returned (OperationsRig
// does); replace questions answered from a queue (No when it is empty); a hook that runs while
// something is being told, where a window's modal box would be open.
class RecordingPanel final : public OperatorPanel {
public:
    QList<PanelEvent> events;
    QList<OperationResult> results; // every result told, in order
    QList<bool> replaceAnswers;
    std::function<void(const PanelEvent &)> whileTold;
    FileFormat format = FileFormat::PlainBinary; // what OutputFormat answers
    int started = 0;                             // chip operations that passed their guards
    int finished = 0;                            // and that have returned
    bool identificationShown = false;
    bool progressUsed = false; // the operation got as far as setting the bar up
    int progressMaximum = 100;
    int progressPosition = 0;
    QList<int> progressPositions;
    std::function<void(int)> onProgress; // runs at every move of the bar, as the window would repaint

    bool running() const { return started > finished; }

    void SetProgressMaximum(int maximum) override {
        progressMaximum = maximum;
        progressUsed = true;
    }
    void SetProgressPosition(int position) override;
    bool ConfirmReplace(const QString &fileName) override;
    FileFormat OutputFormat() override { return format; }
    void ShowMismatch(const Difference &difference) override;
    void ShowIdentification(const OperationResult &result) override;
    // What came of an operation, told once it has returned.
    void Told(const OperationResult &result);

private:
    void tell(const PanelEvent &event);
};
