#pragma once

#include "production/numbers_file.h"
#include "production/serial_field.h"

#include <QString>
#include <mutex>
#include <optional>

// The serial numbers of a numbered run, shared by all its stations: the field each chip's number
// goes into, the numbers file that records every number handed out, and the SHA-256 of the image
// before any number went in. A claim or a mark that does not reach the file stops every station
// before its next chip: nothing more may be written whose number could not be recorded.
class Numbering {
public:
    Numbering(const SerialField &field, const QString &path, const QString &imageSha256)
        : field_(field), path_(path), imageSha256_(imageSha256) {}
    Numbering(const Numbering &) = delete;
    Numbering &operator=(const Numbering &) = delete;

    NumbersFile &file() { return file_; }
    const SerialField &field() const { return field_; }
    const QString &path() const { return path_; }
    const QString &imageSha256() const { return imageSha256_; }

    // The first problem of the file that stopped the run; none while it goes on.
    std::optional<NumbersFileProblem> stopped() const {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }
    void stop(const NumbersFileProblem &problem) {
        const std::lock_guard lock(mutex_);
        if (!stopped_)
            stopped_ = problem;
    }

private:
    NumbersFile file_;
    SerialField field_;
    QString path_;
    QString imageSha256_;
    mutable std::mutex mutex_;
    std::optional<NumbersFileProblem> stopped_;
};

// What the numbers file made of a chip, or of a station's next chip.
struct NumbersEnd {
    enum class Kind {
        Exhausted,   // no number left: the next, `next`, is past the last; nothing written
        NotRecorded, // a claim or a mark did not reach the file (`problem`), here or on another station
    };
    Kind kind = Kind::NotRecorded;
    std::uint64_t next = 0;
    NumbersFileProblem problem;
};
