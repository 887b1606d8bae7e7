#include "session_relay.h"

#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <optional>

// The session's panel: progress goes to the front end's thread as it comes, and is shown there in
// its own time; a question goes there too, and the operation waits for the answer. Once stopped,
// nothing is asked any more: a question waiting gets no answer, and the operation winds down.
class SessionRelay::Panel final : public OperatorPanel {
public:
    explicit Panel(SessionRelay &relay) : relay_(relay) {}

    void SetProgressMaximum(int maximum) override {
        QMetaObject::invokeMethod(
            &relay_,
            [this, maximum] {
                relay_.progressUsed_ = true;
                relay_.front_.SetProgressMaximum(maximum);
            },
            Qt::QueuedConnection);
    }
    void SetProgressPosition(int position) override {
        QMetaObject::invokeMethod(
            &relay_, [this, position] { relay_.front_.SetProgressPosition(position); }, Qt::QueuedConnection);
    }
    bool ConfirmReplace(const QString &fileName) override {
        return ask<bool>([this, fileName] { return relay_.front_.ConfirmReplace(fileName); }, false);
    }
    std::optional<FileFormat> OutputFormat() override {
        return ask<std::optional<FileFormat>>([this] { return relay_.front_.OutputFormat(); }, std::nullopt);
    }
    void ShowMismatch(const Difference &difference) override {
        ask<bool>(
            [this, difference] {
                relay_.front_.ShowMismatch(difference);
                return true;
            },
            false);
    }
    void ShowIdentification(const OperationResult &result) override {
        ask<bool>(
            [this, result] {
                relay_.front_.ShowIdentification(result);
                relay_.identificationShown_ = true;
                return true;
            },
            false);
    }

    void Abandon() {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        answered_.notify_all();
    }

private:
    // Asks on the front end's thread and waits for the answer; `unanswered` once stopped.
    template <typename Answer> Answer ask(std::function<Answer()> question, Answer unanswered) {
        auto answer = std::make_shared<std::optional<Answer>>();
        QMetaObject::invokeMethod(
            &relay_,
            [this, question = std::move(question), answer] {
                {
                    const std::lock_guard lock(mutex_);
                    if (abandoned_)
                        return;
                }
                const Answer given = question();
                const std::lock_guard lock(mutex_);
                *answer = given;
                answered_.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [&] { return answer->has_value() || abandoned_; });
        return answer->has_value() ? **answer : unanswered;
    }

    SessionRelay &relay_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool abandoned_ = false;
};

SessionRelay::SessionRelay(SessionFront &front, MemoryImage &image, QObject *parent)
    : QObject(parent), front_(front), image_(image), panel_(std::make_unique<Panel>(*this)),
      session_(*panel_) {}

SessionRelay::~SessionRelay() {
    Stop();
}

bool SessionRelay::Post(OperationRequest request) {
    if (running_)
        return false;
    running_ = true;
    progressUsed_ = false;
    identificationShown_ = false;
    front_.OperationStarted(request);
    session_.Post(std::move(request), [this](OperationResult result) {
        // Back on the front end's thread; dropped if the relay is gone by then.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { finish(result); }, Qt::QueuedConnection);
    });
    return true;
}

void SessionRelay::Stop() {
    session_.Wake().Raise();
    panel_->Abandon();
}

OperatorPanel &SessionRelay::SessionPanel() {
    return *panel_;
}

void SessionRelay::finish(const OperationResult &result) {
    ApplyRead(image_, result);
    if (!identificationShown_)
        front_.ShowOutcome(result);
    // The bar stays where the operation left it while the outcome is told.
    if (progressUsed_)
        front_.SetProgressPosition(0);
    running_ = false;
    progressUsed_ = false;
    front_.OperationEnded(result);
}
