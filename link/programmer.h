#pragma once

#include "programmer_link.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// How the work with the device ends: the identification releases the programmer, a chip
// operation deselects the chip.
enum class ClosingRequest { Release, Deselect };

// The device's answer to the identification.
struct ProgrammerIdentity {
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::array<std::uint8_t, 4> serial{};
    friend bool operator==(const ProgrammerIdentity &, const ProgrammerIdentity &) = default;
};

// What the device is told of the chip in the socket, and the codes its blocks are read and
// written with.
struct ChipCommands {
    std::uint8_t familyCode = 0;
    std::uint8_t addressMode = 0;
    std::uint8_t readCommand = 0;
    std::uint8_t writeCommand = 0;
};

// How one block exchange ended, after as many attempts as it took (at most four).
struct BlockReply {
    enum class Kind {
        Answered,      // the reply asked for: block data, or the status of a write
        StatusInstead, // a status reply where block data was asked for: no chip to read
        NoReply,       // no valid reply to any attempt, or none that could be told from another's
    };
    Kind kind = Kind::NoReply;
    std::uint8_t status = 0; // the status byte of a write's reply
    int attempts = 0;
};

// The programmer as the operations talk to it: one call is one exchange, request out and reply
// fields back. Every exchange follows the attempt rule: a request whose reply does not come within
// its second, or comes spoilt, is asked again, four times at most, and whatever answers any try
// answers it. The replies still owed for the tries that went unanswered in time are kept here, as
// plain data, from one exchange to the next and from one operation to the next: the frames carry no
// tag, so a reply is known only by its length and by what the device still owes ahead of it.
// Frames, buffers and waits are the link's.
class Programmer {
public:
    static constexpr int MaxAttempts = 4;
    // How late a reply owed may still come after its request: the attempt rule takes a first try's
    // reply as late as its fourth try goes out. Barriers wait for what is owed that long.
    static constexpr std::chrono::milliseconds LateHorizon{(MaxAttempts - 1) * ReplyLimit};

    explicit Programmer(ProgrammerLink &link) : link_(link) {}

    // Opens the port unless it is open already. Each operation starts here.
    bool Open(PortFailure *failure);
    // The identity, or nothing when no valid reply came within a second.
    std::optional<ProgrammerIdentity> Identify();
    // Announces the chip; whether the device acknowledged.
    bool SelectChip(const ChipCommands &chip);
    // The write protection status of a 93S chip (0: writable), or nothing without a valid reply.
    std::optional<std::uint8_t> ProtectionStatus(const ChipCommands &chip);
    // The 32 chip bytes at `address` into `data`, the chip being selected.
    BlockReply ReadBlock(const ChipCommands &chip, std::uint16_t address, std::uint8_t *data);
    // `count` bytes from `data` into the chip at `address`, the chip being selected; the device
    // answers with a status.
    BlockReply WriteBlock(const ChipCommands &chip, std::uint16_t address, const std::uint8_t *data,
                          std::uint8_t count);
    // Ends the work with the device and closes the port; does nothing when the port is closed.
    void Release(ClosingRequest request);
    // The caller gave up: every wait fails at once, so the running operation winds down.
    bool Abandoned() const;

private:
    // A reply the device still owes: its length, and when its request went out.
    struct OwedReply {
        int length = 0;
        ComPort::Clock::time_point sentAt{};
    };
    // How the replies still owed for a block's earlier attempts were sorted out.
    enum class Settled {
        Aligned,    // none is owed any more: the next reply answers the next request
        Refused,    // an owed write status says the page failed; the operation ends there
        PageUnsure, // the line is aligned, but the page read back is not what was written
        Unproven,   // which reply answers which request could not be told
    };
    // One block to read (into) or write (written, count).
    struct BlockRequest {
        std::uint16_t address = 0;
        std::uint8_t *into = nullptr;
        const std::uint8_t *written = nullptr;
        std::uint8_t count = 0;
    };
    // How one request is asked, and what came of it.
    struct Asking {
        bool statusInstead = false; // block data: a status in its place answers too
        bool select = false;        // a select: a silent line is told from a slow one
        int firstAttempt = 1;       // the tries already spent on it
    };
    struct Asked {
        Heard::Ending ending = Heard::Ending::Quiet;
        ReplyFrame answer;
        int attempts = 0;
        std::vector<ComPort::Clock::time_point> owedOwn; // tries whose replies are still owed
        std::vector<ReplyFrame> owedCame;                // replies owed ahead that came meanwhile
        bool silent = false; // nothing at all came back, and the closing deselect went out
        bool answered() const { return ending == Heard::Ending::Answered; }
    };
    Asked ask(const Request &request, const Asking &how);
    Listening listeningFor(int answer, bool statusInstead) const;
    Heard exchange(const Request &request, const Listening &listening);
    void noteHeard(const Heard &heard);
    bool lineAlive(ComPort::Clock::time_point now) const;
    void owe(int length, const std::vector<ComPort::Clock::time_point> &sentAt);
    void came(const std::vector<ReplyFrame> &replies);
    BlockReply exchangeBlock(const ChipCommands &chip, const BlockRequest &request);
    Settled settleOwed(const ChipCommands &chip, const BlockRequest &request, BlockReply &result);
    bool drainOwed(bool keepLeft, BlockReply &result);
    Settled barrier(const ChipCommands &chip, const BlockRequest &request, BlockReply &result);

    ProgrammerLink &link_;
    // What the device still owes, oldest first: for the tries of the exchange under way, or for
    // earlier exchanges (ahead of whatever is asked next).
    std::vector<OwedReply> owed_;
    // Something came back since the operation began: the line is alive, however faulty.
    bool heard_ = false;
    // When something last came back, in any operation: a line that answered moments ago is alive
    // too (the verify a moment after its write).
    std::optional<ComPort::Clock::time_point> lastHeard_;
    // The closing deselect went out already, its second waited out: the release only closes the port.
    bool closingSent_ = false;
};
