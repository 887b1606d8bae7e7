#include "soak_oracle.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// The program waits a second for a select's acknowledgement before it probes with the deselect; the
// device receives both a little after they went out, so it may see a shade less between them.
constexpr double ProbeAfterSeconds = 0.995;

enum class Kind { Select, Deselect, Protect, ReadBlock, WriteBlock, Other };

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::Select:
        return "select";
    case Kind::Deselect:
        return "deselect";
    case Kind::Protect:
        return "protection query";
    case Kind::ReadBlock:
        return "read";
    case Kind::WriteBlock:
        return "write";
    case Kind::Other:
        return "other request";
    }
    return "?";
}

Kind kindOf(PlannedRequest::Kind kind) {
    switch (kind) {
    case PlannedRequest::Kind::Select:
        return Kind::Select;
    case PlannedRequest::Kind::Protect:
        return Kind::Protect;
    case PlannedRequest::Kind::ReadBlock:
        return Kind::ReadBlock;
    case PlannedRequest::Kind::WriteBlock:
        return Kind::WriteBlock;
    case PlannedRequest::Kind::Deselect:
        return Kind::Deselect;
    }
    return Kind::Other;
}

// One exchange as the log shows it: a request, and the same frame again for every repeat.
struct Exchange {
    Kind kind = Kind::Other;
    std::uint32_t address = 0;
    QByteArray frame;
    QList<int> attempts; // request numbers
    // A block whose answer left replies owed that did not come at once: the program sent a barrier
    // (the deselect and the select again behind block data, a read of the page and perhaps the
    // select behind write statuses) before it went on, and may have written the page again.
    bool barrier = false;
    QList<int> barrierRequests; // the barrier's own request numbers
    QString name() const {
        if (kind == Kind::ReadBlock || kind == Kind::WriteBlock)
            return QStringLiteral("%1 0x%2").arg(kindName(kind)).arg(address, 4, 16, QLatin1Char('0'));
        return kindName(kind);
    }
};

std::uint8_t byteAt(const QByteArray &bytes, int i) {
    return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
}

Kind decode(const QByteArray &frame) {
    const std::uint8_t code = byteAt(frame, 1);
    if (code == 0x10)
        return byteAt(frame, 2) == 0 ? Kind::Deselect : Kind::Select;
    if (code == 0x42)
        return Kind::Protect;
    for (const ChipFamily &family : ChipFamilies) {
        if (code == family.readCommand)
            return Kind::ReadBlock;
        if (code == family.writeCommand)
            return Kind::WriteBlock;
    }
    return Kind::Other;
}

// What became of one reply on its way to the program.
struct Fate {
    bool hangUp = false;         // the device hung up instead of answering
    bool lost = false;           // no reply at all
    bool corrupt = false;        // a bad checksum or start byte, or stray bytes ahead of it
    bool noiseAhead = false;     // corrupt only by the stray bytes ahead of it: the reply itself is good
    bool noiseFromStart = false; // those stray bytes begin with a start byte
    bool badStart = false;       // its start byte wrong, and nothing ahead of it
    int lateMs = 0;              // its first byte this late
    int splitMs = 0;             // its rest this much later again
    std::optional<int> flip;     // a data bit flipped under a valid checksum, at this data byte
    int slowMs() const { return lateMs + splitMs; }
    bool delayed() const { return !lost && slowMs() > 0; }
    // What reaches the program of it begins with no start byte: a bad start byte, or stray bytes
    // that begin with another.
    bool headless() const { return !lost && (badStart || (noiseAhead && !noiseFromStart)); }
    QString describe() const {
        QStringList parts;
        if (hangUp)
            parts << "hang-up";
        else if (lost)
            parts << "lost";
        if (corrupt)
            parts << "corrupt";
        if (lateMs)
            parts << QStringLiteral("late %1 ms").arg(lateMs);
        if (splitMs)
            parts << QStringLiteral("split %1 ms").arg(splitMs);
        if (flip)
            parts << QStringLiteral("bit flipped at %1").arg(*flip);
        return parts.isEmpty() ? QStringLiteral("clean") : parts.join(", ");
    }
};

// One way an exchange can have gone, given the fates of its replies.
struct Possibility {
    int answeredBy = 0;  // the request whose reply the program takes; 0: none of four attempts
    QList<int> attempts; // how many attempts the log then shows
    friend bool operator==(const Possibility &, const Possibility &) = default;
};

struct FlipAt {
    int pass = 0; // the first or second read of read --twice
    std::uint32_t address = 0;
    friend bool operator==(const FlipAt &, const FlipAt &) = default;
};

struct Difference {
    std::uint32_t address = 0;
    int expected = 0;
    int found = 0;
    friend bool operator==(const Difference &, const Difference &) = default;
};

// An outcome the run may correctly have: its exit status, the data file it leaves (null: as it
// was), the difference --json reports for exit 1, and why.
struct Ending {
    int code = 0;
    QByteArray file;
    std::optional<Difference> difference;
    QString why;
};

class Oracle {
public:
    Oracle(const SoakPlan &plan, const RunRecord &record) : plan_(plan), record_(record) {}
    Verdict judge();

private:
    void parseLog();
    Fate fateOf(int n, Kind kind) const;
    int replyLength(Kind kind) const;
    bool socketMatches() const { return !plan_.emptySocket && !plan_.otherChip; }
    bool interruptedBy(int n) const { return record_.interruptSent && n >= record_.requestsAtInterrupt; }
    int attemptNumber(const Exchange &exchange, int attempt) const;
    void blockOutcomes(const Exchange &exchange, int attempt, const QSet<int> &spoiled,
                       QList<Possibility> &out) const;
    bool matches(const Exchange &exchange, const PlannedRequest &item, QString &why) const;
    void walk();
    void stopHere(const QMap<int, QString> &stops, const QList<Difference> &differences);
    void finalEndings();
    void checkContents();
    void checkDump();
    void checkRefusals();
    void checkAnswersCame();
    bool loggedStatus(int n, int status) const;
    QByteArray encoded(const QByteArray &chip) const;
    QByteArray chipWith(const QList<FlipAt> &flips, int pass) const;
    void violation(const QString &text) { verdict_.violations << text; }

    const SoakPlan &plan_;
    const RunRecord &record_;
    Verdict verdict_;
    QList<QByteArray> requests_;   // request n at n - 1
    QList<double> requestSeconds_; // when the device received request n, at n - 1
    // Request: its reply as the device sent it, where the log has one, and how many requests the
    // log held when it was sent.
    struct LoggedReply {
        QByteArray bytes;
        int sentAfter = 0;
    };
    QMap<int, LoggedReply> replies_;
    QMap<int, int> loggedSplits_; // request: ms, the cuts the simulator made
    QMap<int, int> loggedFlips_;  // request: offset
    int hangUpAt_ = 0;
    QList<Exchange> exchanges_;
    QList<Ending> endings_;
    // Per exchange that may have brought a flipped bit: the flips it may have left in the data.
    QList<QList<std::optional<FlipAt>>> flipChoices_;
    QByteArray verifyChip_; // what the verify of a write reads: the chip as the simulator left it
};

