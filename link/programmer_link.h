#pragma once

#include "com_port.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
inline constexpr int LongestReply = BlockDataReply;

inline constexpr std::uint8_t FrameStart = 0x3C; // '<'
inline constexpr std::uint8_t CmdRelease = 0x01;
inline constexpr std::uint8_t CmdIdentify = 0x02;
inline constexpr std::uint8_t CmdSelectChip = 0x10;
inline constexpr std::uint8_t CmdProtectStatus = 0x42;
// Block requests carry the family's read or write code as their command, then this marker.
inline constexpr std::uint8_t BlockMarker = 0xA0;
// The bytes a read request always asks for, and the block the operations step through.
inline constexpr std::uint8_t BlockDataSize = 32;
// How long an EEPROM may take to program a page before the device answers.
inline constexpr std::chrono::milliseconds PageWriteTime{10};

// What a write's status says, where it says more than "written".
inline constexpr std::uint8_t WriteStatusNoChip = 1; // the socket is empty or holds another type
inline constexpr std::uint8_t WriteStatusFailed = 2; // the page was not written
// Offsets of reply fields in a reply frame.
inline constexpr int StatusOffset = 2;
inline constexpr int BlockDataOffset = 3;

inline constexpr int ReplyTimeoutTenths = 10;
// Every wait of the protocol: one second for a reply.
inline constexpr std::chrono::milliseconds ReplyLimit{100 * ReplyTimeoutTenths};

// How long bytes the device has started on, or replies it owes right behind one that came, may
// take to arrive: their line time at 115200 baud, a USB adapter's latency timer (16 ms unless the
// driver could lower it) and a little room.
std::chrono::microseconds FollowTime(std::uint32_t bytes);

// One request as it goes on the line: its payload, the command code and what follows it, without
// the start byte and the checksum the link adds; and the length of the reply the device answers it
// with.
class Request {
public:
    static Request Release();
    static Request Identify();
    static Request SelectChip(std::uint8_t familyCode, std::uint8_t addressMode);
    static Request Deselect();
    static Request ReadBlock(std::uint8_t readCommand, std::uint16_t address);
    static Request WriteBlock(std::uint8_t writeCommand, std::uint16_t address, const std::uint8_t *data,
                              std::uint8_t count);
    static Request ProtectStatus();

    std::span<const std::uint8_t> Payload() const { return {payload_.data(), size_}; }
    int ReplyLength() const { return replyLength_; }
    friend bool operator==(const Request &a, const Request &b);

private:
    // A write request: code, marker, address, count, and at most 255 data bytes.
    static constexpr std::size_t LongestPayload = 5 + 255;
    Request(std::initializer_list<std::uint8_t> head, int replyLength);

    std::array<std::uint8_t, LongestPayload> payload_{};
    std::size_t size_ = 0;
    int replyLength_ = 0;
};

// A whole, valid reply frame that came, from its start byte to its checksum.
struct ReplyFrame {
    int length = 0; // n, without the checksum
    std::array<std::uint8_t, LongestReply + 2> bytes{};
    std::uint8_t status() const { return bytes[StatusOffset]; }
};

// What may come in answer to a request, and how long it is listened for.
//
// The device answers every request with one reply, in order; the frames carry no tag, so a reply is
// known only by its length, its checksum and where it stands. A plain exchange is the protocol's own
// wait: the answer must stand at the front of what comes, and the wait ends as soon as that many
// bytes have come, whether they are the answer or not; only where they begin with no start byte
// (the tail of an earlier reply, noise) is the answer sought right behind them. Where replies to earlier requests may still
// be on their way, the listening sorts every whole, valid reply of the lengths it is told out of
// what comes instead (reply_stream.h), passing over anything else.
struct Listening {
    // The length n of the reply that answers; in sorting, of the replies that end the listening.
    int answer = 0;
    // Sorting: how many replies of that length end it.
    int answers = 1;
    // Sorting: the lengths of replies still owed for earlier requests, which may come first (at most
    // three kinds; 0 ends the list). Every reply is handed back in Heard::replies.
    std::array<int, 3> owed{};
    bool sort = false;
    // For block data: a status reply where the data was awaited answers too (the socket is empty or
    // holds another type).
    bool statusInstead = false;
    // The bytes the last listening left (Heard::left) stand ahead of what comes; otherwise they are
    // dropped before the request goes out.
    bool keepLeft = false;
    // A quiet line ends the listening this long after it began.
    ComPort::Clock::duration wait = ReplyLimit;
    // Sorting: while bytes keep coming, the device is working through what it owes: the end then
    // moves on to this long after the last of them, though never past `longest` after the start.
    ComPort::Clock::duration afterLastByte{0};
    ComPort::Clock::duration longest{0};
    // Sorting: give up early, as soon as the line is quiet after bytes that held no reply.
    bool stopAfterNoise = false;
    // Sorting: how many replies are owed, and how late the last of them may come. Until they have
    // come the listening holds on that long: the device answers in order, so the answer cannot come
    // before them.
    int owedReplies = 0;
    ComPort::Clock::time_point owedBy{};
};

