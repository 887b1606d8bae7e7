#pragma once

#include "operations/operator_panel.h"

#include <atomic>
#include <functional>

// Told of an operation's progress as it moves, on the thread the operation runs on.
class ProgressWatcher {
public:
    virtual ~ProgressWatcher() = default;
    virtual void began(OperationKind operation) = 0;
    virtual void moved(int position, int maximum) = 0;
    virtual void ended() = 0;
};

// The caller's part in an operation without a window. Nothing is asked: an existing file is replaced
// (the command is the confirmation) and a Read saves in the format given at the start. Nothing is
// shown in boxes: a difference and an identity are told with the result. The progress is kept where
// another thread may read it at any time, counted, and told to a watcher, if there is one.
class HeadlessPanel final : public OperatorPanel {
public:
    explicit HeadlessPanel(FileFormat format = FileFormat::PlainBinary) : format_(format) {}

    struct Progress {
        bool running = false;
        OperationKind operation = OperationKind::Read;
        int maximum = 0;
        int position = 0;
    };

    // An operation starts, under its kind, or has ended.
    void begin(OperationKind operation) {
        maximum_ = 0;
        position_ = 0;
        operation_ = static_cast<int>(operation);
        running_ = true;
        if (watcher_)
            watcher_->began(operation);
    }
    void end() {
        running_ = false;
        if (watcher_)
            watcher_->ended();
    }
    Progress progress() const {
        return {running_, static_cast<OperationKind>(operation_.load()), maximum_, position_};
    }
    // How often the progress has moved since the panel was made.
    int moves() const { return moves_; }
    void setWatcher(ProgressWatcher *watcher) { watcher_ = watcher; }
    // Told the temporary file of a Read as it comes and goes.
    std::function<void(const QString &path)> onTemporaryFile;

    void SetProgressMaximum(int maximum) override { maximum_ = maximum; }
    void SetProgressPosition(int position) override {
        position_ = position;
        ++moves_;
        if (watcher_)
            watcher_->moved(position, maximum_);
    }
    bool ConfirmReplace(const QString &) override { return true; }
    std::optional<FileFormat> OutputFormat() override { return format_; }
    void ShowMismatch(const Difference &) override {}
    void ShowIdentification(const OperationResult &) override {}
    void TemporaryFileChanged(const QString &path) override {
        if (onTemporaryFile)
            onTemporaryFile(path);
    }

private:
    FileFormat format_;
    ProgressWatcher *watcher_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<int> operation_{0};
    std::atomic<int> maximum_{0};
    std::atomic<int> position_{0};
    std::atomic<int> moves_{0};
};