void Oracle::parseLog() {
    static const QRegularExpression split(
        QStringLiteral("^split reply (\\d+) after (\\d+) bytes by (\\d+) ms$"));
    static const QRegularExpression flip(QStringLiteral("^flipped bit in reply (\\d+) at data byte (\\d+)$"));
    static const QRegularExpression hangUp(QStringLiteral("^hangup after request (\\d+)$"));
    static const QRegularExpression dropped(QStringLiteral("^dropped reply (\\d+)"));
    // The device answers strictly in order, so the replies the log shows belong, one each, to the
    // requests it has not said it dropped, in their order.
    QList<int> awaiting;
    for (const QString &line : record_.log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString rest = line.mid(space + 1);
        if (rest.startsWith(QLatin1String("PC> "))) {
            requests_ << QByteArray::fromHex(rest.mid(4).remove(QLatin1Char(' ')).toLatin1());
            requestSeconds_ << line.left(space).toDouble();
            awaiting << static_cast<int>(requests_.size());
        } else if (rest.startsWith(QLatin1String("DEV< "))) {
            if (!awaiting.isEmpty())
                replies_[awaiting.takeFirst()] = {
                    QByteArray::fromHex(rest.mid(5).remove(QLatin1Char(' ')).toLatin1()),
                    static_cast<int>(requests_.size())};
        } else if (rest.startsWith(QLatin1String("# "))) {
            const QString event = rest.mid(2);
            const QRegularExpressionMatch cut = split.match(event);
            const QRegularExpressionMatch flipped = flip.match(event);
            const QRegularExpressionMatch gone = hangUp.match(event);
            const QRegularExpressionMatch lost = dropped.match(event);
            if (lost.hasMatch())
                awaiting.removeAll(lost.captured(1).toInt());
            if (cut.hasMatch())
                loggedSplits_[cut.captured(1).toInt()] += cut.captured(3).toInt();
            if (flipped.hasMatch())
                loggedFlips_[flipped.captured(1).toInt()] = flipped.captured(2).toInt();
            if (gone.hasMatch())
                hangUpAt_ = gone.captured(1).toInt();
        }
    }
    // Barriers are the program's own business between the planned exchanges: they are taken out
    // here and noted on the exchange they followed. Behind a block asked more than once: in a
    // write, reads of the page's block, each asked up to four times; in a read, deselects, up to
    // four, then the select again, up to four times; or cut short: the last deselect is then the
    // operation's own (interrupted or unproven), or the device hung up. Reads end the run's last
    // operation, so a deselect and select after a block read are never the start of another
    // operation. A select whose first try brought nothing back at all is followed by the deselect,
    // then by the select again if anything came meanwhile.
    bool writing = false;
    auto runOf = [&](int from, const QByteArray &frame) {
        int to = from;
        while (to < requests_.size() && requests_[to] == frame)
            ++to;
        return to;
    };
    auto runOfKind = [&](int from, Kind kind) {
        int to = from;
        while (to < requests_.size() && decode(requests_[to]) == kind)
            ++to;
        return to;
    };
    for (int i = 0; i < requests_.size(); ++i) {
        const QByteArray &frame = requests_[i];
        const Kind kind = decode(frame);
        const bool block = kind == Kind::ReadBlock || kind == Kind::WriteBlock;
        const Kind next = i + 1 < requests_.size() ? decode(requests_[i + 1]) : Kind::Other;
        if (kind == Kind::WriteBlock)
            writing = true;
        if (kind == Kind::Deselect)
            writing = writing && next == Kind::WriteBlock;
        Exchange *previous = exchanges_.isEmpty() ? nullptr : &exchanges_.last();
        const bool afterRepeated = previous && previous->attempts.size() > 1 &&
                                   (previous->kind == Kind::ReadBlock || previous->kind == Kind::WriteBlock ||
                                    previous->kind == Kind::Protect);
        auto fold = [&](int from, int to) {
            previous->barrier = true;
            for (int k = from; k < to; ++k)
                previous->barrierRequests << k + 1;
            i = to - 1;
        };
        if (afterRepeated && writing && kind == Kind::ReadBlock) {
            int to = runOf(i, frame);
            if (to < requests_.size() && decode(requests_[to]) == Kind::Select)
                to = runOf(to, requests_[to]);
            fold(i, to);
            continue;
        }
        if (afterRepeated && previous->kind == Kind::Protect && kind == Kind::Select) {
            fold(i, runOf(i, frame));
            continue;
        }
        if (afterRepeated && !writing && previous->kind == Kind::ReadBlock && kind == Kind::Deselect) {
            const int deselects = runOfKind(i, Kind::Deselect);
            if (deselects < requests_.size() && decode(requests_[deselects]) == Kind::Select) {
                fold(i, runOf(deselects, requests_[deselects]));
                continue;
            }
            const bool hungUpAtLast = hangUpAt_ == deselects && deselects == requests_.size();
            if (deselects - i > 1 || hungUpAtLast) {
                fold(i, hungUpAtLast ? deselects : deselects - 1);
                continue;
            }
        }
        // (A write of nothing selects, deselects and selects again for its verify: the deselect is a
        // probe only where the select's reply did not come in time.)
        const Fate selectFate = previous && previous->kind == Kind::Select
                                    ? fateOf(previous->attempts.first(), Kind::Select)
                                    : Fate{};
        // A reply between OnTimeMs and OverdueMs late may or may not have made the select's second.
        // The program's own deselect follows its acknowledgement at once; the probe goes out only
        // when the second is over, and the acknowledgement may then have been sent already, not yet
        // read.
        const bool nothingCame =
            selectFate.lost ||
            (selectFate.slowMs() > OnTimeMs &&
             (!replies_.contains(previous->attempts.first()) ||
              replies_[previous->attempts.first()].sentAfter > i ||
              requestSeconds_[i] - requestSeconds_[previous->attempts.first() - 1] > ProbeAfterSeconds));
        if (kind == Kind::Deselect && previous && previous->kind == Kind::Select &&
            previous->attempts.size() == 1 && nothingCame && previous->barrierRequests.isEmpty() &&
            i + 1 < requests_.size() && requests_[i + 1] == previous->frame) {
            previous->barrierRequests << i + 1;
            continue;
        }
        if ((block || kind == Kind::Select || kind == Kind::Protect) && previous &&
            previous->frame == frame) {
            // A select answered behind the probe of a silent line is asked again while the probe's
            // own status may still come: a barrier, whose acknowledgement is the shorter reply. A try
            // was answered where its reply, whole and in time, went out before the next request.
            const auto answered = [&](int n) {
                const Fate fate = fateOf(n, Kind::Select);
                return !fate.lost && (!fate.corrupt || fate.noiseAhead) && fate.slowMs() <= OnTimeMs &&
                       replies_.contains(n) && replies_[n].sentAfter <= n;
            };
            if (kind == Kind::Select && !previous->barrierRequests.isEmpty() &&
                std::any_of(previous->attempts.begin(), previous->attempts.end(), answered)) {
                previous->barrier = true;
                previous->barrierRequests << i + 1;
                continue;
            }
            previous->attempts << i + 1;
            continue;
        }
        Exchange exchange;
        exchange.kind = kind;
        exchange.frame = frame;
        exchange.address = block ? static_cast<std::uint32_t>(byteAt(frame, 3) << 8 | byteAt(frame, 4)) : 0;
        exchange.attempts << i + 1;
        exchanges_ << exchange;
    }
}

