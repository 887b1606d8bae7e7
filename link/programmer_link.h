#pragma once

#include "com_port.h"
#include "programmer.h"

#include <QTimer>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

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
// Offsets of reply fields in RxBuffer.
inline constexpr int StatusOffset = 2;
inline constexpr int BlockDataOffset = 3;

inline constexpr int ReplyTimeoutTenths = 10;

// The PC side of the programmer link. The device answers every request frame with exactly one
// reply frame; there is no tag, so a reply is known only by its length and checksum and by
// starting at the front of RxBuffer. The operations reach it through Programmer, one typed
// exchange a call; the buffers and waits here are for the link and its tests.
//
// Everything runs on the user-interface thread. WaitReply keeps the window live while it waits,
// so handlers may run nested inside it; it sleeps in the event loop's wait for events and is
// woken by arriving bytes, by its deadline, by the loss of the port or by the window closing,
// so it never spins a core.
class ProgrammerLink : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t BufferSize = 512;

    explicit ProgrammerLink(ComPort &port, QObject *parent = nullptr);

    ComPort &port() { return port_; }

    std::array<std::uint8_t, BufferSize> TxBuffer{};
    std::array<std::uint8_t, BufferSize> RxBuffer{};
    std::uint32_t RxCount = 0;
    bool ReplyComplete = false;

    // Completes the frame whose payload stands at TxBuffer[1..n-1] and queues it for sending.
    void SendFrame(int n);
    // Waits up to tenths/10 s for a reply of length n at the front of RxBuffer and checks it.
    bool WaitReply(int n, int tenths);
    void ResetReply();
    // Whether the last failed wait ran out of time (rather than finding a bad reply): the device
    // may still send the reply it owes.
    bool LastWaitTimedOut() const { return lastWaitTimedOut_; }
    // Drops everything received so far, in the link and in the port.
    void DiscardInput();
    // After a request had to be repeated: waits up to a second for the count replies of length n
    // that the device may still owe for the earlier tries, and drops them.
    void DiscardOwedReplies(int n, int count);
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

    // Collects arriving bytes; connected to the port's data-available notification.
    void ApdComPort1TriggerAvail(int Count);

    // Ends a running wait at once and makes every later wait fail at once, until cleared. Used
    // when the program is closed in the middle of an operation.
    void Abandon(bool abandon = true);
    bool Abandoned() const { return abandoned_; }

private:
    void waitForBytes(std::uint32_t needed, std::chrono::steady_clock::time_point deadline);

    ComPort &port_;
    QTimer deadlineTimer_;
    std::uint32_t heldByFailedWait_ = 0; // what the last failed wait had received when it gave up
    bool abandoned_ = false;
    bool lastWaitTimedOut_ = false;
};
