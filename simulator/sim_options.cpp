/*
 * Turns the ormis24-sim command line into an Options object and holds the help text that describes
 * the same options. parseOptions() walks the arguments once, from left to right; small parsers for
 * numbers, hex bytes and lists check each value's form and reject it instead of guessing. Line
 * faults go into o.line, a LineFaults, where repeated options add to the sets and maps already
 * there. Rules that join several options are checked after the walk, so the order of options
 * doesn't matter to them. The first problem found stops the walk with a message in error.
 */
#include "sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

namespace ormis::sim {

namespace {

// Accepts text only if it is one whole number from 0 to max, and writes out only then, so a
// refused value leaves the target as it was. The base applies to the text as given: in base 10,
// "010" is ten, not octal eight.
bool parseUnsigned(const std::string &text, unsigned long max, unsigned &out, int base = 10) {
    // strtoul would take a sign itself and turn "-1" into a huge positive number, so signs are
    // refused before it sees them. Empty text must go here too: strtoul would return 0 with end at
    // the terminator, which looks like a valid zero.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoul sets errno on overflow but doesn't reset it on success, so an old error would
    // otherwise fail a good number.
    errno = 0;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    // The three tests catch different things: errno an overflow, *end trailing text such as the
    // "x" in "12x", and max a number too big for the option. Where unsigned long has 32 bits,
    // 4294967296 comes back as 4294967295 and passes a max of 0xFFFFFFFF, so errno alone reveals
    // it.
    if (errno != 0 || *end != '\0' || value > max)
        return false;
    // The cast loses nothing as long as max fits in unsigned; the largest one passed in this file
    // is 0xFFFFFFFF.
    out = static_cast<unsigned>(value);
    return true;
}

// Reads hex digits two by two after dropping the separators, so "3CFF00", "3C FF 00" and
// "3C:FF:00" give the same three bytes. Fails on no digits, an odd count or a character that isn't
// hex.
bool parseHexBytes(const std::string &text, Bytes &out) {
    std::string digits;
    for (char c : text) {
        // Separators vanish before the pairing and don't mark byte borders: "1,2" becomes the
        // single byte 0x12, not two bytes.
        if (c != ' ' && c != ':' && c != ',')
            digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0)
        return false;
    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        // Passing pairs through parseUnsigned also refuses "+5", and "0x", where strtoul stops at
        // the x.
        if (!parseUnsigned(digits.substr(i, 2), 0xFF, value, 16))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    // Assigned at the end, so a bad pair in the middle leaves out untouched.
    out = std::move(bytes);
    return true;
}

// Keeps empty parts: n separators give n + 1 parts, "1,,2" gives "1", "" and "2", and empty text
// gives one empty part. The callers rely on this to refuse missing numbers and to check the count
// of fields.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        const auto end = text.find(separator, begin);
        // The last part has no separator behind it, so npos takes the rest of the text.
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// "N" or "N,M,...": request numbers from 1.
bool parseNumberList(const std::string &text, std::set<unsigned> &out) {
    // An empty part fails in parseUnsigned, so "5," and "1,,2" are refused as a whole.
    for (const std::string &part : split(text, ',')) {
        unsigned n = 0;
        // Requests are counted from 1, so a 0 could not match one and is refused as a mistake.
        if (!parseUnsigned(part, 0xFFFFFFFFul, n) || n == 0)
            return false;
        // Adds to what the set already holds: "--drop 2 --drop 2,5" ends as {2, 5}. Numbers ahead
        // of a bad one stay in the set, which is harmless while the caller gives up on false.
        out.insert(n);
    }
    return true;
}

// "A:B" with two unsigned numbers.
bool parsePair(const std::string &text, unsigned &a, unsigned &b) {
    // The count is tested first, which makes the indexing valid. "3" and "3:20:5" fail here, "3:"
    // fails on its empty second part. When b is bad, a may already be written.
    const auto parts = split(text, ':');
    return parts.size() == 2 && parseUnsigned(parts[0], 0xFFFFFFFFul, a) &&
           parseUnsigned(parts[1], 0xFFFFFFFFul, b);
}

// "N:MS": MS more milliseconds for reply N (repeated options add up).
bool addDelay(const std::string &text, std::map<unsigned, unsigned> &delays) {
    unsigned n = 0;
    unsigned ms = 0;
    if (!parsePair(text, n, ms) || n == 0)
        return false;
    // operator[] starts a new entry at 0, so the first option needs no special case: "2:50" and
    // then "2:30" make 80 for request 2.
    delays[n] += ms;
    return true;
}

} // namespace

// Fills o in place, over the values it arrives with. Each false return comes with a message in
// error, and o may then be half filled and should not be used.
bool parseOptions(int argc, const char *const *argv, Options &o, std::string &error) {
    bool chipGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasInlineValue = false;
        const auto eq = name.find('=');
        // Splits "--name=value" at the first '=', so a value may hold more of them: "--link=a=b"
        // gives the path "a=b". Cutting name here lets the comparisons below and the error
        // messages work with the bare option name.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInlineValue = true;
        }
        // Called once by each option that needs a value, before it looks at value. An inline value
        // is already in place; otherwise the next argument is taken.
        auto takeValue = [&]() -> bool {
            if (hasInlineValue)
                return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // Moving i past the value keeps the loop from reading it as an option. The argument is
            // taken whatever it looks like, so one that starts with "--" also serves as a value.
            value = argv[++i];
            return true;
        };
        // Returns false so that a branch can set the message and leave parseOptions() in one
        // statement.
        auto bad = [&](const char *what) {
            error = "bad value for " + name + ": '" + value + "' (" + what + ")";
            return false;
        };
        // Sets a switch, and refuses "--empty=no", which would otherwise turn on what the user
        // meant to turn off.
        auto flag = [&](bool &target) {
            if (hasInlineValue) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        // Help and version are just recorded; the walk goes on, so a bad option after --help still
        // fails the call.
        if (name == "--help" || name == "-h") {
            if (!flag(o.help))
                return false;
        } else if (name == "--version") {
            if (!flag(o.version))
                return false;
        } else if (name == "--chip") {
            if (!takeValue())
                return false;
            // The name is checked before it is stored, so that the lookup behind --protected
            // further down can use its result directly.
            if (!findChip(value))
                return bad("expected FAMILY:SIZE from the chip table, e.g. 24:64, 25:010, 93S:86");
            o.chipName = value;
            // Remembered apart from the name, because o.chipName alone can't tell a chosen chip
            // from the default.
            chipGiven = true;
        } else if (name == "--empty") {
            if (!flag(o.emptySocket))
                return false;
        } else if (name == "--memory") {
            if (!takeValue())
                return false;
            o.memoryFile = value;
        } else if (name == "--dump") {
            if (!takeValue())
                return false;
            o.dumpFile = value;
        } else if (name == "--protected") {
            if (!flag(o.writeProtected))
                return false;
        } else if (name == "--write-error-at") {
            if (!takeValue())
                return false;
            // These numbers count write requests, unlike the line faults below, which count every
            // valid request.
            if (!parseNumberList(value, o.failingWrites))
                return bad("expected N or N,M,... counting from 1");
        } else if (name == "--write-status") {
            if (!takeValue())
                return false;
            // The prefix is cut off and the base chosen by hand, since strtoul's base 0 would read
            // "010" as octal. "0x10" gives 16, "10" and "010" give 10, and a bare "0x" leaves
            // empty text, which is refused.
            const bool isHex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
            if (!parseUnsigned(isHex ? value.substr(2) : value, 0xFF, o.writeOkStatus, isHex ? 16 : 10))
                return bad("expected a byte, decimal or 0x..");
        } else if (name == "--write-time-ms") {
            if (!takeValue())
                return false;
            if (!parseUnsigned(value, 60000, o.writeTimeMs))
                return bad("expected milliseconds up to 60000");
        } else if (name == "--device-version") {
            if (!takeValue())
                return false;
            const auto parts = split(value, '.');
            unsigned major = 0;
            unsigned minor = 0;
            // Both parts are hex without a prefix: "1.a" gives 01 and 0A, "1.10" gives 01 and 10
            // hex, which is 16. The limit of two characters keeps out "0x1", which strtoul accepts
            // in base 16.
            if (parts.size() != 2 || parts[0].size() > 2 || parts[1].size() > 2 ||
                !parseUnsigned(parts[0], 0xFF, major, 16) || !parseUnsigned(parts[1], 0xFF, minor, 16))
                return bad("expected two hex bytes MAJOR.MINOR, e.g. 1.a");
            o.versionMajor = static_cast<std::uint8_t>(major);
            o.versionMinor = static_cast<std::uint8_t>(minor);
        } else if (name == "--serial") {
            if (!takeValue())
                return false;
            Bytes serial;
            // The length must be settled before the copy below, which writes as many bytes as were
            // parsed.
            if (!parseHexBytes(value, serial) || serial.size() != 4)
                return bad("expected four hex bytes, e.g. 001A2B3C");
            std::copy(serial.begin(), serial.end(), o.serial.begin());
        } else if (name == "--silent") {
            if (!flag(o.line.silent))
                return false;
        } else if (name == "--drop") {
            if (!takeValue())
                return false;
            if (!parseNumberList(value, o.line.drop))
                return bad("expected N or N,M,... counting from 1");
        } else if (name == "--bad-crc") {
            if (!takeValue())
                return false;
            if (!parseNumberList(value, o.line.badCrc))
                return bad("expected N or N,M,... counting from 1");
        } else if (name == "--bad-start") {
            if (!takeValue())
                return false;
            if (!parseNumberList(value, o.line.badStart))
                return bad("expected N or N,M,... counting from 1");
        } else if (name == "--flip") {
            if (!takeValue())
                return false;
            unsigned n = 0;
            unsigned offset = 0;
            // The 31 in the message is written by hand and has to follow kBlockSize if that
            // changes.
            if (!parsePair(value, n, offset) || n == 0 || offset >= kBlockSize)
                return bad("expected N:OFFSET with OFFSET from 0 to 31");
            // Offsets form a set, so naming the same one twice for a reply asks for one flip, not
            // for two that cancel out.
            o.line.flips[n].insert(offset);
        } else if (name == "--late") {
            if (!takeValue())
                return false;
            if (!addDelay(value, o.line.lateMs))
                return bad("expected N:MS");
        } else if (name == "--stray") {
            if (!takeValue())
                return false;
            const auto colon = value.find(':');
            unsigned n = 0;
            Bytes bytes;
            // Only the first colon separates, because the hex bytes may contain colons themselves:
            // "2:3C:FF" means bytes 3C FF before reply 2. parsePair() would see three fields there
            // and refuse it.
            if (colon == std::string::npos || !parseUnsigned(value.substr(0, colon), 0xFFFFFFFFul, n) ||
                n == 0 || !parseHexBytes(value.substr(colon + 1), bytes))
                return bad("expected N:HEXBYTES, e.g. 2:3CFF00");
            Bytes &stray = o.line.strayBefore[n];
            // Repeated options append in command-line order: "2:3C" and then "2:FF 00" send 3C FF
            // 00.
            stray.insert(stray.end(), bytes.begin(), bytes.end());
        } else if (name == "--forge") {
            if (!takeValue())
                return false;
            if (!parseNumberList(value, o.line.forged))
                return bad("expected N or N,M,... counting from 1");
        } else if (name == "--flood") {
            if (!takeValue())
                return false;
            // The "N:number" form and the adding up are shared with the delays, but here the
            // number counts start bytes, not milliseconds.
            if (!addDelay(value, o.line.flood))
                return bad("expected N:COUNT");
        } else if (name == "--stray-gap") {
            if (!takeValue())
                return false;
            if (!addDelay(value, o.line.strayGapMs))
                return bad("expected N:MS");
        } else if (name == "--split") {
            if (!takeValue())
                return false;
            const auto parts = split(value, ':');
            unsigned n = 0;
            unsigned bytes = 0;
            unsigned ms = 0;
            // K must be at least 1, since a cut after 0 bytes would leave an empty first piece. MS
            // may be 0.
            if (parts.size() != 3 || !parseUnsigned(parts[0], 0xFFFFFFFFul, n) || n == 0 ||
                !parseUnsigned(parts[1], 0xFFFFFFFFul, bytes) || bytes == 0 ||
                !parseUnsigned(parts[2], 0xFFFFFFFFul, ms))
                return bad("expected N:K:MS with N and K at least 1");
            // Cuts are keyed by position, so they end up sorted whatever the order of the options:
            // "1:5:10" and "1:3:20" cut after 3 and then after 5 bytes. The same K given twice
            // adds its delays.
            o.line.splits[n][bytes] += ms;
        } else if (name == "--chunk") {
            if (!takeValue())
                return false;
            // Unlike the options that add up, this one overwrites, so the last --chunk counts. A
            // size of 0 stands for whole replies in LineFaults and can't be asked for here.
            if (!parsePair(value, o.line.chunkSize, o.line.chunkGapMs) || o.line.chunkSize == 0)
                return bad("expected K:GAP_MS with K at least 1");
        } else if (name == "--baud") {
            if (!takeValue())
                return false;
            // The lower limit also shuts out 0, which LineFaults uses for an unpaced line; leaving
            // the option out is the way to get that.
            if (!parseUnsigned(value, 10000000, o.line.baud) || o.line.baud < 50)
                return bad("expected a rate from 50 to 10000000");
        } else if (name == "--adapter-latency") {
            if (!takeValue())
                return false;
            if (!parseUnsigned(value, 60000, o.line.adapterLatencyMs))
                return bad("expected milliseconds up to 60000");
        } else if (name == "--hangup-after") {
            if (!takeValue())
                return false;
            // In LineFaults 0 means no hang-up, so as a request number it would silently do
            // nothing.
            if (!parseUnsigned(value, 0xFFFFFFFFul, o.line.hangupAfter) || o.line.hangupAfter == 0)
                return bad("expected a request number from 1");
        } else if (name == "--link") {
            if (!takeValue())
                return false;
            o.linkPath = value;
        } else if (name == "--log") {
            if (!takeValue())
                return false;
            o.logFile = value;
        } else if (name == "--control") {
            if (!takeValue())
                return false;
            o.controlFifo = value;
        } else {
            // Plain arguments without dashes end up here as well, since the program takes no
            // positional ones.
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        // Catches "--link=" and the like. Number parsers refuse empty text themselves, but file
        // names and paths are stored unchecked above. Switches don't get this far with an inline
        // value, as flag() has already refused it.
        if (hasInlineValue && value.empty()) {
            error = name + " needs a value";
            return false;
        }
    }
    // With a control FIFO an empty socket can be filled later, with the chip --chip names.
    const bool chipsComeLater = o.emptySocket && !o.controlFifo.empty();
    if (o.emptySocket && chipGiven && !chipsComeLater) {
        error = "--empty and --chip exclude each other without --control";
        return false;
    }
    // The || order matters: a socket that stays empty is refused without looking at the chip.
    // Otherwise findChip() must succeed for the -> to be valid, which holds for checked --chip
    // names and requires the default name in Options to be in the chip table too.
    if (o.writeProtected &&
        ((o.emptySocket && !chipsComeLater) || findChip(o.chipName)->family != kFamily93S)) {
        error = "--protected needs a 93S chip (only 93S chips have write protection)";
        return false;
    }
    // Refused even with --control, where a later chip gets its content from the file named in the
    // "insert" command.
    if (o.emptySocket && !o.memoryFile.empty()) {
        error = "--memory needs a chip in the socket";
        return false;
    }
    return true;
}

// Returns a string literal, which lives as long as the program, so the caller has nothing to free.
const char *helpText() {
    // The raw literal ends at the first closing parenthesis directly followed by a double quote,
    // so the text must not contain that pair. Defaults, limits and option names are repeated here
    // by hand: a change in parseOptions() or in the Options defaults needs the same change in this
    // text.
    return R"(Usage: ormis24-sim [OPTION]...
Simulates the Ormis-24 serial EEPROM programmer on a pseudo-terminal.
Prints the path of the pseudo-terminal's slave side as the first line of standard output;
open that path as the device's serial port (raw, any speed). Runs until SIGTERM or SIGINT, or
until standard input reaches end of file when it is a pipe (so it dies with the process that
started it); a terminal or /dev/null on standard input is ignored. A developer's tool, it
speaks English only.

Device:
  --chip FAMILY:SIZE       chip in the socket: 24:01..24:512, 25:010..25:256, 93C:46..93C:86,
                           93S:46..93S:86 (default 24:64, the program's start-up choice)
  --empty                  empty socket: every block request answers status 1
  --memory FILE            initial chip content; a short file fills from address 0, the rest
                           is 0xFF; bytes past the chip's capacity are ignored (default all 0xFF)
  --dump FILE              write the chip content (exactly its capacity) to FILE after every
                           deselect and on exit; written to FILE.tmp, then renamed
  --protected              the 93S chip is write-protected: the protection query answers
                           status 1 and every write answers status 2 and writes nothing
  --write-error-at N[,M..]
                           write request number N (counting every write request from 1)
                           answers status 2 and writes nothing
  --write-status V         status byte of a successful write (default 0)
  --write-time-ms T        programming time of one write request, added before its reply
  --device-version MAJ.MIN
                           version bytes in hex that the device reports (default 1.a: bytes
                           01 0A)
  --serial HEX8            serial number, four hex bytes (default 001A2B3C)

Line faults (N counts every complete, valid request frame from 1; usable together):
  --silent                 never answer (requests are still served and logged)
  --drop N[,M..]           send no reply to request N (the request itself takes effect)
  --bad-crc N[,M..]        send reply N with both checksum bytes inverted (after --flip and
                           --bad-start: the checksum of the altered bytes, inverted)
  --bad-start N[,M..]      send reply N with '>' (3E) for its start byte and the checksum of
                           the bytes as sent, so that only the start byte is wrong
  --flip N:OFFSET          invert the lowest bit of byte OFFSET (0..31) of the block data in
                           reply N and send the checksum of the bytes as sent: a valid frame
                           with wrong data; the chip keeps its content; a reply that is not
                           block data is sent unchanged (repeatable)
  --late N:MS              send reply N MS milliseconds late; later requests are still read
                           and their replies follow it in order (repeatable)
  --stray N:HEXBYTES       send these bytes just before reply N (repeatable)
  --forge N[,M..]          send three bytes just before reply N, '<' and two chosen so that
                           they and the first bytes of the reply make a frame of the reply's
                           length with a right checksum (noise forging a reply); the reply's
                           last three bytes follow right behind it (after any --stray bytes)
  --flood N:COUNT          send COUNT start bytes ('<') just before reply N (after any --stray
                           bytes), streaming in pieces of 32 at the line's pace (1 ms apart
                           without --baud): a line that does not go quiet while it lasts
  --stray-gap N:MS         send reply N MS milliseconds after its --stray bytes, as when
                           they reach the PC in a USB packet of their own (repeatable)
  --split N:K:MS           send the first K bytes of reply N at once and the rest MS
                           milliseconds later; later replies follow it in order, as with
                           --late; replaces --chunk for that reply; a reply of K bytes or
                           fewer goes out whole (repeatable; several K for one N cut it more)
  --chunk K:GAP_MS         send every reply in pieces of K bytes, GAP_MS apart
  --baud B                 pace the line at B baud, 10 bits a byte: a reply goes out no
                           earlier than the line time of its request and of itself (stray
                           bytes included) after the request arrived, and not overlapping
                           the previous reply
  --adapter-latency MS     a USB serial adapter's latency timer: what left the line reaches
                           the pseudo-terminal MS milliseconds after its last byte left it
                           (a reply is shorter than a USB packet, so the timer always
                           decides); the line itself is free for the next reply at once.
                           Each piece of a --chunk or --split reply is held on its own.
  --hangup-after N         close the pseudo-terminal after request N without answering it:
                           the port reports a hang-up; the --link symlink is removed, and the
                           simulator then idles until it is stopped (final dump as usual)

Control while running:
  --control FIFO           read commands, one a line, from the named pipe FIFO (made if
                           missing and then removed on exit; an existing FIFO is used and
                           kept); writers may come and go, the line is served meanwhile:
                             remove            take the chip out: the socket is then empty
                                               as with --empty; with --dump the chip's
                                               content goes to DUMP.K (K counting the chips
                                               taken out from 1) and DUMP, which holds the
                                               chip in the socket, is deleted
                             insert [FILE]     put a new chip of the --chip type (--protected
                                               if given) into the empty socket, holding
                                               FILE's content as with --memory, or erased
                                               (all 0xFF) without FILE
                             write-error-next  the next write request that reaches a chip
                                               answers status 2 and writes nothing
                           Other lines, and remove or insert that do not fit the socket, are
                           ignored; every line logs an event (below). The device keeps its
                           selection across chips, as it cannot see the socket. With --empty,
                           --chip names the chip that "insert" puts in.

Link and log:
  --link PATH              make a symlink PATH to the slave (an existing symlink is replaced);
                           removed on exit
  --log FILE               frame log, one line each, flushed at once (format below)

Other options:
  --help                   this text
  --version                print "ormis24-sim VERSION", the version of this program, and exit

Log format: "<seconds> <tag> <text>", seconds since start with 6 decimals, then
  PC> XX XX ..             a valid request, stamped when its last byte arrived
  DEV< XX XX ..            a reply as it went on the line (a corrupted checksum as sent),
                           stamped when its first byte was sent to the pseudo-terminal: with
                           --adapter-latency that is MS after it left the line, so a reply's
                           lateness against the line time includes the latency
  # text                   an event: "dropped reply N", "late reply N by MS ms",
                           "bad crc in reply N", "bad start byte in reply N",
                           "flipped bit in reply N at data byte OFFSET",
                           "no block data to flip in reply N",
                           "split reply N after K bytes by MS ms",
                           "rest of reply N after K bytes" (as the rest goes out),
                           "no split in reply N after K bytes: it has only L",
                           "stray before reply N: XX ..",
                           "forged frame ahead of reply N: XX XX XX",
                           "flood of COUNT start bytes before reply N",
                           "discarded XX ..", "hangup after request N", "dump FILE",
                           "control N "LINE": OUTCOME" for the Nth line from --control,
                           e.g. control 1 "remove": chip 24:64 taken out, dump FILE.1 ...
Hex bytes are upper case, separated by single spaces.

Example log, an identification:

  0.153210 PC> 3C 02 91 71

  0.153402 DEV< 3C 02 01 0A 00 1A 2B 3C C6 7C

Device behaviour:
  Every reply echoes the request's code in byte 1 (and 0xA0 in byte 2 of block data).
  A select acknowledges any family and addressing code; block requests are served only when
  both match the chip in the socket and the block code is that chip family's, otherwise they
  answer a status reply with status 1 (also with nothing selected, after a deselect and after
  a release). A deselect (family code 0) answers status 0. Reads always return 32 bytes and
  wrap at the end of the chip; a write wraps at the end of the chip and, like a real page
  buffer, within the page it starts in (bytes beyond the page overwrite its start). The
  protection query answers 1 only for a --protected 93S chip, otherwise 0. Incoming bytes are
  scanned for '<'; a frame with an unknown code or a wrong checksum loses only its '<' and
  gets no reply; requests are answered strictly in order.

Exit status: 0 after a clean stop, 1 if the device could not start, 2 on a usage error.
)";
}

} // namespace ormis::sim