int Oracle::replyLength(Kind kind) const {
    switch (kind) {
    case Kind::Select:
        return 4;
    case Kind::ReadBlock:
        return socketMatches() ? 37 : 5;
    default:
        return 5;
    }
}

Fate Oracle::fateOf(int n, Kind kind) const {
    Fate fate;
    const auto number = static_cast<unsigned>(n);
    fate.hangUp = plan_.hangUpAfter == number;
    fate.lost = fate.hangUp || plan_.silent || plan_.drops.count(number);
    if (fate.lost)
        return fate;
    // A forged frame is taken for the reply, with the rest of the real one right behind it: the
    // program asks again, as after a spoilt one.
    fate.corrupt = plan_.badCrc.count(number) || plan_.badStart.count(number) || plan_.stray.count(number) ||
                   plan_.forged.count(number);
    fate.noiseAhead = plan_.stray.count(number) && !plan_.badCrc.count(number) &&
                      !plan_.badStart.count(number) && !plan_.forged.count(number);
    if (const auto stray = plan_.stray.find(number); stray != plan_.stray.end())
        fate.noiseFromStart = stray->second.startsWith('\x3C');
    fate.badStart = plan_.badStart.count(number) && !plan_.stray.count(number);
    if (const auto late = plan_.lateMs.find(number); late != plan_.lateMs.end())
        fate.lateMs = static_cast<int>(late->second);
    if (const auto cut = plan_.splits.find(number);
        cut != plan_.splits.end() && static_cast<int>(cut->second.first) < replyLength(kind))
        fate.splitMs = static_cast<int>(cut->second.second);
    if (const auto flip = plan_.flips.find(number);
        flip != plan_.flips.end() && kind == Kind::ReadBlock && socketMatches())
        fate.flip = static_cast<int>(flip->second);
    return fate;
}

// The windows of the attempts at one block, counted from the attempt whose reply comes `ms`
// late, in which that reply can arrive: each attempt waits a second, and so the windows are a
// second apiece; near a boundary either window, for the load of the machine.
QList<int> windowsOf(int ms) {
    const int margin = OverdueMs - 1000 - 1; // so that OnTimeMs and OverdueMs fall in one window
    QList<int> windows{std::max(0, ms - margin) / 1000};
    if ((ms + margin) / 1000 != windows.first())
        windows << (ms + margin) / 1000;
    return windows;
}

int Oracle::attemptNumber(const Exchange &exchange, int attempt) const {
    return attempt < exchange.attempts.size()
               ? exchange.attempts[attempt]
               : exchange.attempts.last() + attempt - static_cast<int>(exchange.attempts.size()) + 1;
}

// Every way the attempts from `attempt` on can go. `spoiled`: attempts whose window the remains of
// an earlier reply reach first, so that they fail whatever their own reply does. The device
// answers strictly in order, so while a reply is late, no reply to a later attempt overtakes it.
void Oracle::blockOutcomes(const Exchange &exchange, int attempt, const QSet<int> &spoiled,
                           QList<Possibility> &out) const {
    auto add = [&](int answeredBy, QList<int> attempts) {
        const Possibility possibility{answeredBy, attempts};
        if (!out.contains(possibility))
            out << possibility;
    };
    if (attempt >= 4) {
        add(0, {4});
        return;
    }
    const int n = attemptNumber(exchange, attempt);
    const Fate fate = fateOf(n, exchange.kind);
    if (fate.hangUp) {
        add(0, {attempt + 1}); // the device is gone; later attempts never reach it
        return;
    }
    if (fate.lost) {
        blockOutcomes(exchange, attempt + 1, spoiled, out);
        return;
    }
    const bool ownSpoiled = spoiled.contains(attempt);
    if (ownSpoiled && fate.slowMs() <= OnTimeMs) {
        blockOutcomes(exchange, attempt + 1, spoiled, out);
        // The remains of the earlier reply head this window; the program may pass over them and
        // find this attempt's own reply behind, whole and valid, as when the remains came just
        // after the earlier attempt's deadline and the wait for what was owed took them in.
        if (!fate.corrupt || fate.noiseAhead)
            add(n, {attempt + 1});
        return;
    }
    // The reply's first bytes arrive in window `first`, its last ones in window `last`.
    for (int first : windowsOf(fate.lateMs)) {
        for (int last : windowsOf(fate.slowMs())) {
            if (last < first)
                continue;
            // The attempts in between hear nothing: their replies wait behind this one.
            bool gone = false;
            for (int k = 1; k <= last && attempt + k < 4 && !gone; ++k)
                if (fateOf(attemptNumber(exchange, attempt + k), exchange.kind).hangUp) {
                    add(0, {attempt + k + 1});
                    gone = true;
                }
            if (gone)
                continue;
            if (last == 0 && (fate.corrupt || ownSpoiled)) {
                blockOutcomes(exchange, attempt + 1, spoiled, out);
                // Stray bytes may reach the program on their own and fail the wait before the good
                // reply behind them has come: that reply then answers the repeat.
                if (fate.noiseAhead && !ownSpoiled && attempt < 3)
                    add(n, {attempt + 2});
                // Stray bytes with no start byte at their front end the wait on no spoilt reply:
                // the program seeks the reply behind them, and it comes with them.
                if (fate.noiseAhead && !fate.noiseFromStart && !ownSpoiled)
                    add(n, {attempt + 1});
                // The remains of an earlier reply head the window and this reply comes whole behind
                // them: the wait ends on both, and the program may find it there.
                if (ownSpoiled && (!fate.corrupt || fate.noiseAhead))
                    add(n, {attempt + 1});
            } else if (first == last && !fate.corrupt) {
                if (attempt + last < 4)
                    add(n, {attempt + last + 1}); // whole, in one window
                else
                    add(0, {4});
                // Behind it the reply to the next attempt, beginning with no start byte: bytes that
                // begin no reply stand behind the answer, which is asked again.
                const Fate next =
                    attempt + 1 < 4 ? fateOf(attemptNumber(exchange, attempt + 1), exchange.kind) : Fate{};
                if (last >= 1 && attempt + last + 1 < 4 && next.headless() && next.slowMs() <= OnTimeMs)
                    blockOutcomes(exchange, attempt + last + 1, spoiled, out);
            } else {
                // The rest of the reply, or all of a bad one, heads the window it arrives in.
                QSet<int> more = spoiled;
                more.insert(attempt + last);
                blockOutcomes(exchange, attempt + last, more, out);
            }
        }
    }
}

