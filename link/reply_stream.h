#pragma once

#include <cstdint>
#include <span>

// Where the next reply stands in bytes that may hold several, when the device still owes replies
// of a few known lengths. The frames carry no tag and the device answers strictly in order, so a
// reply is known only by its length, its start byte and its checksum, and by where it stands:
// anything else in the bytes (the remains of a reply with a bad checksum, noise on the line) is
// passed over.
//
// A shorter frame can be the head of a longer one, still arriving: the first bytes of block data
// may well hold a status frame, start byte and checksum. So a frame counts only once every longer
// one that could start at the same byte has been ruled out: its bytes are all there and wrong, or
// the line has been quiet since. Likewise a frame still arriving holds up what comes after its
// start byte until it is complete or the line is quiet.
struct NextReply {
    bool found = false;
    // Where the reply starts, when found; otherwise how many leading bytes can hold no reply at
    // all, now or when more bytes come.
    std::uint32_t offset = 0;
    int length = 0; // the reply's length n, without the checksum, when found
};

// `lengths` are reply lengths n (the start byte and what follows, without the two checksum
// bytes), in any order, repeats allowed, at most eight. `quiet`: no more bytes are coming soon, so an
// unfinished frame no longer holds up a whole one at the same byte or further on. Where no whole
// frame stands, an unfinished one is still held: the rest of a reply cut in two may come later.
NextReply FindNextReply(const std::uint8_t *bytes, std::uint32_t count, std::span<const int> lengths,
                        bool quiet);
