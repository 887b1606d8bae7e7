/*
 * Keeps a run's serial numbers in step with a text file of appended lines that several processes
 * may share. open() reads the file whole; after that claim() and mark() go the same way: take the
 * mutex, take the appending lock, let catchUp() read what was added, decide, and append one line.
 * Lines read and lines written both pass through apply(), so the state in memory follows one set
 * of rules. readBytes_ stands at the end of the last whole line taken in: reading goes on from
 * there, and a half-written line is cut off there.
 */
#include "numbers_file.h"

#include "text_fields.h"

#include <QList>

#include <algorithm>
#include <cerrno>

namespace {

// The names of the columns, written under the header of a new file for whoever opens it.
constexpr char ColumnsLine[] = "# number\tstate\tstation\tprogrammer\ttime\timage-sha256";
// Joined by a tab, these two must give NumbersFileHeader: open() writes that text and catchUp()
// checks the first line against these. Changing one side alone would make the program refuse the
// files it made itself.
constexpr char HeaderName[] = "ormis24-numbers";
constexpr char FormatVersion[] = "1";
// An unfinished last line longer than any line the program writes is no interrupted append.
constexpr qsizetype LongestLine = 4096;

// Goes through NumberStateName(), so that reading and writing share one spelling. The match is
// exact: "Used" is no state.
std::optional<NumberState> StateNamed(QByteArrayView name) {
    for (const NumberState state : {NumberState::Pending, NumberState::Used, NumberState::Failed})
        if (name == NumberStateName(state))
            return state;
    return std::nullopt;
}

NumbersFileProblem Problem(NumbersFileError error, std::int64_t line = 0, QString text = QString(),
                           std::uint64_t number = 0) {
    NumbersFileProblem problem;
    problem.error = error;
    problem.line = line;
    problem.text = std::move(text);
    problem.number = number;
    return problem;
}

NumbersFileProblem SystemProblem(NumbersFileError error, int systemError) {
    NumbersFileProblem problem;
    problem.error = error;
    problem.systemError = systemError;
    return problem;
}

bool IsComment(QByteArrayView line) {
    return line.startsWith('#') || line.trimmed().isEmpty();
}

// The appending lock for the length of one call.
class AppendingLock {
public:
    // The mutex must be held already: the lock belongs to the handle, which the threads share, so
    // it keeps out other processes and not other threads. It waits, so a call can block while
    // another process appends.
    explicit AppendingLock(JournalFile &file) : file_(file) {
        error_ = file_.lock(JournalFile::Range::Appending, JournalFile::Mode::Exclusive, /*wait=*/true);
    }
    ~AppendingLock() {
        // A lock that was not obtained is not given back.
        if (error_ == 0)
            file_.unlock(JournalFile::Range::Appending);
    }
    int error() const { return error_; }

private:
    JournalFile &file_;
    int error_ = 0;
};

} // namespace

QByteArray NumberStateName(NumberState state) {
    switch (state) {
    case NumberState::Pending:
        return QByteArrayLiteral("pending");
    case NumberState::Used:
        return QByteArrayLiteral("used");
    case NumberState::Failed:
        return QByteArrayLiteral("failed");
    }
    return QByteArray();
}

QByteArray FormatNumberLine(const NumberRecord &record) {
    // ParseNumberLine() finds the fields by their position, so this order is part of the format.
    const QList<QByteArray> fields{
        QByteArray::number(record.number), NumberStateName(record.state), FieldText(record.station),
        FieldText(record.programmer),      TimeText(record.time),         FieldText(record.imageSha256),
    };
    return fields.join('\t') + '\n';
}

bool ParseNumberLine(QByteArrayView line, NumberRecord &record) {
    const QList<QByteArrayView> fields = SplitFields(line);
    if (fields.size() < 6)
        return false;
    const std::optional<std::uint64_t> number = ParseDecimal(fields[0]);
    const std::optional<NumberState> state = StateNamed(fields[1]);
    const QDateTime time = ParseTimeText(fields[4]);
    // Everything is checked before `record` is touched, so on false the caller's record is as it
    // was.
    if (!number || !state || fields[2].isEmpty() || fields[3].isEmpty() || !time.isValid() ||
        (fields[5] != "-" && !IsSha256Text(fields[5])))
        return false;
    record.number = *number;
    record.state = *state;
    record.station = TextOfField(fields[2]);
    record.programmer = TextOfField(fields[3]);
    record.time = time;
    record.imageSha256 = TextOfField(fields[5]);
    return true;
}