bool Oracle::matches(const Exchange &exchange, const PlannedRequest &item, QString &why) const {
    const ChipFamily &family = ChipFamilies[static_cast<std::size_t>(plan_.chip.family)];
    const QByteArray &frame = exchange.frame;
    const Kind kind = kindOf(item.kind);
    auto expected = [&](const QString &what) {
        why = QStringLiteral("request %1 is %2 (%3), where %4 was due")
                  .arg(exchange.attempts.first())
                  .arg(exchange.name(), QString::fromLatin1(frame.toHex(' ').toUpper()), what);
        return false;
    };
    const QString planned =
        item.kind == PlannedRequest::Kind::ReadBlock || item.kind == PlannedRequest::Kind::WriteBlock
            ? QStringLiteral("%1 0x%2").arg(kindName(kind)).arg(item.address, 4, 16, QLatin1Char('0'))
            : kindName(kind);
    if (exchange.kind != kind)
        return expected(planned);
    switch (kind) {
    case Kind::Select:
        if (byteAt(frame, 2) != plan_.chip.family + 1 || byteAt(frame, 3) != SizeRow(plan_.chip).addressing)
            return expected(
                QStringLiteral("the select of %1").arg(QString::fromStdString(ChipName(plan_.chip))));
        break;
    case Kind::ReadBlock:
        if (byteAt(frame, 1) != family.readCommand || exchange.address != item.address ||
            byteAt(frame, 5) != 32)
            return expected(planned);
        break;
    case Kind::WriteBlock: {
        const QByteArray data = plan_.image.mid(item.address, item.count);
        if (byteAt(frame, 1) != family.writeCommand || exchange.address != item.address ||
            byteAt(frame, 5) != item.count || frame.mid(6, static_cast<qsizetype>(item.count)) != data)
            return expected(planned + QStringLiteral(" of %1 bytes from the file").arg(item.count));
        break;
    }
    default:
        break;
    }
    return true;
}

// The program ended the operation after the exchange just judged: with one of `stops`.
void Oracle::stopHere(const QMap<int, QString> &stops, const QList<Difference> &differences) {
    // Once Ctrl-C has come, whatever failed, failed because of it.
    if (!stops.isEmpty() && record_.interruptSent)
        endings_ << Ending{130, {}, std::nullopt, "Ctrl-C"};
    for (auto it = stops.begin(); it != stops.end(); ++it) {
        if (it.key() == 1) {
            for (const Difference &difference : differences)
                endings_ << Ending{1, {}, difference, it.value()};
        } else {
            endings_ << Ending{it.key(), {}, std::nullopt, it.value()};
        }
    }
}

