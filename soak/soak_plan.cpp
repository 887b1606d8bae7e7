/*
 * Turns a campaign seed and a run number into one repeatable test run: chip, command, data file
 * and faults. MakePlan lets one generator decide whether drawPatternRun draws the run from it, and
 * otherwise draws an ordinary run from a second one. Either way chip, command and chip content
 * come first, drawFile derives the file from them, and phases() then lists the requests that fault
 * numbers are drawn from. The SoakPlan methods derive arguments, labels and descriptions from the
 * finished fields. A run is its sequence of draws, so adding, removing or reordering one changes
 * what existing seeds give.
 */
#include "soak_plan.h"

#include <algorithm>
#include <random>

namespace {

// The largest image a data file can give; binary files are read no further.
constexpr std::uint32_t ImageLimit = 0x10000;

// A paced exchange takes 3 to 5 ms, so only chips up to this size get a paced line.
constexpr std::uint32_t PacedCapacity = 4096;

// Each step can be undone (an addition, a shifted xor, a multiplication by an odd number), so two
// different inputs never give the same output. RunSeed relies on this to keep the runs of a
// campaign apart.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Draws from the run's seed with nothing but the generator's raw output, so that the same seed
// gives the same run whatever the standard library's distributions do.
class Draw {
public:
    // Two Draws with the same seed give the same sequence, so one object has to be passed on by
    // reference through a whole run; a copy would repeat draws already made.
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    // From lo to hi, both included.
    std::uint32_t between(std::uint32_t lo, std::uint32_t hi) {
        // An empty or single-value range returns lo without taking a number from the generator, so
        // it does not shift the draws after it. The width is computed in 64 bits because 0 to
        // 0xFFFFFFFF has 2^32 values, which would wrap to a division by zero in 32.
        return hi <= lo ? lo : lo + static_cast<std::uint32_t>(engine_() % (std::uint64_t(hi) - lo + 1));
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into [0, 1). A p
    // of 0 is therefore never met and a p of 1 always is, and either way one number is taken.
    bool chance(double p) { return static_cast<double>(engine_() >> 11) * 0x1.0p-53 < p; }
    // The list must not be empty: size() - 1 would become the largest 32-bit number and the index
    // would run off the end. A list of one item takes no number from the generator.
    template <typename T> const T &pick(const QList<T> &items) {
        return items[between(0, static_cast<std::uint32_t>(items.size() - 1))];
    }
    // Takes one generator number per byte and keeps its top eight bits, so a longer block moves
    // the draws after it further along.
    QByteArray bytes(std::uint32_t count) {
        QByteArray out(static_cast<qsizetype>(count), '\0');
        for (char &byte : out)
            byte = static_cast<char>(engine_() >> 56);
        return out;
    }

private:
    std::mt19937_64 engine_;
};

QString hexBytes(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// A std::set iterates in ascending order without duplicates, so 7, 2 and 5 become "2,5,7". An
// empty set gives an empty string, which is why simulatorArguments tests for it before adding the
// option.
QString numberList(const std::set<unsigned> &numbers) {
    QStringList parts;
    for (unsigned n : numbers)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

// Intel HEX of image[0, length) with records of `recordSize` bytes (the last one shorter), in
// either case and with either line end, as other tools write it. A record starts at 0xFFFF at the
// latest; its data past that is dropped by the reader, but it still counts for the image length,
// which is returned.
QByteArray hexInput(const QByteArray &image, std::uint32_t length, std::uint32_t recordSize, bool lowerCase,
                    bool crlf, std::uint32_t &imageLength) {
    // recordSize must be 1 to 255: zero would never advance the address, and the record's length
    // field is a single byte. A length of 0 leaves just the end record and an image length of 0.
    QByteArray text;
    std::uint32_t address = 0;
    auto record = [&](std::uint32_t at, std::uint8_t type, const QByteArray &data) {
        QByteArray bytes;
        bytes.append(static_cast<char>(data.size()));
        // High byte first, as Intel HEX wants it. Two bytes are enough because the loop below
        // starts no record at or above 0x10000.
        bytes.append(static_cast<char>(at >> 8));
        bytes.append(static_cast<char>(at));
        bytes.append(static_cast<char>(type));
        bytes.append(data);
        std::uint8_t sum = 0;
        for (char c : bytes)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        // The checksum brings the sum of the record's bytes to zero modulo 256. The end record
        // sums to 1 and gets FF; a sum of 0 gives 0x100, which narrows to 00.
        bytes.append(static_cast<char>(0x100 - sum));
        QByteArray line = ':' + (lowerCase ? bytes.toHex() : bytes.toHex().toUpper());
        text += line + (crlf ? "\r\n" : "\n");
    };
    // Just the start of a record is held to the limit, not its end. With 30-byte records and a
    // length of 70000, the last record starts at 65520 and the returned image length is 65550,
    // although just 16 of its bytes lie below 0x10000.
    while (address < length && address < ImageLimit) {
        const std::uint32_t count = std::min(recordSize, length - address);
        QByteArray data = image.mid(static_cast<qsizetype>(address), static_cast<qsizetype>(count));
        // Fills up to the count promised in the record's length field; nothing is added while the
        // image holds all the bytes asked for.
        data.append(QByteArray(static_cast<qsizetype>(count) - data.size(), '\x5A')); // past the image
        record(address, 0x00, data);
        address += count;
    }
    record(0, 0x01, {});
    imageLength = address;
    return text;
}

// The data file, and with `faults` now and then a fault of it.
void drawFile(SoakPlan &plan, Draw &draw, bool faults) {
    // The chip, the command and the chip content must be set before this point: capacity,
    // direction and the bytes to compare with are taken from them.
    const std::uint32_t capacity = plan.capacity();
    plan.hex = draw.chance(0.5);
    // The ending of data.img does not tell the format, so here the format option has to name it.
    // The other two names go without the option.
    if (draw.chance(0.15)) {
        plan.fileName = QStringLiteral("data.img");
        plan.formatOption = plan.hex ? QStringLiteral("hex") : QStringLiteral("bin");
    } else {
        plan.fileName = plan.hex ? QStringLiteral("data.hex") : QStringLiteral("data.bin");
    }
    std::uint32_t length = 0;
    // One draw in ten each gives an empty image, an exact fit and one that runs 1 to 64 bytes past
    // the chip. The other seven spread from 1 byte to a quarter more than the capacity, so for 256
    // bytes up to 320. The draw is made for reads too, though they have no use for the length.
    switch (draw.between(0, 9)) {
    case 0:
        length = 0;
        break;
    case 1:
        length = capacity;
        break;
    case 2:
        length = capacity + draw.between(1, 64);
        break;
    default:
        length = draw.between(1, capacity + capacity / 4);
        break;
    }
    // For a read the file is the output, so what is drawn is what already lies there: nothing, or
    // up to 300 bytes of old content that have no relation to the chip.
    if (plan.reads()) {
        plan.fileExists = draw.chance(0.5);
        if (plan.fileExists)
            plan.fileBytes = draw.bytes(draw.between(0, 300));
        // With `faults` false the chance is not drawn at all, so the flag changes the number of
        // draws as well as the outcome.
        if (faults && draw.chance(0.04)) {
            plan.fileFault = FileFault::NoFolder;
            plan.fileName = QStringLiteral("missing/") + plan.fileName;
            plan.fileExists = false;
            plan.fileBytes.clear();
        }
    } else {
        // No longer than `length`, so the subtractions below cannot wrap. It is shorter than the
        // image when the image passes the chip's end or a smaller chip is in the socket, and empty
        // when the socket is.
        const QByteArray chipPart = plan.chipContent.left(static_cast<qsizetype>(std::min(length, capacity)));
        QByteArray image;
        if (plan.command == SoakCommand::CompareSame || (plan.writes() && draw.chance(0.05))) {
            // The chip's own bytes, and anything past its end.
            image = chipPart + draw.bytes(length - static_cast<std::uint32_t>(chipPart.size()));
        } else if (plan.command == SoakCommand::CompareDiffer && draw.chance(0.6) && !chipPart.isEmpty()) {
            // Starts from a matching image and spoils a few bits, which tests a comparison harder
            // than random bytes that differ almost everywhere. The remaining differing runs, and
            // those without chip bytes to start from, get random bytes.
            image = chipPart + draw.bytes(length - static_cast<std::uint32_t>(chipPart.size()));
            const std::uint32_t changes = draw.between(1, 3);
            for (std::uint32_t i = 0; i < changes; ++i) {
                // The position is drawn within the chip's own bytes, since a change past its end
                // would be no difference on the chip. Each change flips one bit, and two on the
                // same bit undo each other.
                const std::uint32_t at = draw.between(0, static_cast<std::uint32_t>(chipPart.size()) - 1);
                image[at] = static_cast<char>(image[at] ^ (1 << draw.between(0, 7)));
            }
        } else {
            image = draw.bytes(length);
        }
        // Both branches set imageLength, but under different rules: a binary image ends at
        // ImageLimit, while a hex image counts its last record in full and can end a little
        // beyond.
        if (plan.hex) {
            const std::uint32_t recordSize = draw.chance(0.5) ? 16 : draw.between(1, 32);
            plan.fileBytes =
                hexInput(image, length, recordSize, draw.chance(0.3), draw.chance(0.5), plan.imageLength);
        } else {
            plan.fileBytes = image;
            plan.imageLength = std::min<std::uint32_t>(length, ImageLimit);
        }
        // Holds just the bytes that lie below the limit, so it can be shorter than imageLength:
        // 65536 bytes for a hex image length of 65550.
        plan.image = image.left(static_cast<qsizetype>(std::min(plan.imageLength, ImageLimit)));
        plan.fileExists = true;
        if (faults && draw.chance(0.04)) {
            if (plan.hex && draw.chance(0.5)) {
                plan.fileFault = FileFault::BadHex;
                // The last digit of the first record's checksum.
                const qsizetype end = plan.fileBytes.indexOf('\n') - (plan.fileBytes.contains('\r') ? 2 : 1);
                // Whatever the digit was, the new one differs: 0 becomes 1 and anything else
                // becomes 0. In ":00000001FF" with CR LF the line feed is at index 12, so index
                // 10, the last F, is changed and the checksum no longer matches.
                plan.fileBytes[end] = plan.fileBytes[end] == '0' ? '1' : '0';
            } else {
                // The image and its length stay set although the file is gone; phases() looks at
                // the fault before it uses them.
                plan.fileFault = FileFault::Missing;
                plan.fileExists = false;
                plan.fileBytes.clear();
            }
        }
    }
}

// Draw::pick chooses by index, so the order of families and sizes is part of what a seed means. A
// chip added anywhere changes the chips that existing seeds draw.
QList<ChipPosition> allChips() {
    QList<ChipPosition> chips;
    for (int family = 0; family < static_cast<int>(ChipFamilies.size()); ++family)
        for (int size = 0; size < ChipFamilies[static_cast<std::size_t>(family)].sizeCount; ++size)
            chips << ChipPosition{family, size};
    return chips;
}

// A run drawn for one of the hard patterns. The late replies need a paced line: on a bare
// pseudo-terminal the replies that are due together arrive together, and the one before a late
// one would not stand apart from it; so a chip small enough for one, any command, and a socket
// and file without faults, which would end the run before the pattern's requests. No other fault
// of the line: the pattern's request numbers are then those of a run without faults and hit
// exactly the exchanges they are drawn for.
void drawPatternRun(SoakPlan &plan, Draw &draw) {
    QList<ChipPosition> chips;
    for (const ChipPosition &chip : allChips())
        if (SizeRow(chip).capacity <= PacedCapacity)
            chips << chip;
    // Needs at least one chip within PacedCapacity, or pick would have an empty list.
    plan.chip = draw.pick(chips);
    plan.command = static_cast<SoakCommand>(draw.between(0, SoakCommandCount - 1));
    plan.json = draw.chance(0.5);
    plan.paced = true;
    if (draw.chance(0.3))
        plan.adapterLatencyMs = draw.between(1, 16);
    const std::uint32_t capacity = plan.capacity();
    plan.chipContent =
        draw.chance(0.1) ? QByteArray(static_cast<qsizetype>(capacity), '\xFF') : draw.bytes(capacity);
    // Has to come before phases() below, which needs the image length. Without file faults
    // phases() cannot be empty here, so there is at least a select and a deselect to number.
    drawFile(plan, draw, false);

    // The requests of a run without faults, numbered from 1 as the simulator counts them.
    QList<PlannedRequest> requests;
    QList<unsigned> blocks; // the first attempts at blocks: the request after one is its repeat
    QList<unsigned> edges;  // selects, deselects, the protection query, the first and last blocks
    for (const PlannedPhase &phase : plan.phases()) {
        for (int i = 0; i < phase.size(); ++i) {
            requests << phase[i];
            const auto number = static_cast<unsigned>(requests.size());
            const bool block = phase[i].kind == PlannedRequest::Kind::ReadBlock ||
                               phase[i].kind == PlannedRequest::Kind::WriteBlock;
            if (block)
                blocks << number;
            // Looking at both neighbours stays within the phase because a block is never first or
            // last there: a select opens each phase and a deselect closes it. A block counts as an
            // edge when a neighbour is of another kind, so the seam between the two passes of a
            // double read, block next to block, is none.
            if (!block || phase[i - 1].kind != phase[i].kind || phase[i + 1].kind != phase[i].kind)
                edges << number;
        }
    }
    const auto planned = static_cast<unsigned>(requests.size());
    edges.removeAll(planned); // nothing follows the last deselect
    if (edges.isEmpty())
        edges << 1;
    // The request the pattern is built around: a block in three of five draws, otherwise an edge.
    // An image of length 0 leaves no blocks, and then an edge is taken without drawing the chance.
    const unsigned n = !blocks.isEmpty() && draw.chance(0.6) ? draw.pick(blocks) : draw.pick(edges);
    auto late = [&] { return draw.between(1000, 2500); };
    // The other fault: on the late reply itself, the one before it or one of the next three.
    auto near = [&] { return std::max(1u, n + draw.between(0, 4) - 1); };
    // Used to keep a split inside the reply: the first part can be 1 to 3 bytes for a select, 1 to
    // 36 for a block read and 1 to 4 for the others. A number past the plan is reached just
    // through repeats, whose kind is not known here, so it gets the shortest length but one.
    auto replyLength = [&](unsigned number) -> std::uint32_t {
        if (number > planned)
            return 5;
        switch (requests[static_cast<qsizetype>(number) - 1].kind) {
        case PlannedRequest::Kind::Select:
            return 4;
        case PlannedRequest::Kind::ReadBlock:
            return 37;
        default:
            return 5;
        }
    };
    QList<unsigned> selects;
    unsigned firstDeselect = 0;
    for (qsizetype k = 0; k < requests.size(); ++k) {
        if (requests[k].kind == PlannedRequest::Kind::Select)
            selects << static_cast<unsigned>(k + 1);
        // Keeps the first one found, the end of the first phase. In a write that also verifies,
        // the next request is the verify's select, which a late answer to this deselect runs into.
        if (requests[k].kind == PlannedRequest::Kind::Deselect && firstDeselect == 0)
            firstDeselect = static_cast<unsigned>(k + 1);
    }
    // The draw starts at 1 to leave out None and ends at DropThree, so a pattern placed after it
    // in the enumeration is not drawn until this bound moves.
    const int lastPattern = static_cast<int>(Pattern::DropThree);
    plan.pattern = static_cast<Pattern>(draw.between(1, lastPattern));
    // The seam between a write and its verify is a write's alone.
    if (plan.pattern == Pattern::LateSeam && plan.command != SoakCommand::Write)
        plan.pattern = Pattern::LateTwo;
    switch (plan.pattern) {
    case Pattern::None:
        break;
    case Pattern::StraySelect:
        plan.stray[draw.pick(selects)] = QByteArray(1, '\x3C');
        break;
    case Pattern::LateSeam:
        plan.lateMs[firstDeselect] = draw.between(1000, 3000);
        break;
    case Pattern::Forged:
        plan.forged.insert(!blocks.isEmpty() && draw.chance(0.8) ? draw.pick(blocks) : draw.pick(selects));
        break;
    case Pattern::DropThree: {
        // With block 5, the first reply is lost, request 6 is its repeat and gets an answer, and
        // replies 7 and 8 are lost again. Without the gap these would be three failed attempts in
        // a row at the same block.
        const unsigned block = blocks.isEmpty() ? n : draw.pick(blocks);
        plan.drops.insert({block, block + 2, block + 3});
        break;
    }
    case Pattern::LateTwo:
    case Pattern::LateThree:
        for (unsigned k = 0; k < (plan.pattern == Pattern::LateTwo ? 2u : 3u); ++k)
            plan.lateMs[n + k] = late();
        break;
    case Pattern::LateDrop:
        // The lost reply is 1 to 5 requests further on, never the late one itself.
        plan.lateMs[n] = late();
        plan.drops.insert(n + draw.between(1, 5));
        break;
    case Pattern::LateSplit: {
        plan.lateMs[n] = late();
        const unsigned m = near();
        // A cut within the reply that request gets in a run without faults.
        plan.splits[m] = {draw.between(1, replyLength(m) - 1), draw.between(20, 1500)};
        break;
    }
    case Pattern::LateBadCrc:
        plan.lateMs[n] = late();
        plan.badCrc.insert(near());
        break;
    }
    // A write refused next to the late replies: the program must report the page the device
    // refused, and no other. Every request of a write's first operation after its select (and
    // protection query) is a write request, repeats included, so its number tells the device's
    // count of write requests.
    if (plan.writes() && draw.chance(0.4)) {
        // A 93S chip has its protection query between the select and the first write, so its
        // writes start at request 3 instead of 2. For m = 4 this gives write request 2 on a 93S
        // and write request 3 on other chips; an m before the first write sets no error.
        const unsigned firstWrite = plan.chip.family == Family93S ? 3 : 2;
        const unsigned m = near();
        if (m >= firstWrite)
            plan.writeErrors.insert(m - firstWrite + 1);
    }
}

} // namespace

// The run number is mixed before it meets the campaign seed; a plain xor of the two would give
// campaign 1, run 2 the same seed as campaign 2, run 1. Within one campaign no two runs share a
// seed. A single run can be repeated from these two numbers alone.
std::uint64_t RunSeed(std::uint64_t campaignSeed, int run) {
    return splitMix(campaignSeed ^ splitMix(static_cast<std::uint64_t>(run) + 0x51A4ull));
}

// Sizes follow the chip the program is told about, not the one in otherChip, because the program
// plans its requests from its own chip option.
std::uint32_t SoakPlan::capacity() const {
    return SizeRow(chip).capacity;
}

std::uint32_t SoakPlan::pageSize() const {
    return SizeRow(chip).pageSize;
}

// How many bytes a write or compare touches: an image of 300 bytes on a 256-byte chip gives 256,
// and one of 100 bytes gives 100.
std::uint32_t SoakPlan::extent() const {
    return std::min(imageLength, capacity());
}

// The requests of a run in which each one is answered properly at once. Faults of the line are
// left out, so their repeats move the real request numbers beyond these. A file fault or a missing
// port gives an empty list, so a caller must check before taking the first phase.
QList<PlannedPhase> SoakPlan::phases() const {
    if (fileFault != FileFault::None || missingPort)
        return {};
    using Kind = PlannedRequest::Kind;
    // Cuts [0, end) into steps, the last one shorter: an end of 70 with steps of 32 gives blocks
    // of 32, 32 and 6 bytes. An end of 0 adds none; the step must not be 0.
    auto blocks = [](PlannedPhase &phase, Kind kind, std::uint32_t end, std::uint32_t step) {
        for (std::uint32_t address = 0; address < end; address += step)
            phase.append({kind, address, std::min(step, end - address)});
    };
    QList<PlannedPhase> phases;
    PlannedPhase first{{Kind::Select, 0, 0}};
    switch (command) {
    case SoakCommand::Write:
    case SoakCommand::WriteNoVerify:
        // The protection query goes between the select and the first write. drawPatternRun counts
        // on this place when it turns request numbers into write numbers.
        if (chip.family == Family93S)
            first.append({Kind::Protect, 0, 0});
        blocks(first, Kind::WriteBlock, extent(), pageSize());
        break;
    case SoakCommand::Read:
        blocks(first, Kind::ReadBlock, capacity(), 32);
        break;
    // Both passes run under one select, with the addresses starting again at 0, so a double read
    // is still a single phase.
    case SoakCommand::ReadTwice:
        blocks(first, Kind::ReadBlock, capacity(), 32);
        blocks(first, Kind::ReadBlock, capacity(), 32);
        break;
    case SoakCommand::CompareSame:
    case SoakCommand::CompareDiffer:
        blocks(first, Kind::ReadBlock, extent(), 32);
        break;
    }
    first.append({Kind::Deselect, 0, 0});
    phases.append(first);
    // The verify selects the chip anew and reads in steps of 32 whatever the page size. For 100
    // bytes with 64-byte pages and no protection query, the write phase has 4 requests and the
    // verify 6. With an extent of 0 its select and deselect remain.
    if (command == SoakCommand::Write) {
        PlannedPhase verify{{Kind::Select, 0, 0}};
        blocks(verify, Kind::ReadBlock, extent(), 32);
        verify.append({Kind::Deselect, 0, 0});
        phases.append(verify);
    }
    return phases;
}

int SoakPlan::plannedRequests() const {
    int count = 0;
    for (const PlannedPhase &phase : phases())
        count += static_cast<int>(phase.size());
    return count;
}

// Describes what is really in the socket and on the line, while cliArguments gives what the
// program is told. Fault numbers count requests from 1, in the order they reach the simulator. An
// option that takes a value but is no fault must also be skipped in describe(), which prints the
// rest as faults.
QStringList SoakPlan::simulatorArguments() const {
    QStringList args;
    if (emptySocket)
        args << "--empty";
    else
        args << "--chip" << QString::fromStdString(ChipName(otherChip.value_or(chip)));
    if (protectedChip)
        args << "--protected";
    if (paced)
        args << "--baud"
             << "115200";
    if (adapterLatencyMs)
        args << "--adapter-latency" << QString::number(adapterLatencyMs);
    if (silent)
        args << "--silent";
    if (!drops.empty())
        args << "--drop" << numberList(drops);
    if (!badCrc.empty())
        args << "--bad-crc" << numberList(badCrc);
    if (!badStart.empty())
        args << "--bad-start" << numberList(badStart);
    // Repeats the option for each entry, since every request has a delay of its own; the plain
    // sets above fit into one list.
    for (const auto &[n, ms] : lateMs)
        args << "--late" << QStringLiteral("%1:%2").arg(n).arg(ms);
    for (const auto &[n, bytes] : stray)
        args << "--stray" << QStringLiteral("%1:%2").arg(n).arg(hexBytes(bytes));
    if (!forged.empty())
        args << "--forge" << numberList(forged);
    for (const auto &[n, cut] : splits)
        args << "--split" << QStringLiteral("%1:%2:%3").arg(n).arg(cut.first).arg(cut.second);
    for (const auto &[n, offset] : flips)
        args << "--flip" << QStringLiteral("%1:%2").arg(n).arg(offset);
    if (hangUpAfter)
        args << "--hangup-after" << QString::number(hangUpAfter);
    if (!writeErrors.empty())
        args << "--write-error-at" << numberList(writeErrors);
    return args;
}

// Names the plan's own chip even when another one is in the socket, which is what makes the
// mismatch. The file name is relative, so it is resolved against the working folder the program is
// started in.
QStringList SoakPlan::cliArguments(const QString &port) const {
    QStringList args{"-p", port, "-c", QString::fromStdString(ChipName(chip))};
    switch (command) {
    case SoakCommand::Write:
        args << "write";
        break;
    case SoakCommand::WriteNoVerify:
        args << "write"
             << "--no-verify";
        break;
    case SoakCommand::Read:
        args << "read";
        break;
    case SoakCommand::ReadTwice:
        args << "read"
             << "--twice";
        break;
    case SoakCommand::CompareSame:
    case SoakCommand::CompareDiffer:
        args << "compare";
        break;
    }
    if (json)
        args << "--json";
    if (!formatOption.isEmpty())
        args << "-f" << formatOption;
    args << fileName;
    return args;
}

// A run can count under several kinds at once, and None is given just when nothing else applies.
// Pacing and adapter latency are no faults and add no kind.
QList<FaultKind> SoakPlan::kinds() const {
    QList<FaultKind> kinds;
    auto add = [&](bool present, FaultKind kind) {
        if (present)
            kinds << kind;
    };
    // A pattern's faults are its own row.
    const bool single = pattern == Pattern::None;
    // Bad start bytes, flips and hang-ups need no check for a pattern because drawPatternRun never
    // sets them. Write errors are listed beside a pattern, as they can be drawn in addition to it.
    add(silent, FaultKind::Silent);
    add(single && !drops.empty(), FaultKind::Drop);
    add(single && !badCrc.empty(), FaultKind::BadCrc);
    add(!badStart.empty(), FaultKind::BadStart);
    add(single && !lateMs.empty(), FaultKind::Late);
    add(pattern == Pattern::LateTwo, FaultKind::LateTwo);
    add(pattern == Pattern::LateThree, FaultKind::LateThree);
    add(pattern == Pattern::LateDrop, FaultKind::LateDrop);
    add(pattern == Pattern::LateSplit, FaultKind::LateSplit);
    add(pattern == Pattern::LateBadCrc, FaultKind::LateBadCrc);
    add(pattern == Pattern::StraySelect, FaultKind::StraySelect);
    add(pattern == Pattern::LateSeam, FaultKind::LateSeam);
    add(pattern == Pattern::Forged, FaultKind::Forged);
    add(pattern == Pattern::DropThree, FaultKind::DropThree);
    add(single && !stray.empty(), FaultKind::Stray);
    add(single && !splits.empty(), FaultKind::Split);
    add(!flips.empty(), FaultKind::Flip);
    add(hangUpAfter != 0, FaultKind::HangUp);
    add(emptySocket, FaultKind::Empty);
    add(otherChip.has_value(), FaultKind::OtherFamily);
    add(protectedChip, FaultKind::Protected);
    add(!writeErrors.empty(), FaultKind::WriteError);
    add(interrupts(), FaultKind::Interrupt);
    add(fileFault != FileFault::None, FaultKind::FileFault);
    add(missingPort, FaultKind::MissingPort);
    if (kinds.isEmpty())
        kinds << FaultKind::None;
    return kinds;
}

QString FaultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::Silent:
        return "silent";
    case FaultKind::Drop:
        return "drop";
    case FaultKind::BadCrc:
        return "bad checksum";
    case FaultKind::BadStart:
        return "bad start byte";
    case FaultKind::Late:
        return "late";
    case FaultKind::LateTwo:
        return "late+late";
    case FaultKind::LateThree:
        return "late+late+late";
    case FaultKind::LateDrop:
        return "late+drop";
    case FaultKind::LateSplit:
        return "late+split";
    case FaultKind::LateBadCrc:
        return "late+bad crc";
    case FaultKind::StraySelect:
        return "stray at select";
    case FaultKind::LateSeam:
        return "late at the seam";
    case FaultKind::Forged:
        return "forged frame";
    case FaultKind::DropThree:
        return "three drops";
    case FaultKind::Stray:
        return "stray bytes";
    case FaultKind::Split:
        return "split reply";
    case FaultKind::Flip:
        return "flipped bit";
    case FaultKind::HangUp:
        return "hang-up";
    case FaultKind::Empty:
        return "empty socket";
    case FaultKind::OtherFamily:
        return "other family";
    case FaultKind::Protected:
        return "protected 93S";
    case FaultKind::WriteError:
        return "write error";
    case FaultKind::Interrupt:
        return "SIGINT";
    case FaultKind::FileFault:
        return "file fault";
    case FaultKind::MissingPort:
        return "missing port";
    }
    return "?";
}

// Rests on the order of the enumeration: the pattern kinds must stay together, from LateTwo to
// DropThree, and a new one belongs between them.
bool IsPatternKind(FaultKind kind) {
    return kind >= FaultKind::LateTwo && kind <= FaultKind::DropThree;
}

// The longest planned delay of a select that opens a phase, the larger of the two and not their
// sum. A reply that is both late and split counts with both times: 1200 ms late with a pause of
// 300 and a latency of 16 gives 1516.
unsigned SoakPlan::openingSelectsDelayMs() const {
    auto delayOf = [&](unsigned n) {
        const auto late = lateMs.find(n);
        const auto cut = splits.find(n);
        return (late != lateMs.end() ? late->second : 0) + (cut != splits.end() ? cut->second.second : 0);
    };
    unsigned delay = delayOf(1);
    const QList<PlannedPhase> planned = phases();
    // The second phase's select follows directly on the last request of the first, so a first
    // phase of 4 requests puts it at number 5. This is its number in a run without repeats.
    if (planned.size() > 1)
        delay = std::max(delay, delayOf(static_cast<unsigned>(planned.first().size()) + 1));
    // The adapter's latency timer holds every reply back that much more.
    return delay + adapterLatencyMs;
}

// True just for runs that have a late, split, stray or forged fault and nothing here that loses or
// spoils a reply or ends the run early. A run without such a fault gives false as well, so false
// does not mean that a reply is missing.
bool SoakPlan::everyReplyArrives() const {
    if (silent || !drops.empty() || !badCrc.empty() || !badStart.empty() || !flips.empty() || hangUpAfter ||
        interrupts() || fileFault != FileFault::None || missingPort)
        return false;
    bool slow = !stray.empty() || !forged.empty();
    for (const auto &[n, ms] : lateMs) {
        const auto cut = splits.find(n);
        // Delay and pause add up for one reply: 2500 ms late with a pause of 600 makes 3100, past
        // the limit, though each alone would pass.
        if (ms + (cut != splits.end() ? cut->second.second : 0) > 3000)
            return false;
        slow = true;
    }
    // Covers the requests that are split but not late, which the loop above does not visit.
    for (const auto &[n, cut] : splits) {
        if (cut.second + (lateMs.count(n) ? lateMs.at(n) : 0) > 3000)
            return false;
        slow = true;
    }
    return slow;
}

// Tells the two compares apart, although cliArguments passes the same word for both; they differ
// in the file that was drawn.
QString SoakCommandName(SoakCommand command) {
    switch (command) {
    case SoakCommand::Write:
        return "write";
    case SoakCommand::WriteNoVerify:
        return "write --no-verify";
    case SoakCommand::Read:
        return "read";
    case SoakCommand::ReadTwice:
        return "read --twice";
    case SoakCommand::CompareSame:
        return "compare (same)";
    case SoakCommand::CompareDiffer:
        return "compare (differs)";
    }
    return "?";
}

QString SoakPlan::commandLabel() const {
    return SoakCommandName(command);
}

QString SoakPlan::describe() const {
    QStringList lines;
    lines << QStringLiteral("run %1 of campaign seed %2 (run seed %3)")
                 .arg(run)
                 .arg(campaignSeed)
                 .arg(RunSeed(campaignSeed, run));
    QString socket =
        emptySocket ? QStringLiteral("empty") : QString::fromStdString(ChipName(otherChip.value_or(chip)));
    if (protectedChip)
        socket += QStringLiteral(", write-protected");
    lines << QStringLiteral("chip %1 (%2 bytes, page %3); socket: %4")
                 .arg(QString::fromStdString(ChipName(chip)))
                 .arg(capacity())
                 .arg(pageSize())
                 .arg(socket);
    QString file = QStringLiteral("%1 (%2)").arg(fileName, hex ? "Intel HEX" : "binary");
    if (fileExists)
        file += QStringLiteral(", %1 bytes on disk").arg(fileBytes.size());
    else
        file += QStringLiteral(", not there");
    if (!reads() && fileFault == FileFault::None)
        file += QStringLiteral(", image length %1, extent on the chip %2").arg(imageLength).arg(extent());
    // Indexed by the FileFault value, so the texts must stay in the order of that enumeration. The
    // empty first entry stands for None and is not printed.
    static const char *const fileFaults[] = {"", "missing", "broken Intel HEX", "in a missing folder"};
    if (fileFault != FileFault::None)
        file += QStringLiteral("; file fault: %1").arg(fileFaults[static_cast<int>(fileFault)]);
    lines << QStringLiteral("file %1").arg(file);
    if (missingPort)
        lines << QStringLiteral("port: a device that is not there");
    lines << QStringLiteral("command %1, %2 requests planned").arg(commandLabel()).arg(plannedRequests());
    if (pattern != Pattern::None) {
        // Indexed by the Pattern value: a pattern added or moved in the enumeration needs the same
        // change here, or the text will describe another one.
        static const char *const patterns[] = {
            "",
            "two adjacent replies over a second late",
            "three adjacent replies over a second late",
            "a reply over a second late, one of the next five lost",
            "a reply over a second late and a split reply",
            "a reply over a second late and a bad checksum",
            "a stray start byte ahead of a select's acknowledgement",
            "the write's closing deselect answered late, into the verify's select",
            "noise forging a reply with the head of the reply behind it",
            "a block's first reply lost, and the two after its repeat's",
        };
        lines
            << QStringLiteral("drawn on purpose: %1").arg(QLatin1String(patterns[static_cast<int>(pattern)]));
    }
    if (paced || adapterLatencyMs)
        lines << QStringLiteral("line%1%2")
                     .arg(paced ? QStringLiteral(" paced at 115200 baud") : QString())
                     .arg(adapterLatencyMs
                              ? QStringLiteral(" with an adapter latency of %1 ms").arg(adapterLatencyMs)
                              : QString());
    const QStringList sim = simulatorArguments();
    QStringList faults;
    for (int i = 0; i < sim.size(); ++i) {
        // The next argument is this option's value and goes with it. What is left includes --empty
        // and --protected, so the state of the socket shows among the faults too.
        if (sim[i] == "--chip" || sim[i] == "--baud" || sim[i] == "--adapter-latency")
            ++i;
        else
            faults << sim[i];
    }
    lines << QStringLiteral("simulator faults: %1")
                 .arg(faults.isEmpty() ? QStringLiteral("none") : faults.join(' '));
    // A time of 0 ms is a real choice, so an unset time has to be negative, while request numbers
    // start at 1 and leave 0 free for unset.
    if (interruptAfterRequest > 0)
        lines << QStringLiteral("SIGINT once request %1 is logged").arg(interruptAfterRequest);
    else if (interruptAfterMs >= 0)
        lines << QStringLiteral("SIGINT %1 ms after the start").arg(interruptAfterMs);
    return lines.join(QLatin1Char('\n'));
}

// Writes one fixed form, 16 bytes a record in upper case with CR LF, where hexInput varies all
// three. The address field has 16 bits and no extended address records are written, so more than
// 65536 bytes would wrap to address 0. Empty input gives just the end record.
QByteArray HexOf(const QByteArray &bytes) {
    QByteArray text;
    auto record = [&](int address, int type, const QByteArray &data) {
        QByteArray fields;
        fields.append(static_cast<char>(data.size()));
        fields.append(static_cast<char>(address >> 8));
        fields.append(static_cast<char>(address));
        fields.append(static_cast<char>(type));
        fields.append(data);
        std::uint8_t sum = 0;
        for (char c : fields)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        fields.append(static_cast<char>(0x100 - sum));
        text += ':' + fields.toHex().toUpper() + "\r\n";
    };
    for (int address = 0; address < bytes.size(); address += 16)
        record(address, 0x00, bytes.mid(address, 16));
    record(0, 0x01, {});
    return text;
}

SoakPlan MakePlan(std::uint64_t campaignSeed, int run) {
    SoakPlan plan;
    plan.campaignSeed = campaignSeed;
    plan.run = run;
    const std::uint64_t runSeed = RunSeed(campaignSeed, run);
    // Whether the run draws a pattern comes from a generator of its own, so that every other run
    // draws exactly what the same seed gave it before patterns were drawn.
    Draw patternDraw(splitMix(runSeed ^ 0x7A77E2B5D1C3F00Dull));
    // A pattern run is drawn to its end from the same generator that chose it and returns here, so
    // nothing below applies to it.
    if (patternDraw.chance(PatternShare)) {
        drawPatternRun(plan, patternDraw);
        return plan;
    }
    Draw draw(runSeed);

    const QList<ChipPosition> chips = allChips();
    plan.chip = draw.pick(chips);
    plan.command = static_cast<SoakCommand>(draw.between(0, SoakCommandCount - 1));
    plan.json = draw.chance(0.5);
    const std::uint32_t capacity = plan.capacity();
    // Large chips skip the chance without drawing it. Of the small chips' runs that get in here,
    // 49 in 100 have a paced line alone, 21 pacing with latency and 30 latency alone, so none
    // comes out without either.
    if (capacity <= PacedCapacity && draw.chance(0.35)) {
        plan.paced = draw.chance(0.7);
        if (!plan.paced || draw.chance(0.3))
            plan.adapterLatencyMs = draw.between(1, 16);
    }

    // The socket.
    const std::uint32_t socketDraw = draw.between(0, 99);
    // Five runs in a hundred have an empty socket and five a chip of another family. A protected
    // chip is drawn just for the rest, so these three states of the socket exclude each other.
    if (socketDraw < 5) {
        plan.emptySocket = true;
    } else if (socketDraw < 10) {
        QList<ChipPosition> others;
        for (const ChipPosition &chip : chips)
            if (chip.family != plan.chip.family)
                others << chip;
        plan.otherChip = draw.pick(others);
    } else if (plan.chip.family == Family93S && draw.chance(0.3)) {
        plan.protectedChip = true;
    }
    if (!plan.emptySocket) {
        // Sized for the chip in the socket, which with another family need not match the plan's
        // capacity. It has to be filled before drawFile, which builds the images for compares from
        // it; an empty socket leaves it empty.
        const std::uint32_t socketCapacity = SizeRow(plan.otherChip.value_or(plan.chip)).capacity;
        plan.chipContent = draw.chance(0.1) ? QByteArray(static_cast<qsizetype>(socketCapacity), '\xFF')
                                            : draw.bytes(socketCapacity);
    }

    // The data file.
    drawFile(plan, draw, true);
    if (plan.fileFault != FileFault::None)
        return plan; // the program is not to reach the device at all
    if (draw.chance(0.02)) {
        plan.missingPort = true;
        return plan;
    }

    // Faults of the line. Request numbers are drawn from the requests a run without faults makes,
    // with a bias towards the ones a fault hurts most: selects, the protection query, deselects.
    const QList<PlannedPhase> phases = plan.phases();
    const int planned = plan.plannedRequests();
    QList<unsigned> special{1, 2};
    unsigned number = 0;
    for (const PlannedPhase &phase : phases) {
        // Adds the first and last request of each phase. Phases of 4 and 6 requests give 1, 4, 5
        // and 10, beside 1, 2 and the middle one, 5; a number listed twice is drawn twice as
        // often.
        special << number + 1 << static_cast<unsigned>(number + phase.size());
        number += static_cast<unsigned>(phase.size());
    }
    special << static_cast<unsigned>(planned / 2);
    auto request = [&]() -> unsigned {
        if (draw.chance(0.3))
            return std::max(1u, draw.pick(special));
        return draw.between(1, static_cast<std::uint32_t>(planned));
    };
    // phases.first() exists here because runs with a file fault or a missing port have returned
    // already.
    if (plan.writes() && draw.chance(0.12)) {
        std::uint32_t writeRequests = 0;
        for (const PlannedRequest &item : phases.first())
            writeRequests += item.kind == PlannedRequest::Kind::WriteBlock;
        // Reaches up to two past the planned writes, which just repeated write requests can get
        // to. With no blocks to write, the number is 1 or 2.
        plan.writeErrors.insert(draw.between(1, writeRequests + 2));
    }
    if (draw.chance(0.65)) {
        const std::uint32_t count = draw.between(1, 3);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Drawn before the kind of fault and even when that kind does not use it, so the
            // number of draws up to the switch does not depend on the case.
            const unsigned n = request();
            // 26 of the 30 values set a fault. Up to three can meet in one run, on the same
            // request too; a second delay, stray, split or flip for one request replaces the
            // first.
            switch (draw.between(0, 29)) {
            case 0:
                // Concerns the whole run, so the request number is not used.
                plan.silent = true;
                break;
            case 1:
            case 2:
            case 3:
            case 4: {
                // Enough of them in a row, now and then, that four attempts at one block all fail.
                const std::uint32_t run = draw.chance(0.3) ? 4 : draw.between(1, 3);
                for (std::uint32_t k = 0; k < run; ++k)
                    plan.drops.insert(n + k);
                break;
            }
            case 5:
            case 6:
            case 7: {
                const std::uint32_t run = draw.chance(0.2) ? 4 : 1;
                for (std::uint32_t k = 0; k < run; ++k)
                    plan.badCrc.insert(n + k);
                break;
            }
            case 8:
            case 9:
                plan.badStart.insert(n);
                break;
            case 10:
            case 11:
            case 12:
            case 13:
                // The range lies on both sides of the program's one-second wait: some replies are
                // merely slow, others come after the program has given up on them.
                plan.lateMs[n] = draw.between(100, 1500);
                break;
            case 14:
            case 15:
            case 16: {
                // At least one byte, so the first can be replaced. In three of ten cases it
                // becomes the frame start byte, which the program may take for the beginning of a
                // reply.
                QByteArray bytes = draw.bytes(draw.between(1, 6));
                if (draw.chance(0.3))
                    bytes[0] = '<';
                plan.stray[n] = bytes;
                break;
            }
            case 17:
            case 18:
            case 19:
                // The cut can be anywhere in the longest reply, 37 bytes, whatever the request is,
                // while drawPatternRun fits it to the kind. The braces also fix the order of the
                // two draws from left to right, which function arguments would not.
                plan.splits[n] = {draw.between(1, 36), draw.between(20, 1500)};
                break;
            case 20:
            case 21:
            case 22:
            case 23:
                plan.flips[n] = draw.between(0, 31);
                break;
            case 24:
            case 25:
                // One hang-up at most: a later draw replaces the number.
                plan.hangUpAfter = n;
                break;
            default:
                break; // no fault this time
            }
        }
    }
    // Comes on top of the faults above and sets just one of the two triggers. Counting requests
    // places the signal within the exchange, while a time from 0 ms on can also hit the program
    // before it has sent anything.
    if (draw.chance(0.12)) {
        if (draw.chance(0.5))
            plan.interruptAfterRequest =
                static_cast<int>(draw.between(1, static_cast<std::uint32_t>(planned)));
        else
            plan.interruptAfterMs = static_cast<int>(draw.between(0, 1500));
    }
    return plan;
}