NumbersFileProblem NumbersFile::open(const QString &path, const NumberRange &range) {
    std::lock_guard guard(mutex_);
    file_.close();
    // The same object can be opened again. What an earlier file left is dropped, held_ included,
    // so a number claimed before can no longer be marked.
    range_ = range;
    readBytes_ = 0;
    lines_ = 0;
    headerSeen_ = false;
    states_.clear();
    failed_.clear();
    reissue_.clear();
    held_.clear();
    highest_.reset();
    uncertain_.clear();
    highestAtOpen_.reset();
    droppedLine_ = 0;
    droppedText_.clear();

    bool created = false;
    bool notRegular = false;
    if (const int error = file_.open(path, created, notRegular)) {
        if (notRegular)
            return Problem(NumbersFileError::NotARegularFile);
        return SystemProblem(NumbersFileError::CannotOpen, error);
    }
    // Every run holds the presence lock while it has the file; one that re-issues numbers holds it
    // alone, since another run's pending numbers look just like the ones a crash left.
    const JournalFile::Mode presence =
        range.reissue ? JournalFile::Mode::Exclusive : JournalFile::Mode::Shared;
    // Not waited for, since another run keeps its presence lock as long as it has the file open.
    // This one too stays until file_.close(), while the appending lock is taken anew for each
    // call.
    if (const int error = file_.lock(JournalFile::Range::Presence, presence, /*wait=*/false)) {
        file_.close();
        if (error == EAGAIN || error == EACCES)
            return Problem(NumbersFileError::InUse);
        return SystemProblem(NumbersFileError::CannotOpen, error);
    }
    NumbersFileProblem problem;
    {
        // Held over the reading and the header together: otherwise two runs that both find the
        // file empty would each write a header, and the second one would be read as a damaged
        // line. The block ends before file_.close() below, so the lock is given back while the
        // handle is still open.
        AppendingLock lock(file_);
        if (lock.error())
            problem = SystemProblem(NumbersFileError::CannotOpen, lock.error());
        else
            problem = catchUp(/*opening=*/true);
        // Without a problem, a missing header means that the file was empty, or held just a piece
        // of a header that catchUp() cut off.
        if (!problem && !headerSeen_) {
            const QByteArray header = QByteArray(NumbersFileHeader) + '\n' + ColumnsLine + '\n';
            if (const int error = file_.append(header)) {
                file_.truncate(readBytes_);
                problem = SystemProblem(NumbersFileError::CannotWrite, error);
            } else {
                readBytes_ += static_cast<std::uint64_t>(header.size());
                lines_ += 2;
                headerSeen_ = true;
            }
        }
    }
    if (!problem && created) {
        // The file's name must survive a power cut as its lines do.
        if (const int error = JournalFile::syncFolderOf(path))
            problem = SystemProblem(NumbersFileError::CannotWrite, error);
    }
    if (problem) {
        file_.close();
        return problem;
    }
    for (const auto &[number, state] : states_) {
        if (state == NumberState::Pending)
            uncertain_.push_back(number);
    }
    // states_ has no order, and uncertain() promises the lowest first.
    std::sort(uncertain_.begin(), uncertain_.end());
    if (range.reissue)
        reissue_.insert(uncertain_.begin(), uncertain_.end());
    // A copy, because highest_ moves on with later claims.
    highestAtOpen_ = highest_;
    return {};
}

void NumbersFile::close() {
    std::lock_guard guard(mutex_);
    file_.close();
}