void Oracle::walk() {
    const QList<PlannedPhase> phases = plan_.phases();
    const std::uint32_t capacity = plan_.capacity();
    const std::uint32_t extent = plan_.extent();
    const std::uint32_t blocksPerPass = capacity / 32;
    int e = 0; // the exchange of the log being judged
    bool stalePossible = false;
    // Replies owed for the tries of the exchange before may still come ahead of this one's: its
    // listening then sorts them out and holds on until they could have come, so that a reply of its
    // own, late or behind noise, may answer at any of its tries.
    bool owedByPrevious = false;
    auto endOfLog = [&] { return e >= exchanges_.size(); };
    // Where the last block of an operation may end it: the deselect that follows is then the
    // operation's end either way, and only what comes after tells which it was.
    QMap<int, QString> tentativeStops;
    QList<Difference> tentativeDifferences;

    for (int p = 0; p < phases.size(); ++p) {
        const PlannedPhase &phase = phases[p];
        const bool comparing = plan_.command == SoakCommand::CompareSame ||
                               plan_.command == SoakCommand::CompareDiffer || p == 1;
        const QByteArray &source = p == 1 ? verifyChip_ : plan_.chipContent;
        int blockIndex = 0;
        for (int i = 0; i < phase.size(); ++i) {
            const PlannedRequest &item = phase[i];
            if (endOfLog()) {
                violation(QStringLiteral("the log ends where the %1 was due, with no hang-up to explain it")
                              .arg(kindName(kindOf(item.kind))));
                return;
            }
            const Exchange &exchange = exchanges_[e];
            QString why;
            if (!matches(exchange, item, why)) {
                violation(why);
                return;
            }
            ++e;
            const int first = exchange.attempts.first();
            const int last = exchange.attempts.last();
            const bool interrupted = interruptedBy(last);
            const bool owedAhead = owedByPrevious;
            owedByPrevious = exchange.attempts.size() > 1 || !exchange.barrierRequests.isEmpty();

            if (item.kind == PlannedRequest::Kind::Deselect) {
                const Fate fate = fateOf(first, Kind::Deselect);
                if (exchange.attempts.size() > 1)
                    violation(QStringLiteral("the deselect was sent %1 times").arg(exchange.attempts.size()));
                const bool morePhases = p + 1 < phases.size();
                if (fate.hangUp || (morePhases && endOfLog())) {
                    // The operation is over; whether the program then ended depends on what
                    // stood open before the deselect, or on the port, gone with the device.
                    stopHere(tentativeStops, tentativeDifferences);
                    if (fate.hangUp && morePhases) {
                        stopHere({{4, "the device hung up at the deselect: no port for the verify"},
                                  {5, "the device hung up at the deselect, before the verify"}},
                                 {});
                    } else if (!fate.hangUp && tentativeStops.isEmpty() && record_.interruptSent) {
                        // Ctrl-C between the write and its verify: the verify never begins.
                        stopHere({{130, "Ctrl-C before the verify"}}, {});
                    } else if (!fate.hangUp && tentativeStops.isEmpty()) {
                        violation(
                            QStringLiteral("no verify after the write, and nothing to end the run for"));
                    } else if (fate.hangUp && !morePhases) {
                        finalEndings();
                    }
                    if (!endOfLog())
                        violation(QStringLiteral("requests after the device hung up: from request %1")
                                      .arg(exchanges_[e].attempts.first()));
                    return;
                }
                if (morePhases) {
                    tentativeStops.clear();
                    tentativeDifferences.clear();
                }
                // A deselect's reply that comes after the port was closed may meet the select of
                // the verify, which opens the port again at once.
                stalePossible = fate.slowMs() > OnTimeMs;
                continue;
            }

            QMap<int, QString> stops; // exit status: why the program may end the operation here
            bool mustStop = false;
            QList<Difference> differences;
            QList<std::optional<FlipAt>> flipsHere;
            if (item.kind == PlannedRequest::Kind::Select || item.kind == PlannedRequest::Kind::Protect) {
                // Up to four tries like a block; where none brought a valid reply in time, the
                // operation ends with no connection. That it went on only on a reply that came is
                // held to the log by checkAnswersCame.
                const QString name = exchange.name();
                if (exchange.attempts.size() > 4)
                    violation(
                        QStringLiteral("the %1 was sent %2 times").arg(name).arg(exchange.attempts.size()));
                // Behind the probe's deselect, the select as a barrier: four tries too.
                if (item.kind == PlannedRequest::Kind::Select && exchange.barrierRequests.size() > 1 + 4)
                    violation(QStringLiteral("the %1 was asked again %2 times behind its answer")
                                  .arg(name)
                                  .arg(exchange.barrierRequests.size() - 1));
                QStringList faults;
                for (int n : exchange.attempts) {
                    const Fate fate = fateOf(n, exchange.kind);
                    if (fate.lost || fate.corrupt || fate.slowMs() > OnTimeMs)
                        faults << QStringLiteral("%1: %2").arg(n).arg(fate.describe());
                }
                const Fate firstFate = fateOf(first, exchange.kind);
                const bool firstClean =
                    !firstFate.lost && !firstFate.corrupt && firstFate.slowMs() <= OnTimeMs;
                if (firstClean && !stalePossible && exchange.attempts.size() > 1 && !interrupted)
                    violation(QStringLiteral("the %1 was sent %2 times, its first reply clean and in time")
                                  .arg(name)
                                  .arg(exchange.attempts.size()));
                if (!faults.isEmpty())
                    stops[5] =
                        QStringLiteral("no valid reply to the %1 in time (%2)").arg(name, faults.join("; "));
                if (stalePossible)
                    stops[5] =
                        QStringLiteral("a late reply to the deselect before may come ahead of the %1's")
                            .arg(name);
                stalePossible = false;
                if (item.kind == PlannedRequest::Kind::Protect && plan_.protectedChip) {
                    stops[7] = "the chip is write-protected";
                    mustStop = faults.isEmpty();
                }
            } else {
                // A block, with up to four attempts.
                QList<Possibility> possibilities;
                blockOutcomes(exchange, 0, {}, possibilities);
                if (stalePossible)
                    blockOutcomes(exchange, 0, {0}, possibilities);
                if (owedAhead || stalePossible)
                    for (int a = 0; a < exchange.attempts.size(); ++a) {
                        const Fate fate = fateOf(exchange.attempts[a], exchange.kind);
                        const bool whole = !fate.lost && (!fate.corrupt || fate.noiseAhead);
                        for (int count = a + 1; whole && count <= 4; ++count)
                            if (!possibilities.contains(Possibility{exchange.attempts[a], {count}}))
                                possibilities << Possibility{exchange.attempts[a], {count}};
                    }
                QList<Possibility> consistent;
                for (const Possibility &possibility : possibilities)
                    if (possibility.attempts.contains(static_cast<int>(exchange.attempts.size())))
                        consistent << possibility;
                // Behind a barrier the page may have been written again, with attempts of its own.
                if (consistent.isEmpty() && exchange.barrier && exchange.kind == Kind::WriteBlock &&
                    exchange.attempts.size() <= 4)
                    for (const Possibility &possibility : possibilities)
                        if (possibility.answeredBy)
                            consistent
                                << Possibility{possibility.answeredBy, {int(exchange.attempts.size())}};
                if (consistent.isEmpty() && !interrupted) {
                    QStringList fates;
                    for (int a = 0; a < exchange.attempts.size(); ++a)
                        fates << QStringLiteral("%1: %2")
                                     .arg(exchange.attempts[a])
                                     .arg(fateOf(exchange.attempts[a], exchange.kind).describe());
                    QStringList expected;
                    for (const Possibility &possibility : possibilities) {
                        QStringList counts;
                        for (int count : possibility.attempts)
                            counts << QString::number(count);
                        expected
                            << (possibility.answeredBy
                                    ? QStringLiteral("%1 attempt(s), answered by request %2")
                                          .arg(counts.join('/'))
                                          .arg(possibility.answeredBy)
                                    : QStringLiteral("%1 attempts, none answered").arg(counts.join('/')));
                    }
                    violation(QStringLiteral("%1: %2 attempt(s) (%3); the replies call for %4")
                                  .arg(exchange.name())
                                  .arg(exchange.attempts.size())
                                  .arg(fates.join("; "), expected.join(" or ")));
                    consistent = possibilities;
                }
                // Whether the remains of a delayed reply may still be on their way to the next
                // exchange: with two delayed replies in one exchange, one can outlast the program's
                // wait for the replies it is still owed.
                int delayed = 0;
                for (int a = 0; a < exchange.attempts.size(); ++a) {
                    const Fate fate = fateOf(exchange.attempts[a], exchange.kind);
                    delayed += fate.delayed() ? 1 : 0;
                    if (fate.corrupt && fate.slowMs() > OnTimeMs)
                        delayed += 2;
                }
                stalePossible = delayed >= 2;

                mustStop = !consistent.isEmpty();
                for (const Possibility &possibility : consistent) {
                    bool ends = false;
                    if (possibility.answeredBy == 0) {
                        stops[5] =
                            QStringLiteral("no valid reply to four attempts at %1").arg(exchange.name());
                        ends = true;
                    } else if (!socketMatches()) {
                        stops[6] = plan_.emptySocket ? "the socket is empty"
                                                     : "a chip of another family in the socket";
                        ends = true;
                    } else if (exchange.kind == Kind::WriteBlock) {
                        unsigned index = 0;
                        for (int n = 1; n <= possibility.answeredBy; ++n)
                            index += decode(requests_.value(n - 1)) == Kind::WriteBlock ? 1 : 0;
                        if (plan_.writeErrors.count(index)) {
                            stops[7] = QStringLiteral("write request %1 (request %2) answered a write error")
                                           .arg(index)
                                           .arg(possibility.answeredBy);
                            ends = true;
                        }
                        // A refusal to another try of the page, still owed behind the answer, is
                        // that page's answer too, where it reaches the program.
                        for (int n : exchange.attempts) {
                            unsigned other = 0;
                            for (int m = 1; m <= n; ++m)
                                other += decode(requests_.value(m - 1)) == Kind::WriteBlock ? 1 : 0;
                            if (n != possibility.answeredBy && plan_.writeErrors.count(other))
                                stops[7] =
                                    QStringLiteral("write request %1 (request %2), a try of the same page, "
                                                   "answered a write error")
                                        .arg(other)
                                        .arg(n);
                        }
                    } else {
                        const std::optional<int> flip = fateOf(possibility.answeredBy, Kind::ReadBlock).flip;
                        const int pass = static_cast<std::uint32_t>(blockIndex) < blocksPerPass ? 0 : 1;
                        if (flip)
                            flipsHere << FlipAt{pass, (exchange.address + static_cast<std::uint32_t>(*flip)) %
                                                          capacity};
                        else
                            flipsHere << std::nullopt;
                        if (comparing) {
                            for (std::uint32_t j = 0; j < 32 && exchange.address + j < extent; ++j) {
                                const std::uint32_t address = exchange.address + j;
                                int found = static_cast<std::uint8_t>(source[address % capacity]);
                                if (flip && static_cast<std::uint32_t>(*flip) == j)
                                    found ^= 1;
                                const int expected = static_cast<std::uint8_t>(plan_.image[address]);
                                if (found != expected) {
                                    stops[1] =
                                        QStringLiteral("the chip read back differs from the file at 0x%1")
                                            .arg(address, 4, 16, QLatin1Char('0'));
                                    differences << Difference{address, expected, found};
                                    ends = true;
                                    break;
                                }
                            }
                        }
                    }
                    mustStop = mustStop && ends;
                }
                ++blockIndex;
            }
            if (interrupted)
                stops[130] = "Ctrl-C";
            if (exchange.barrier)
                stops[5] = QStringLiteral("the replies owed behind %1 could not be proven gone")
                               .arg(exchange.name());

            // What the program did next.
            const bool deselectDue = phase[i + 1].kind == PlannedRequest::Kind::Deselect;
            const bool deselectNext = !endOfLog() && exchanges_[e].kind == Kind::Deselect;
            if (!flipsHere.isEmpty()) {
                QList<std::optional<FlipAt>> kept;
                for (const auto &flip : flipsHere)
                    if (!kept.contains(flip))
                        kept << flip;
                if (kept.size() > 1 || kept.first())
                    flipChoices_ << kept;
            }
            if (deselectDue && deselectNext && !mustStop) {
                tentativeStops = stops;
                tentativeDifferences = differences;
                continue;
            }
            if (!endOfLog() && !deselectNext) {
                if (mustStop && !interrupted) {
                    QStringList codes;
                    for (auto it = stops.begin(); it != stops.end(); ++it)
                        codes << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
                    violation(
                        QStringLiteral("went on after %1 (request %2), which had to end the operation: %3")
                            .arg(exchange.name())
                            .arg(last)
                            .arg(codes.join("; ")));
                }
                continue;
            }
            // The program ended the operation here.
            if (stops.isEmpty())
                violation(
                    QStringLiteral("ended the operation after %1 (request %2) with nothing to end it for")
                        .arg(exchange.name())
                        .arg(last));
            stopHere(stops, differences);
            if (endOfLog()) {
                if ((hangUpAt_ == 0 || hangUpAt_ < first || hangUpAt_ > last) &&
                    !exchange.barrierRequests.contains(hangUpAt_))
                    violation(QStringLiteral("no deselect after %1").arg(exchange.name()));
            } else {
                ++e; // the deselect
                if (!endOfLog())
                    violation(QStringLiteral("requests after the operation had ended: from request %1")
                                  .arg(exchanges_[e].attempts.first()));
            }
            return;
        }
        // After the write the chip holds what the verify reads back.
        if (p == 0)
            verifyChip_ = record_.dump;
    }
    if (!endOfLog())
        violation(QStringLiteral("requests after the last deselect: from request %1")
                      .arg(exchanges_[e].attempts.first()));
    stopHere(tentativeStops, tentativeDifferences);
    finalEndings();
}

