#pragma once

#include "com_port.h"
#include "programmer.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR. Every frame
// carries it over all its bytes from the start byte on, low byte first.
std::uint16_t Crc16(const std::uint8_t *bytes, std::size_t count);

// Whether the first n + 2 of count bytes are a whole reply of length n: start byte and checksum.
bool ReplyValid(const std::uint8_t *bytes, std::uint32_t count, int n);

// Reply lengths n: the start byte and the bytes after it, without the two checksum bytes.
inline constexpr int AckReply = 2;
inline constexpr int StatusReply = 3;
inline constexpr int IdentityReply = 8;
inline constexpr int BlockDataReply = 35;

inline constexpr std::uint8_t FrameStart = 0x3C; // '<'
inline constexpr std::uint8_t CmdRelease = 0x01;
inline constexpr std::uint8_t CmdIdentify = 0x02;
inline constexpr std::uint8_t CmdSelectChip = 0x10;
inline constexpr std::uint8_t CmdProtectStatus = 0x42;
// Block requests carry the family's read or write code as their command, then this marker.
inline constexpr std::uint8_t BlockMarker = 0xA0;
inline constexpr std::uint8_t BlockDataSize = 32;
// How long an EEPROM may take to program a page before the device answers.
inline constexpr std::chrono::milliseconds PageWriteTime{10};

// What a write's status says, where it says more than "written".
inline constexpr std::uint8_t WriteStatusNoChip = 1; // the socket is empty or holds another type
inline constexpr std::uint8_t WriteStatusFailed = 2; // the page was not written
// Offsets of reply fields in RxBuffer.
inline constexpr int StatusOffset = 2;
inline constexpr int BlockDataOffset = 3;

inline constexpr int ReplyTimeoutTenths = 10;

// How long bytes the device has started on, or replies it owes right behind one that came, may
// take to arrive: their line time at 115200 baud, a USB adapter's latency timer (16 ms unless the
// driver could lower it) and a little room.
std::chrono::microseconds FollowTime(std::uint32_t bytes);

// The PC side of the programmer link. The device answers every request frame with exactly one
// reply frame; there is no tag, so a reply is known only by its length and checksum and by
// starting at the front of RxBuffer. The operations reach it through Programmer, one typed
// exchange a call; the buffers and the receive state are the link's alone.
//
// It runs on the thread of the device session that owns it. A wait blocks: it sleeps in the
// port until bytes arrive, its deadline passes, the port is lost or the session's wake-up is
// raised, so it never spins a core and nothing else runs inside it.
class ProgrammerLink {
public:
    static constexpr std::size_t BufferSize = 512;
    using Buffer = std::array<std::uint8_t, BufferSize>;

    explicit ProgrammerLink(ComPort &port);
    ProgrammerLink(const ProgrammerLink &) = delete;
    ProgrammerLink &operator=(const ProgrammerLink &) = delete;

    ComPort &port() { return port_; }
    // Raised, it ends a running wait at once and makes every later one fail at once, until
    // lowered: the window being closed, Ctrl-C. Safe to raise from any thread or signal handler.
    WakeUp &Wake() { return wake_; }
    bool Abandoned() const { return wake_.Raised(); }

    // The reply the last successful wait accepted (or the probe found), from its start byte.
    const std::uint8_t *Reply() const { return RxBuffer.data(); }
    // The receive state, read-only, for the tests and the fuzz target that hold the link to it.
    const Buffer &TransmitBuffer() const { return TxBuffer; }
    const Buffer &ReceiveBuffer() const { return RxBuffer; }
    std::uint32_t ReceivedCount() const { return RxCount; }
    bool ReplyAccepted() const { return ReplyComplete; }

    // Completes the frame whose payload stands at TxBuffer[1..n-1] and hands it to the port.
    void SendFrame(int n);
    // Waits up to tenths/10 s for a reply of length n at the front of RxBuffer and checks it.
    bool WaitReply(int n, int tenths);
    void ResetReply();
    // Whether the last failed wait ran out of time (rather than finding a bad reply): the device
    // may still send the reply it owes.
    bool LastWaitTimedOut() const { return lastWaitTimedOut_; }
    // Drops everything received so far, in the link and in the port.
    void DiscardInput();
    // Keeps what came behind the accepted reply of length n, in the link and in the port, as the
    // start of what comes next: replies still owed for earlier requests may stand there.
    void KeepSurplus(int n);
    // Sorts out the replies the device still owes when they may be of several lengths: replies of
    // the `owed` lengths to earlier requests, then one of length `closing` to the last request,
    // which ends the stretch. Every whole, valid reply that comes, of any of these lengths, is
    // handed to `take` with its bytes and dropped, as is whatever stands between them. It stops
    // when `wanted` replies of length `closing` have come, or when the limits say.
    struct CollectLimits {
        std::chrono::steady_clock::time_point deadline; // kept once the line is quiet
        // While bytes keep coming the device is working through what it owes: the deadline then
        // moves to this long after the last of them, though not past `latest`.
        std::chrono::milliseconds afterLastByte{0};
        std::chrono::steady_clock::time_point latest{};
        // Give up early, as soon as the line is quiet after bytes that held no reply.
        bool stopAfterBadBytes = false;
    };
    using ReplySink = std::function<void(int n, const std::uint8_t *reply)>;
    struct Collected {
        int came = 0;          // replies of length `closing`
        bool badBytes = false; // bytes came that held no reply
    };
    Collected CollectReplies(std::span<const int> owed, int closing, int wanted, const CollectLimits &limits,
                             const ReplySink &take);
    // After a wait that found bad bytes: whether a whole, valid reply of length n lay among them,
    // behind bytes that did not belong to it.
    bool ReplyBehindNoise(int n) const;
    // After a failed wait for block data: did the device answer with a status reply instead?
    bool ProbeShortReply();
    // Ends the work with the device and closes the port; does nothing when the port is closed.
    void ReleaseProgrammer(ClosingRequest request);

    // The requests, built in place in TxBuffer and sent.
    void SendRelease();
    void SendIdentify();
    void SendSelectChip(std::uint8_t familyCode, std::uint8_t addressMode);
    void SendReadBlock(std::uint8_t readCommand, std::uint16_t address);
    void SendWriteBlock(std::uint8_t writeCommand, std::uint16_t address, const std::uint8_t *data,
                        std::uint8_t count);
    void SendProtectStatus();

    // Takes the bytes waiting in the port into RxBuffer: Count is how many wait. A wait calls it
    // whenever bytes have arrived.
    void ApdComPort1TriggerAvail(int Count);

private:
    void waitForBytes(std::uint32_t needed, ComPort::Clock::time_point deadline);
    void dropFront(std::uint32_t count);

    ComPort &port_;
    WakeUp wake_;
    Buffer TxBuffer{};
    Buffer RxBuffer{};
    std::uint32_t RxCount = 0;
    bool ReplyComplete = false;
    std::uint32_t heldByFailedWait_ = 0; // what the last failed wait had received when it gave up
    bool lastWaitTimedOut_ = false;
};