// Takes in the whole lines after readBytes_, then deals with what follows the last line feed. With
// the appending lock held, such a rest cannot be another run's append still under way, which is
// why it may be cut off.
NumbersFileProblem NumbersFile::catchUp(bool opening) {
    std::uint64_t size = 0;
    if (const int error = file_.size(size))
        return SystemProblem(NumbersFileError::CannotRead, error);
    // Runs append, or cut back to the end of the last whole line, so none of them makes the file
    // shorter than what was already taken in.
    if (size < readBytes_)
        return Problem(NumbersFileError::Changed);
    if (size == readBytes_)
        return {};
    QByteArray bytes;
    if (const int error = file_.readAt(readBytes_, size - readBytes_, bytes))
        return SystemProblem(NumbersFileError::CannotRead, error);
    qsizetype from = 0;
    for (qsizetype end; (end = bytes.indexOf('\n', from)) >= 0; from = end + 1) {
        QByteArrayView line = QByteArrayView(bytes).sliced(from, end - from);
        // A file someone opened and saved in a Windows editor ends its lines with CR LF.
        if (line.endsWith('\r'))
            line.chop(1);
        const std::int64_t number = ++lines_;
        // The header has to be the very first line; even a comment or a blank line above it makes
        // this some other file.
        if (!headerSeen_) {
            const QList<QByteArrayView> header = SplitFields(line);
            if (header.size() != 2 || header[0] != HeaderName)
                return Problem(NumbersFileError::NotANumbersFile, number);
            if (header[1] != FormatVersion)
                return Problem(NumbersFileError::NewerFormat, number, QString::fromUtf8(header[1]));
            headerSeen_ = true;
        } else if (!IsComment(line)) {
            NumberRecord record;
            if (!ParseNumberLine(line, record))
                return Problem(NumbersFileError::DamagedLine, number, QString::fromUtf8(line));
            if (NumbersFileProblem problem = apply(record, number))
                return problem;
        }
        // Moves on only once the line is taken in. The carriage return counts although it was
        // dropped from `line`: "a\r\n" has end - from = 2, plus 1 for the line feed, 3 bytes.
        readBytes_ += static_cast<std::uint64_t>(end - from + 1);
    }
    if (from == bytes.size())
        return {};
    // An unfinished last line: an append cut short by a power cut, or by a full disk in a run that
    // died before it could cut it off. Its claim or mark never returned. Anything else there is no
    // such line, and the file is not to be touched.
    const QByteArray tail = bytes.mid(from);
    // Before the header is seen, the rest must be a beginning of it: "ormis24-n" may be cut off,
    // "hello" may not. After the header, a rest of up to 4096 bytes is taken for an interrupted
    // line, whatever it says.
    const bool headerPart = !headerSeen_ && QByteArrayView(NumbersFileHeader).startsWith(tail);
    const bool linePart = headerSeen_ && tail.size() <= LongestLine;
    if (!headerPart && !linePart)
        return Problem(headerSeen_ ? NumbersFileError::DamagedLine : NumbersFileError::NotANumbersFile,
                       lines_ + 1, QString::fromUtf8(tail));
    if (const int error = file_.truncate(readBytes_))
        return SystemProblem(NumbersFileError::CannotWrite, error);
    // A rest found later, by a claim or a mark, is cut off without being recorded.
    if (opening) {
        droppedLine_ = lines_ + 1;
        droppedText_ = tail;
    }
    return {};
}

NumbersFileProblem NumbersFile::apply(const NumberRecord &record, std::int64_t line) {
    const auto found = states_.find(record.number);
    const std::optional<NumberState> last =
        found == states_.end() ? std::nullopt : std::optional<NumberState>(found->second);
    // pending: a new number, a failed one again, an uncertain one again; used and failed: only the
    // number's claim may come before.
    const bool allowed =
        record.state == NumberState::Pending ? last != NumberState::Used : last == NumberState::Pending;
    // So pending, failed, pending, used is a good history for one number, and after `used` a line
    // of any state is refused. Nothing has changed yet at this point, so a refused line leaves the
    // sets as they were.
    if (!allowed)
        return Problem(NumbersFileError::Contradiction, line,
                       QString::fromUtf8(NumberStateName(record.state)), record.number);
    states_[record.number] = record.state;
    if (record.state == NumberState::Failed)
        failed_.insert(record.number);
    else
        failed_.erase(record.number);
    // Another run took an uncertain number again, or settled it: not ours to hand out.
    if (!held_.contains(record.number))
        reissue_.erase(record.number);
    // Numbers outside the run's range count too, whatever their state, so a new number lies above
    // everything in the file.
    if (!highest_ || record.number > *highest_)
        highest_ = record.number;
    return {};
}

NumbersFileProblem NumbersFile::append(const NumberRecord &record) {
    const QByteArray line = FormatNumberLine(record);
    if (const int error = file_.append(line)) {
        // What reached the file of the line is cut off again; should that fail too, the next
        // opening finds it unfinished and cuts it off then.
        file_.truncate(readBytes_);
        return SystemProblem(NumbersFileError::CannotWrite, error);
    }
    // Moving past the line keeps catchUp() from reading it again; a `used` line taken in twice
    // would contradict itself. apply() takes it in here instead, just as if it had been read.
    readBytes_ += static_cast<std::uint64_t>(line.size());
    return apply(record, ++lines_);
}