QByteArray Oracle::chipWith(const QList<FlipAt> &flips, int pass) const {
    QByteArray bytes = plan_.chipContent;
    for (const FlipAt &flip : flips)
        if (flip.pass == pass)
            bytes[flip.address] = static_cast<char>(bytes[flip.address] ^ 1);
    return bytes;
}

QByteArray Oracle::encoded(const QByteArray &chip) const {
    return plan_.hex ? HexOf(chip) : chip;
}

// Every operation ran to its end: what the run must then leave.
void Oracle::finalEndings() {
    if (!plan_.reads()) {
        endings_ << Ending{0, {}, std::nullopt, "every operation ran to its end"};
        return;
    }
    // Each combination of the flipped bits the reads may have taken.
    QList<QList<FlipAt>> combinations{{}};
    for (const QList<std::optional<FlipAt>> &choices : flipChoices_) {
        QList<QList<FlipAt>> next;
        for (const QList<FlipAt> &combination : combinations)
            for (const std::optional<FlipAt> &choice : choices) {
                QList<FlipAt> extended = combination;
                if (choice)
                    extended << *choice;
                next << extended;
            }
        combinations = next.mid(0, 256);
    }
    for (const QList<FlipAt> &flips : combinations) {
        const QByteArray first = chipWith(flips, 0);
        const QString why = flips.isEmpty()
                                ? QStringLiteral("the chip read")
                                : QStringLiteral("the chip read with %1 flipped bit(s)").arg(flips.size());
        if (plan_.command == SoakCommand::Read) {
            endings_ << Ending{0, encoded(first), std::nullopt, why};
            continue;
        }
        const QByteArray second = chipWith(flips, 1);
        if (first == second) {
            endings_ << Ending{0, encoded(first), std::nullopt, why + ", twice alike"};
            continue;
        }
        for (int a = 0; a < first.size(); ++a)
            if (first[a] != second[a]) {
                endings_ << Ending{1,
                                   {},
                                   Difference{static_cast<std::uint32_t>(a),
                                              static_cast<std::uint8_t>(first[a]),
                                              static_cast<std::uint8_t>(second[a])},
                                   "the two reads differ by a flipped bit"};
                if (record_.interruptSent)
                    endings_ << Ending{130, {}, std::nullopt, "Ctrl-C"};
                break;
            }
    }
}