// What came of one listening.
struct Heard {
    enum class Ending {
        Answered,      // the answer came (in sorting: every one asked for)
        StatusInstead, // a status reply stood where block data was awaited
        Quiet,         // the line stayed quiet, or went quiet short of an answer, until the limit
        Spoilt,        // a plain exchange: the answer's length came, and it is no valid reply
        Abandoned,     // the wake-up was raised
        PortLost,      // the port went away
    };
    Ending ending = Ending::Quiet;
    // The answer (or the status in its place), from its start byte; in sorting the last of them.
    ReplyFrame answer;
    // Sorting: every reply that came, in order, the answers among them.
    std::vector<ReplyFrame> replies;
    int answers = 0; // sorting: replies of the answer's length
    // A plain exchange that failed: fewer bytes came than the answer has.
    bool incomplete = false;
    // A plain exchange that failed on bytes that are no answer: whether a whole, valid answer lay
    // among them, behind bytes that did not belong to it.
    bool answerAmongNoise = false;
    // Sorting: bytes came that held no reply.
    bool noise = false;
    std::uint32_t received = 0; // every byte that came while it listened, none lost
    std::uint32_t left = 0;     // bytes received and not accounted for: behind the answer, unsorted
    // The first of the bytes left is a start byte: they may be the head of the next reply.
    bool replyBehind = false;
    bool answered() const { return ending == Ending::Answered; }
};

// The PC side of the programmer link. One primitive: a request goes out and what comes back is
// listened for as the caller says, and handed back as data. The buffers, the receive state and the
// protocol's wait are the link's alone; what is still owed, and what to do about it, is the
// caller's (Programmer).
//
// It runs on the thread of the device session that owns it. A wait blocks: it sleeps in the
// port until bytes arrive, its deadline passes, the port is lost or the session's wake-up is
// raised, so it never spins a core and nothing else runs inside it.
class ProgrammerLink {
public:
    static constexpr std::size_t BufferSize = 512;

    explicit ProgrammerLink(ComPort &port);
    ProgrammerLink(const ProgrammerLink &) = delete;
    ProgrammerLink &operator=(const ProgrammerLink &) = delete;

    ComPort &port() { return port_; }
    // Raised, it ends a running wait at once and makes every later one fail at once: the window
    // being closed, Ctrl-C. Safe to raise from any thread or signal handler.
    WakeUp &Wake() { return wake_; }
    bool Abandoned() const { return wake_.Raised(); }

    // Sends the request and listens for what answers it.
    Heard Exchange(const Request &request, const Listening &listening);
    // Listens on with nothing sent: for replies still owed.
    Heard Listen(const Listening &listening);
    // Drops everything received so far, in the link and in the port.
    void DiscardInput();

private:
    using Buffer = std::array<std::uint8_t, BufferSize>;

    Heard listen(const Listening &listening);
    void sortReplies(const Listening &listening, Heard &heard);
    void SendFrame(int n);
    bool WaitReply(int n, ComPort::Clock::duration limit);
    void ResetReply();
    bool ProbeShortReply();
    bool answerBehind(int n, Heard &heard);
    // The step of a wait that takes the Count bytes waiting in the port into RxBuffer.
    void takeWaitingBytes(int Count);
    void waitForBytes(std::uint32_t needed, ComPort::Clock::time_point deadline);
    void dropFront(std::uint32_t count);
    bool replyBehindNoise(int n) const;

    ComPort &port_;
    WakeUp wake_;
    Buffer TxBuffer{};
    Buffer RxBuffer{};
    std::uint32_t RxCount = 0;
    bool ReplyComplete = false;
    // What the last failed wait had received when it gave up: the status probe looks at it.
    std::uint32_t heldByFailedWait_ = 0;
    std::uint32_t received_ = 0; // bytes that came during the listening under way
};