// Only proposes a number; nothing is reserved until claim() has appended it. The result may lie
// past the limit, which claim() checks, and is empty when counting on would overflow 64 bits.
std::optional<std::uint64_t> NumbersFile::nextNumber(NumberClaim::Origin &origin) const {
    const auto inRange = [this](std::uint64_t number) {
        return number >= range_.start && number <= range_.limit;
    };
    // The sets are ordered, so the lowest number goes first. Failed numbers of other runs on the
    // same file are in here as well.
    for (const std::uint64_t number : failed_) {
        if (inRange(number)) {
            origin = NumberClaim::Origin::Reused;
            return number;
        }
    }
    for (const std::uint64_t number : reissue_) {
        if (inRange(number) && !held_.contains(number)) {
            origin = NumberClaim::Origin::Reissued;
            return number;
        }
    }
    origin = NumberClaim::Origin::New;
    // With start 1000 and step 10, an empty file or a highest number of 950 gives 1000, and a
    // highest of 1020 gives 1030.
    if (!highest_ || *highest_ < range_.start)
        return range_.start;
    // Compared by subtraction, since the sum itself would wrap: UINT64_MAX - 4 with step 10 would
    // come out as 5, a number that may long be in use.
    if (*highest_ > UINT64_MAX - range_.step)
        return std::nullopt;
    return *highest_ + range_.step;
}

// `kind` starts out as Failed, so the returns with a problem leave it alone.
NumberClaim NumbersFile::claim(const QString &station, const QString &programmer,
                               const QString &imageSha256) {
    std::lock_guard guard(mutex_);
    NumberClaim claim;
    if (!file_.isOpen()) {
        claim.problem = SystemProblem(NumbersFileError::CannotWrite, EBADF);
        return claim;
    }
    AppendingLock lock(file_);
    if (lock.error()) {
        claim.problem = SystemProblem(NumbersFileError::CannotWrite, lock.error());
        return claim;
    }
    // Has to come before nextNumber(): another process may have claimed the very number this run
    // would pick from what it last read.
    if ((claim.problem = catchUp(/*opening=*/false)))
        return claim;
    const std::optional<std::uint64_t> next = nextNumber(claim.origin);
    // With limit 2000, step 1 and 2000 the highest, 2001 is reported as the number that did not
    // fit, and nothing is written.
    if (!next || *next > range_.limit) {
        claim.kind = NumberClaim::Kind::Exhausted;
        claim.number = next.value_or(UINT64_MAX);
        return claim;
    }
    const NumberRecord record{*next,      NumberState::Pending,         station,
                              programmer, QDateTime::currentDateTime(), imageSha256};
    if ((claim.problem = append(record)))
        return claim;
    // Held only once the line is on the disk, so a claim that failed cannot be marked. append()
    // has already run apply() by then, which took the number out of failed_ and reissue_, so the
    // next claim does not pick it again.
    held_.insert(*next);
    claim.kind = NumberClaim::Kind::Claimed;
    claim.number = *next;
    return claim;
}

NumbersFileProblem NumbersFile::markUsed(std::uint64_t number, const QString &station,
                                         const QString &programmer, const QString &imageSha256) {
    return mark(NumberRecord{number, NumberState::Used, station, programmer, QDateTime(), imageSha256});
}

NumbersFileProblem NumbersFile::markFailed(std::uint64_t number, const QString &station,
                                           const QString &programmer, const QString &imageSha256) {
    return mark(NumberRecord{number, NumberState::Failed, station, programmer, QDateTime(), imageSha256});
}

// Settles a number this run claimed. The number leaves held_ only at the very end, so after a
// problem on the way it is still held and the mark can be tried again; after success a second mark
// gives NotHeld.
NumbersFileProblem NumbersFile::mark(NumberRecord record) {
    std::lock_guard guard(mutex_);
    const std::uint64_t number = record.number;
    if (!held_.contains(number))
        return Problem(NumbersFileError::NotHeld, 0, QString(), number);
    AppendingLock lock(file_);
    if (lock.error())
        return SystemProblem(NumbersFileError::CannotWrite, lock.error());
    if (NumbersFileProblem problem = catchUp(/*opening=*/false))
        return problem;
    // Someone else settled the number meanwhile: nothing is written that the file would refuse.
    if (const auto found = states_.find(number);
        found == states_.end() || found->second != NumberState::Pending)
        return Problem(NumbersFileError::Contradiction, lines_ + 1,
                       QString::fromUtf8(NumberStateName(record.state)), number);
    // Set here and not by the callers, because waiting for the two locks may take a while and the
    // line is to carry the time of its writing.
    record.time = QDateTime::currentDateTime();
    if (NumbersFileProblem problem = append(record))
        return problem;
    held_.erase(number);
    return {};
}
