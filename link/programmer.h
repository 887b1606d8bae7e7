#pragma once

#include "programmer_link.h"

#include <array>
#include <cstdint>
#include <optional>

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
// fields back. The repeating of requests, and the accounting of the replies still owed for the
// tries that went unanswered in time, are its own; frames, buffers and waits are the link's.
class Programmer {
public:
    static constexpr int MaxAttempts = 4;

    explicit Programmer(ProgrammerLink &link) : link_(link) {}

    // Opens the port unless it is open already.
    bool Open(PortFailure *failure);
    // The identity, or nothing when no valid reply came within a second.
    std::optional<ProgrammerIdentity> Identify();
    // Announces the chip; whether the device acknowledged within a second.
    bool SelectChip(const ChipCommands &chip);
    // The write protection status of a 93S chip (0: writable), or nothing without a valid reply.
    std::optional<std::uint8_t> ProtectionStatus();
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
    // Replies the device still owes: of one length, for tries of the block under way that went
    // unanswered in time.
    struct Owed {
        int length = 0;
        int count = 0;
    };
    BlockReply exchangeBlock(const ChipCommands &chip, const BlockRequest &request);
    Settled settleOwed(const ChipCommands &chip, const BlockRequest &request, BlockReply &result);
    bool drainOwed(bool keepLeft, BlockReply &result);
    Settled barrier(const ChipCommands &chip, const BlockRequest &request, BlockReply &result);

    ProgrammerLink &link_;
    Owed owed_;
};