void Oracle::checkDump() {
    if (plan_.emptySocket) {
        if (record_.dumpExists)
            violation("the simulator dumped a chip although the socket is empty");
        return;
    }
    if (!record_.dumpExists) {
        violation("the simulator left no dump of the chip");
        return;
    }
    // The device's own account of every write request it had, as the log shows them.
    QByteArray model = plan_.chipContent;
    const std::uint32_t capacity = static_cast<std::uint32_t>(model.size());
    const std::uint32_t page = SizeRow(plan_.otherChip.value_or(plan_.chip)).pageSize;
    unsigned index = 0;
    for (const QByteArray &frame : requests_) {
        if (decode(frame) != Kind::WriteBlock)
            continue;
        ++index;
        if (!socketMatches() || plan_.protectedChip || plan_.writeErrors.count(index))
            continue;
        const std::uint32_t address = (byteAt(frame, 3) << 8 | byteAt(frame, 4)) % capacity;
        const std::uint32_t start = address - address % page;
        for (std::uint32_t i = 0; i < byteAt(frame, 5); ++i)
            model[start + (address - start + i) % page] = frame[6 + static_cast<int>(i)];
    }
    if (record_.dump != model)
        violation("the chip differs from what the logged write requests give (simulator or log out of step)");
    if (plan_.writes() && (record_.exitCode == 0 || record_.exitCode == 1) && !record_.crashed) {
        QByteArray expected = plan_.chipContent;
        const std::uint32_t extent = plan_.extent();
        expected.replace(0, static_cast<qsizetype>(extent), plan_.image.left(static_cast<qsizetype>(extent)));
        if (record_.dump != expected) {
            qsizetype at = 0;
            while (at < expected.size() && at < record_.dump.size() && expected[at] == record_.dump[at])
                ++at;
            violation(
                QStringLiteral("exit %1 after a write, but the chip differs from the file's image at 0x%2")
                    .arg(record_.exitCode)
                    .arg(at, 4, 16, QLatin1Char('0')));
        }
    }
    if (!plan_.writes() && record_.dump != plan_.chipContent)
        violation("the chip changed in a run that does not write");
}

// Whether the log shows the device answering request n with a status reply of this status,
// "3C code status" and its checksum (a corrupted checksum as sent: the status is the device's).
bool Oracle::loggedStatus(int n, int status) const {
    const QByteArray reply = replies_.value(n).bytes;
    return reply.size() == 5 && byteAt(reply, 2) == status;
}

// The frames carry no tag, so a reply that comes too late for its request can be taken for the
// answer to a later one. The log shows the order of things on the line: wherever the program went
// on after an exchange, or ended with a status that needs an answer to it, the device must have
// sent a reply to one of its attempts before the program's next request. This holds however
// loaded the machine, and it finds a program out of step with the device even where the replies
// it mixed up look alike, as the status replies of two writes do.
void Oracle::checkAnswersCame() {
    const int code = record_.crashed || record_.timedOut ? -1 : record_.exitCode;
    const bool endAnswered = code == 0 || code == 1 || code == 6 || code == 7;
    QString first; // once out of step, a program stays so: the first exchange tells, the rest count
    int more = 0;
    for (int e = 0; e + 1 < exchanges_.size(); ++e) {
        const Exchange &exchange = exchanges_[e];
        if (exchange.kind == Kind::Deselect)
            continue;
        const int next = exchange.attempts.last() + 1;
        const bool wentOn = exchanges_[e + 1].kind != Kind::Deselect || e + 2 < exchanges_.size();
        const bool lastAnswered = endAnswered && e + 2 == exchanges_.size();
        if (!wentOn && !lastAnswered)
            continue;
        bool came = false;
        for (int n : exchange.attempts)
            came = came || (replies_.contains(n) && replies_[n].sentAfter < next);
        if (came)
            continue;
        if (!first.isEmpty()) {
            ++more;
            continue;
        }
        first =
            QStringLiteral("%1 %2 (request %3) before the device had sent a reply to it: the program took "
                           "another reply for its answer")
                .arg(wentOn ? QStringLiteral("went on after") : QStringLiteral("exit %1 after").arg(code))
                .arg(exchange.name())
                .arg(exchange.attempts.last());
    }
    if (!first.isEmpty())
        violation(more ? first + QStringLiteral(" (and so after %1 later exchange(s))").arg(more) : first);
}

// The device's own account of the writes, against the plan and the exit status: the program
// reports a write error (exit 7) for the page whose write the device refused, or for a
// write-protected chip, and never reports a page the device refused every time as written.
void Oracle::checkRefusals() {
    // Which write requests the device refused, counted as it counts them; where the log shows
    // the status it sent, that must say the same.
    QSet<int> refused;
    unsigned index = 0;
    for (int n = 1; n <= requests_.size(); ++n) {
        if (decode(requests_[n - 1]) != Kind::WriteBlock)
            continue;
        ++index;
        const bool planned = socketMatches() && (plan_.protectedChip || plan_.writeErrors.count(index));
        if (planned)
            refused.insert(n);
        if ((loggedStatus(n, 0) && planned) || (loggedStatus(n, 2) && !planned))
            violation(QStringLiteral("oracle out of step with the simulator at request %1: write request %2 "
                                     "answered status %3")
                          .arg(n)
                          .arg(index)
                          .arg(planned ? 0 : 2));
    }
    if (record_.crashed || record_.timedOut)
        return;
    const int code = record_.exitCode;
    if (code == 7) {
        // The exchange the program ended the operation on: the last before its deselect.
        int last = static_cast<int>(exchanges_.size()) - 1;
        if (last > 0 && exchanges_[last].kind == Kind::Deselect)
            --last;
        const Exchange *ending = last >= 0 ? &exchanges_[last] : nullptr;
        auto refusedIn = [&](const Exchange &exchange) {
            for (int n : exchange.attempts)
                if (loggedStatus(n, 2))
                    return n;
            return 0;
        };
        // The device said the chip is write-protected, in its reply to any try of the query: the
        // first tries' replies may have been lost.
        if (ending && ending->kind == Kind::Protect &&
            std::any_of(ending->attempts.begin(), ending->attempts.end(),
                        [&](int n) { return loggedStatus(n, 1); }))
            return;
        if (ending && ending->kind == Kind::WriteBlock && refusedIn(*ending))
            return;
        QString elsewhere;
        for (const Exchange &exchange : exchanges_)
            if (exchange.kind == Kind::WriteBlock && refusedIn(exchange))
                elsewhere = QStringLiteral("; the device refused %1 (request %2)")
                                .arg(exchange.name())
                                .arg(refusedIn(exchange));
        violation(QStringLiteral("exit 7 after %1, which the device did not refuse: no status 2 to it in the "
                                 "frame log%2")
                      .arg(ending ? ending->name() : QStringLiteral("no exchange"),
                           elsewhere.isEmpty() ? QStringLiteral(", nor to any other write") : elsewhere));
        return;
    }
    if (plan_.writes() && (code == 0 || code == 1)) {
        for (const Exchange &exchange : exchanges_) {
            if (exchange.kind != Kind::WriteBlock)
                continue;
            bool every = true;
            for (int n : exchange.attempts)
                every = every && refused.contains(n);
            if (every)
                violation(QStringLiteral("exit %1, but the device refused every write of %2 (request %3 on)")
                              .arg(code)
                              .arg(exchange.name())
                              .arg(exchange.attempts.first()));
        }
    }
}

