/*
 * Tests CRingBuffer's Put, Get, Peek, Consume and Clear with table cases placed at chosen read and
 * write positions, and with one writer and one reader on separate threads. FillFrom moves both
 * positions forward by putting filler and consuming it again, then queues counting bytes. Any run
 * the ring hands out can then be compared with Counting. Put and Peek return 0 when they accept
 * and a negative code when they refuse, while Get returns the length of the run it hands out and
 * consumes nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "ring_buffer.h"
#include "TestFiles.h"

namespace ostrevan {
namespace {

using testsupport::Bytes;

// Bytes 0, 1, 2, ... from start on, so every run shows where it came from.
Bytes Counting(int n, int start = 0)
{
    Bytes bytes(static_cast<std::size_t>(n));
    // uint8_t wraps after 255, so start 100 with n 60 gives 100 to 159.
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(start));
    return bytes;
}

Bytes Copy(const std::uint8_t* bytes, int n) { return Bytes(bytes, bytes + n); }

// Puts and consumes skip bytes so that the read and write positions start
// there, then puts n counting bytes.
void FillFrom(CRingBuffer& ring, int skip, int n)
{
    // Half the capacity always fits in an empty ring, since a put must leave room to spare.
    const Bytes filler(static_cast<std::size_t>(ring.Capacity() / 2), 0xEE);
    while (skip > 0) {
        // Skip 60 on a 64-byte ring goes in pieces of 32 and 28, leaving both positions at 60.
        const int piece = std::min(skip, ring.Capacity() / 2);
        ASSERT_EQ(ring.Put(filler.data(), piece), 0);
        ring.Consume(piece);
        skip -= piece;
    }
    if (n > 0) {
        const Bytes bytes = Counting(n);
        ASSERT_EQ(ring.Put(bytes.data(), n), 0);
    }
}

struct PutCase {
    const char* name;
    int skip;      // where the write position starts
    int unread;    // bytes already waiting
    int n;         // bytes put
    int result;
};

// capacity 64, window 8
TEST(RingBuffer, PutRefusesEmptyAndOverfullPutsWhole)
{
    // With 10 bytes waiting, 54 free bytes refuse a 54-byte put (-2) but take 53: the ring keeps
    // one byte free, so a 64-byte ring holds at most 63.
    const PutCase cases[] = {
        {"nothing", 0, 0, 0, -1},
        {"negative", 0, 0, -3, -1},
        {"one", 0, 0, 1, 0},
        {"up to capacity - 1", 0, 0, 63, 0},
        {"exactly the free room (capacity - unread)", 0, 10, 54, -2},
        {"one below the free room", 0, 10, 53, 0},
        {"ends exactly at the end of the storage", 40, 0, 24, 0},
        {"wraps", 40, 0, 30, 0},
        {"wraps with bytes waiting", 60, 3, 60, 0},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuffer ring(64, 8, 0xFF);
        FillFrom(ring, c.skip, c.unread);
        // Counting gets no negative size when the case puts -3.
        const Bytes bytes = Counting(std::max(c.n, 0), 100);
        EXPECT_EQ(ring.Put(bytes.data(), c.n), c.result);
        // A refused put must store nothing at all, not part of the bytes.
        const int stored = c.result == 0 ? c.n : 0;
        ASSERT_EQ(ring.Unread(), c.unread + stored);

        // Whatever was stored comes back whole and in order behind what waited.
        Bytes expected = Counting(c.unread);
        if (stored > 0)
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        const std::uint8_t* run = nullptr;
        // A zero-length Peek is accepted even though it returns nothing.
        ASSERT_EQ(ring.Peek(&run, 0), 0);
        Bytes got;
        while (ring.Unread() > 0) {
            // Pieces of 16 stay within Peek's limit of twice the window.
            const int n = std::min(ring.Unread(), 16);
            ASSERT_EQ(ring.Peek(&run, n), 0);
            got.insert(got.end(), run, run + n);
            ring.Consume(n);
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(RingBuffer, WithoutStorageNothingGoesInOrOut)
{
    CRingBuffer ring;
    const Bytes bytes = Counting(4);
    const std::uint8_t* run = nullptr;
    EXPECT_EQ(ring.Put(bytes.data(), 4), -1);
    EXPECT_EQ(ring.Get(&run), -1);
    EXPECT_EQ(ring.Peek(&run, 0), -1);
}

struct GetCase {
    const char* name;
    int skip;
    int unread;
    int result;  // of Get
};

// capacity 512, window 256
TEST(RingBuffer, GetHandsOutAtMostTheWindowInOnePiece)
{
    // Skip 412 with 100 unread ends exactly at byte 512; skip 450 leaves 62 bytes at the end and
    // 38 at the start, yet Get still returns all 100 as one run.
    const GetCase cases[] = {
        {"empty", 0, 0, -1},
        {"fewer than the window", 0, 100, 100},
        {"300 unread on a 256-byte window", 0, 300, 256},
        {"run ends exactly at the end of the storage", 412, 100, 100},
        {"run wraps", 450, 100, 100},
        {"run wraps, more than the window unread", 450, 300, 256},
        {"run starts at the start again", 512, 20, 20},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuffer ring(512, 256, 0xFF);
        FillFrom(ring, c.skip, c.unread);
        const std::uint8_t* run = nullptr;
        ASSERT_EQ(ring.Get(&run), c.result);
        if (c.result > 0) {
            EXPECT_EQ(Copy(run, c.result), Counting(c.result));
        }
        // Get only points at the bytes; the reader must Consume them separately.
        EXPECT_EQ(ring.Unread(), c.unread) << "Get consumes nothing";
    }
}

struct PeekCase {
    const char* name;
    int skip;
    int unread;
    int n;
    int result;
};

// capacity 64, window 8: Peek takes up to 16
TEST(RingBuffer, PeekGivesExactlyNOrNothing)
{
    // With a window of 8, Peek takes up to 16, so 17 is refused; skip 62 puts two bytes before the
    // wrap, and a 9-byte peek spans it.
    const PeekCase cases[] = {
        {"all that is unread", 0, 10, 10, 0},
        {"more than is unread", 0, 10, 11, -1},
        {"twice the window", 0, 20, 16, 0},
        {"more than twice the window", 0, 20, 17, -1},
        {"negative", 0, 20, -1, -1},
        {"wrapped run", 56, 16, 16, 0},
        {"wrapped run, two bytes at the end", 62, 16, 9, 0},
    };
    for (const PeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuffer ring(64, 8, 0xFF);
        FillFrom(ring, c.skip, c.unread);
        const std::uint8_t* run = nullptr;
        ASSERT_EQ(ring.Peek(&run, c.n), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Copy(run, c.n), Counting(c.n));
        }
        EXPECT_EQ(ring.Unread(), c.unread);
        // Refused or not, the ring still hands out the same bytes.
        ASSERT_EQ(ring.Get(&run), std::min(c.unread, 8));
        EXPECT_EQ(Copy(run, std::min(c.unread, 8)), Counting(std::min(c.unread, 8)));
    }
}

TEST(RingBuffer, ConsumeTakesOnlyWhatIsUnread)
{
    CRingBuffer ring(64, 8, 0xFF);
    FillFrom(ring, 0, 10);
    // Zero, a negative count and more than is unread (11 of 10) are all ignored.
    for (const int n : {0, -1, 11})
        ring.Consume(n);
    EXPECT_EQ(ring.Unread(), 10);
    ring.Consume(4);
    const std::uint8_t* run = nullptr;
    ASSERT_EQ(ring.Get(&run), 6);
    // After 4 are consumed, the remaining run starts at counting byte 4.
    EXPECT_EQ(Copy(run, 6), Counting(6, 4));
}

TEST(RingBuffer, ClearForgetsWhatWaitedAndFillsTheStorage)
{
    CRingBuffer ring(64, 8, 0xFF);
    FillFrom(ring, 30, 20);
    ring.Clear(0x00);
    EXPECT_EQ(ring.Unread(), 0);
    const std::uint8_t* run = nullptr;
    EXPECT_EQ(ring.Get(&run), -1);
    // The counters start again at the start of the storage.
    FillFrom(ring, 0, 63);
    ASSERT_EQ(ring.Peek(&run, 16), 0);
    EXPECT_EQ(Copy(run, 16), Counting(16));
}

// One writer and one reader on their own threads, in uneven pieces and
// through many wraps: the reader sees the stream whole and in order.
TEST(RingBuffer, OneWriterOneReaderKeepTheStreamWhole)
{
    // One MiB from a fixed seed, so a failure can be repeated.
    const Bytes stream = testsupport::RandomBytes(1 << 20, 11);
    // A capacity of 4099 is not a multiple of any piece size, so the wraps fall at shifting
    // offsets.
    CRingBuffer ring(4099, 64, 0xFF);

    std::thread writer([&] {
        std::size_t sent = 0;
        std::size_t piece = 1;
        while (sent < stream.size()) {
            const int n = static_cast<int>(std::min(piece, stream.size() - sent));
            if (ring.Put(stream.data() + sent, n) == 0) {
                sent += static_cast<std::size_t>(n);
                // Piece sizes step 1, 38, 75 and so on, wrapping below 737, so they never line up
                // with the ring.
                piece = piece % 700 + 37;
            } else {
                // A refused put stores nothing, so the same piece is tried again once the reader
                // has made room.
                std::this_thread::yield();
            }
        }
    });
    Bytes received;
    received.reserve(stream.size());
    int peek = 1;
    while (received.size() < stream.size()) {
        const std::uint8_t* run = nullptr;
        // Alternate Get and Peek so that both copy wrapped runs.
        if (peek % 3 == 0) {
            // n runs from 1 to 128, which is exactly Peek's limit of twice the 64-byte window.
            const int n = peek % 128 + 1;
            // The size check stops the reader before it takes more than the writer will ever send.
            if (ring.Peek(&run, n) == 0 && received.size() + static_cast<std::size_t>(n) <= stream.size()) {
                received.insert(received.end(), run, run + n);
                ring.Consume(n);
            }
        } else if (const int n = ring.Get(&run); n > 0) {
            received.insert(received.end(), run, run + n);
            ring.Consume(n);
        }
        ++peek;
    }
    writer.join();
    EXPECT_EQ(received, stream);
}

}  // namespace
}  // namespace ostrevan