void Oracle::checkContents() {
    QMap<QString, QByteArray> before;
    if (plan_.fileExists)
        before.insert(plan_.fileName, plan_.fileBytes);
    const int code = record_.exitCode;
    std::optional<Difference> reported;
    if (plan_.json) {
        const QJsonObject json = QJsonDocument::fromJson(record_.out.trimmed()).object();
        if (json.value("exit").toInt(-1) != code)
            violation(QStringLiteral("--json says exit %1, the program exited %2")
                          .arg(json.value("exit").toInt(-1))
                          .arg(code));
        if (json.contains("difference")) {
            const QJsonObject d = json.value("difference").toObject();
            reported = Difference{static_cast<std::uint32_t>(d.value("address").toInteger()),
                                  d.value("expected").toInt(), d.value("found").toInt()};
        }
    }
    bool fits = false;
    QStringList expected;
    for (const Ending &ending : endings_) {
        QString text = QStringLiteral("%1 (%2)").arg(ending.code).arg(ending.why);
        if (ending.difference)
            text += QStringLiteral(" at 0x%1").arg(ending.difference->address, 4, 16, QLatin1Char('0'));
        if (!expected.contains(text))
            expected << text;
        verdict_.allowed.insert(ending.code, ending.why);
        if (ending.code != code)
            continue;
        QMap<QString, QByteArray> after = before;
        if (!ending.file.isNull())
            after.insert(plan_.fileName, ending.file);
        if (record_.folder != after)
            continue;
        if (plan_.json && code == 1 && ending.difference && reported != ending.difference)
            continue;
        fits = true;
    }
    if (fits)
        return;
    // Say what is wrong: the status, or what it left.
    bool statusAllowed = false;
    for (const Ending &ending : endings_)
        statusAllowed = statusAllowed || ending.code == code;
    if (!statusAllowed) {
        violation(QStringLiteral("exit %1; correct here: %2")
                      .arg(code)
                      .arg(expected.isEmpty() ? "nothing" : expected.join(", ")));
        return;
    }
    QStringList names = record_.folder.keys();
    QString files;
    for (const QString &name : names)
        files += QStringLiteral(" %1 (%2 bytes%3)")
                     .arg(name)
                     .arg(record_.folder[name].size())
                     .arg(before.value(name) == record_.folder[name] ? ", as before" : "");
    if (code == 1 && plan_.json && reported)
        violation(QStringLiteral("exit 1 with a difference at 0x%1 (%2 for %3), or files that do not fit it; "
                                 "correct: %4; folder:%5")
                      .arg(reported->address, 4, 16, QLatin1Char('0'))
                      .arg(reported->found)
                      .arg(reported->expected)
                      .arg(expected.join(", "), files));
    else
        violation(QStringLiteral("exit %1, but the folder holds:%2; correct: %3")
                      .arg(code)
                      .arg(files.isEmpty() ? QStringLiteral(" nothing") : files, expected.join(", ")));
}

Verdict Oracle::judge() {
    if (!record_.setupError.isEmpty()) {
        verdict_.exit = QStringLiteral("setup failed");
        violation(QStringLiteral("the run could not be set up: %1").arg(record_.setupError));
        return verdict_;
    }
    verdict_.exit = record_.timedOut  ? QStringLiteral("timeout")
                    : record_.crashed ? QStringLiteral("signal %1").arg(record_.signal)
                                      : QString::number(record_.exitCode);
    parseLog();
    for (const QString &leftover : record_.leftovers)
        violation(QStringLiteral("left behind: %1").arg(leftover));
    if (record_.simulatorExit != 0)
        violation(
            QStringLiteral("the simulator did not stop cleanly (status %1)").arg(record_.simulatorExit));
    // The oracle's idea of the faults against what the simulator says it did.
    for (int n = 1; n <= requests_.size(); ++n) {
        const Fate fate = fateOf(n, decode(requests_[n - 1]));
        if ((fate.splitMs > 0) != loggedSplits_.contains(n) ||
            fate.flip.value_or(-1) != loggedFlips_.value(n, -1))
            violation(QStringLiteral("oracle out of step with the simulator at request %1 (%2)")
                          .arg(n)
                          .arg(fate.describe()));
    }
    if (record_.timedOut) {
        violation(QStringLiteral("no end within %1 s").arg(RunTimeLimitMs(plan_) / 1000));
        return verdict_;
    }
    QMap<QString, QByteArray> before;
    if (plan_.fileExists)
        before.insert(plan_.fileName, plan_.fileBytes);
    if (record_.crashed && !(record_.interruptSent && record_.signal == SIGINT)) {
        violation(QStringLiteral("ended by signal %1").arg(record_.signal));
        checkDump();
        return verdict_;
    }
    if (record_.crashed) {
        // Ctrl-C ends the program the default way before it has set up its handler, when it has
        // done nothing yet, and after it has put the handler away again, when all is done and
        // told: then it must have left what one of the correct outcomes leaves.
        if (!requests_.isEmpty() && !plan_.phases().isEmpty())
            walk();
        bool fits = requests_.isEmpty() && record_.folder == before;
        for (const Ending &ending : endings_) {
            QMap<QString, QByteArray> after = before;
            if (!ending.file.isNull())
                after.insert(plan_.fileName, ending.file);
            fits = fits || record_.folder == after;
        }
        if (!fits)
            violation(
                QStringLiteral("ended by Ctrl-C in the middle of its work (signal %1)").arg(record_.signal));
        checkDump();
        return verdict_;
    }

    if (plan_.fileFault != FileFault::None || plan_.missingPort) {
        if (plan_.fileFault != FileFault::None)
            endings_ << Ending{3, {}, std::nullopt, "the data file is at fault"};
        else
            endings_ << Ending{4, {}, std::nullopt, "the port is not there"};
        if (!requests_.isEmpty())
            violation("the program reached the device in spite of a bad data file or port");
    } else if (requests_.isEmpty() && record_.interruptSent) {
        // Ctrl-C came before the program had sent anything (a loaded machine starts it slowly).
        endings_ << Ending{130, {}, std::nullopt, "Ctrl-C before the first request"};
    } else if (requests_.isEmpty()) {
        violation("the program never reached the device");
    } else {
        walk();
    }
    checkDump();
    checkRefusals();
    checkAnswersCame();
    checkContents();
    return verdict_;
}

} // namespace

Verdict Judge(const SoakPlan &plan, const RunRecord &record) {
    return Oracle(plan, record).judge();
}
