// setup.exe's inflateInit_, inflate and inflateEnd, called as the extraction
// calls them.  This program does not link zlib, so every zlib name here is
// setup.exe's own (it would not link otherwise).
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload.h"
#include "testlib.h"

namespace {

using Bytes = std::vector<unsigned char>;

// "hello" in one stored block, and its Adler-32.
const Bytes kHello = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o', 0x06, 0x2C, 0x02, 0x15};
// The last four bytes of kHello read with the highest byte first: 06 2C 02 15. The low half 0x0215
// is 533, which is 1 plus the sum of the five letters.
constexpr uLong kHelloAdler = 0x062C0215;

// What each of the three calls returned, with the stream as inflateEnd left it. The zeroed
// z_stream leaves zalloc, zfree and opaque null, which asks inflateInit for the default allocator.
struct Call {
    int init = Z_OK, result = Z_OK, end = Z_OK;
    z_stream z = {};
};

// inflateInit, one inflate call from `in` into out[0, capacity), inflateEnd.
Call InflateOnce(const Bytes& in, unsigned char* out, uInt capacity, int flush = Z_NO_FLUSH)
{
    // The returned z still points into the caller's buffers. Tests that pass a temporary for `in`
    // may therefore look at results and counts, but not compare next_in.
    Call c;
    c.init = inflateInit(&c.z);
    c.z.next_in = const_cast<Bytef*>(in.data());
    c.z.avail_in = static_cast<uInt>(in.size());
    c.z.next_out = out;
    c.z.avail_out = capacity;
    c.result = inflate(&c.z, flush);
    // Called whatever the two calls before returned, so that a failing stream gives its state back
    // too.
    c.end = inflateEnd(&c.z);
    return c;
}

TEST(ZlibInterface, InflatesEveryPayloadStreamAsTheExtractionDoes)
{
    for (const PayloadEntry& row : kPayloadTable) {
        SCOPED_TRACE(row.name);
        std::string file;
        ASSERT_TRUE(vt::ReadBytes(std::wstring(VELTO_SAMPLE_PAYLOAD_W) + L"\\" + vt::Widen(row.name), &file));
        Bytes stream(row.stream, row.stream + row.compressedLength);
        // The spare 4096 bytes leave room after the last byte of output, so a stream that decodes
        // to more than the file shows up in avail_out and total_out.
        std::vector<unsigned char> out(file.size() + 4096);
        Call c = InflateOnce(stream, out.data(), static_cast<uInt>(out.size()));
        EXPECT_EQ(c.init, Z_OK);
        // Must hold before the output is compared: after any other result the buffer may hold only
        // part of the file.
        ASSERT_EQ(c.result, Z_STREAM_END);
        EXPECT_EQ(c.end, Z_OK);
        EXPECT_EQ(c.z.avail_out, out.size() - file.size());
        EXPECT_EQ(memcmp(file.data(), out.data(), file.size()), 0);
        EXPECT_EQ(c.z.total_in, row.compressedLength);
        EXPECT_EQ(c.z.avail_in, 0u);
        EXPECT_EQ(c.z.next_in, stream.data() + stream.size());
        EXPECT_EQ(c.z.total_out, file.size());
        EXPECT_EQ(c.z.next_out, out.data() + file.size());
        // A zlib stream ends with the Adler-32 of its output, highest byte first. The first byte
        // is widened to uLong before the shift, because 0x80 or more shifted by 24 would not fit
        // an int.
        const unsigned char* t = row.stream + row.compressedLength - 4;
        EXPECT_EQ(c.z.adler, uLong{t[0]} << 24 | t[1] << 16 | t[2] << 8 | t[3]);
        EXPECT_EQ(c.z.state, nullptr);
    }
}

// The extraction's use: one fixed output buffer, reused, inflate called until
// the end, each full buffer taken away.  Some buffer sizes are smaller than a
// match, one is smaller than the window, one holds a whole file.
TEST(ZlibInterface, InflatesEveryPayloadStreamThroughOneSmallBuffer)
{
    for (uInt size : {1u, 4093u, 32768u, 256u * 1024u}) {
        std::vector<unsigned char> buffer(size);
        for (const PayloadEntry& row : kPayloadTable) {
            SCOPED_TRACE(std::string(row.name) + " through " + std::to_string(size) + " bytes");
            std::string file;
            ASSERT_TRUE(vt::ReadBytes(std::wstring(VELTO_SAMPLE_PAYLOAD_W) + L"\\" + vt::Widen(row.name), &file));
            Bytes stream(row.stream, row.stream + row.compressedLength);
            z_stream z = {};
            ASSERT_EQ(inflateInit(&z), Z_OK);
            z.next_in = stream.data();
            z.avail_in = static_cast<uInt>(stream.size());
            std::string out;
            int result = Z_OK;
            while (result == Z_OK) {
                z.next_out = buffer.data();
                z.avail_out = size;
                result = inflate(&z, Z_NO_FLUSH);
                out.append(reinterpret_cast<const char*>(buffer.data()), size - z.avail_out);
            }
            EXPECT_EQ(result, Z_STREAM_END);
            EXPECT_TRUE(out == file) << out.size() << " bytes against " << file.size();
            EXPECT_EQ(z.total_in, row.compressedLength);
            EXPECT_EQ(z.avail_in, 0u);
            EXPECT_EQ(z.total_out, file.size());
            const unsigned char* t = row.stream + row.compressedLength - 4;
            EXPECT_EQ(z.adler, uLong{t[0]} << 24 | t[1] << 16 | t[2] << 8 | t[3]);
            EXPECT_EQ(inflateEnd(&z), Z_OK);
        }
    }
}

// The input must be the whole rest of the stream: a cut stream answers as
// zlib's does while no more input comes, and refuses more input.
TEST(ZlibInterface, RefusesMoreInputAfterTheStreamWasCut)
{
    unsigned char out[64];
    z_stream z = {};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(kHello.data());
    z.avail_in = 9;
    z.next_out = out;
    z.avail_out = sizeof out;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_BUF_ERROR) << "no progress without input";
    uLong used = z.total_in, made = z.total_out;
    z.avail_in = static_cast<uInt>(kHello.size() - used);
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(z.total_in, used);
    EXPECT_EQ(z.total_out, made);
    EXPECT_EQ(inflateEnd(&z), Z_OK);

    // Damage answers Z_DATA_ERROR again on every later call.
    Bytes bad = kHello;
    bad.back() ^= 1;
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = bad.data();
    z.avail_in = static_cast<uInt>(bad.size());
    z.next_out = out;
    z.avail_out = 3;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);
    z.avail_out = sizeof out;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_DATA_ERROR);
    EXPECT_EQ(z.total_out, 5u);
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_DATA_ERROR);
    EXPECT_EQ(inflateEnd(&z), Z_OK);
}

TEST(ZlibInterface, AnswersAsZlibForEachOutcome)
{
    unsigned char out[64];
    Call hello = InflateOnce(kHello, out, sizeof out);
    EXPECT_EQ(hello.result, Z_STREAM_END);
    EXPECT_EQ(hello.z.total_out, 5u);
    EXPECT_EQ(memcmp(out, "hello", 5), 0);
    EXPECT_EQ(hello.z.adler, kHelloAdler);
    EXPECT_EQ(hello.z.msg, nullptr);

    // Cut short: progress but no end is Z_OK, unless the caller said it was
    // the last call.
    Bytes cut(kHello.begin(), kHello.begin() + 9);
    // The nine bytes are the two-byte header, the five bytes that open the stored block, and "he".
    // The sum below leaves open how many of them the decoder takes.
    Call part = InflateOnce(cut, out, sizeof out);
    EXPECT_EQ(part.result, Z_OK);
    EXPECT_EQ(part.z.total_in + part.z.avail_in, 9u);
    EXPECT_EQ(part.z.next_in, cut.data() + part.z.total_in);
    EXPECT_EQ(InflateOnce(cut, out, sizeof out, Z_FINISH).result, Z_BUF_ERROR);
    // No progress at all is Z_BUF_ERROR.
    EXPECT_EQ(InflateOnce({}, out, sizeof out).result, Z_BUF_ERROR);
    // Taking in half of the header already counts as progress, although nothing can be written
    // yet.
    EXPECT_EQ(InflateOnce({0x78}, out, sizeof out).result, Z_OK);
    // Output one byte short.
    Call full = InflateOnce(kHello, out, 4);
    EXPECT_EQ(full.result, Z_OK);
    EXPECT_NE(full.z.avail_out + full.z.total_out, 0u);

    // Damaged: the header check.  zlib would also set msg; this stays null.
    Bytes bad = kHello;
    // The two header bytes read as one number must be a multiple of 31: 0x7801 is 30721, or 31 *
    // 991, and the changed 0x7800 is 30720.
    bad[1] ^= 1;
    Call damaged = InflateOnce(bad, out, sizeof out);
    EXPECT_EQ(damaged.result, Z_DATA_ERROR);
    EXPECT_EQ(damaged.z.msg, nullptr);
    Bytes wrongCheck = kHello;
    // The five letters still decode; only the stored checksum, now ending in 0x14, disagrees with
    // them.
    wrongCheck.back() ^= 1;
    EXPECT_EQ(InflateOnce(wrongCheck, out, sizeof out).result, Z_DATA_ERROR);

    // A preset dictionary: its id in adler, as zlib leaves it.
    Call dict = InflateOnce({0x78, 0x20, 0x12, 0x34, 0x56, 0x78, 0x4B, 0x04, 0x00}, out, sizeof out);
    EXPECT_EQ(dict.result, Z_NEED_DICT);
    EXPECT_EQ(dict.z.adler, 0x12345678u);
    // Two header bytes and four of dictionary id. The three bytes of compressed data after them
    // stay unread.
    EXPECT_EQ(dict.z.total_in, 6u);
}

TEST(ZlibInterface, RefusesStreamsItDidNotInitialise)
{
    unsigned char out[64];
    EXPECT_EQ(inflateInit_(nullptr, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))), Z_STREAM_ERROR);
    EXPECT_EQ(inflate(nullptr, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(nullptr), Z_STREAM_ERROR);

    z_stream never = {};
    never.next_in = const_cast<Bytef*>(kHello.data());
    never.avail_in = static_cast<uInt>(kHello.size());
    never.next_out = out;
    never.avail_out = sizeof out;
    EXPECT_EQ(inflate(&never, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(&never), Z_STREAM_ERROR);
    EXPECT_EQ(never.total_out, 0u);

    // A copy of an initialised stream is not the stream its state belongs to.
    z_stream z = {};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z_stream copy = z;
    copy.next_in = never.next_in;
    copy.avail_in = never.avail_in;
    copy.next_out = out;
    copy.avail_out = sizeof out;
    EXPECT_EQ(inflate(&copy, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(&copy), Z_STREAM_ERROR);
    // Missing buffers and flush values that stop at block boundaries.
    z.next_in = never.next_in;
    z.avail_in = never.avail_in;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR) << "no output";
    z.next_out = out;
    z.avail_out = sizeof out;
    EXPECT_EQ(inflate(&z, Z_BLOCK), Z_STREAM_ERROR);
    EXPECT_EQ(inflate(&z, Z_TREES), Z_STREAM_ERROR);
    z.next_in = nullptr;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR) << "no input";
    z.next_in = never.next_in;
    EXPECT_EQ(z.total_in, 0u);
    // After the end, a call answers the end again and does nothing, as zlib's.
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_END);
    z.next_in = never.next_in;
    z.avail_in = never.avail_in;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_END);
    EXPECT_EQ(z.total_in, kHello.size());
    EXPECT_EQ(z.total_out, 5u);
    EXPECT_EQ(inflateEnd(&z), Z_OK);
    EXPECT_EQ(z.state, nullptr);
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(&z), Z_STREAM_ERROR);

    z_stream v = {};
    EXPECT_EQ(inflateInit_(&v, "2.0.0", static_cast<int>(sizeof(z_stream))), Z_VERSION_ERROR);
    EXPECT_EQ(inflateInit_(&v, nullptr, static_cast<int>(sizeof(z_stream))), Z_VERSION_ERROR);
    EXPECT_EQ(inflateInit_(&v, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)) - 4), Z_VERSION_ERROR);
    EXPECT_EQ(v.state, nullptr);
}

// Reaches the two callbacks through z.opaque. One `last` pointer is enough to check the freed
// block, because the test expects a single allocation.
struct Allocations {
    int allocs = 0, frees = 0;
    void* last = nullptr;
    bool fail = false;
};

voidpf CountingAlloc(voidpf opaque, uInt items, uInt size)
{
    auto* a = static_cast<Allocations*>(opaque);
    // Refused before counting, so `allocs` holds only blocks that were really handed out.
    if (a->fail)
        return Z_NULL;
    a->allocs++;
    return a->last = calloc(items, size);
}

void CountingFree(voidpf opaque, voidpf block)
{
    auto* a = static_cast<Allocations*>(opaque);
    a->frees++;
    EXPECT_EQ(block, a->last);
    free(block);
}

TEST(ZlibInterface, TakesItsStateThroughTheCallersAllocator)
{
    Allocations a;
    z_stream z = {};
    z.zalloc = CountingAlloc;
    z.zfree = CountingFree;
    z.opaque = &a;
    ASSERT_EQ(inflateInit(&z), Z_OK);
    EXPECT_EQ(a.allocs, 1);
    EXPECT_EQ(z.msg, nullptr);
    // 1 is the Adler-32 of no data, the value the checksum starts from.
    EXPECT_EQ(z.adler, 1u);
    unsigned char out[8];
    z.next_in = const_cast<Bytef*>(kHello.data());
    z.avail_in = static_cast<uInt>(kHello.size());
    z.next_out = out;
    z.avail_out = sizeof out;
    EXPECT_EQ(inflate(&z, Z_NO_FLUSH), Z_STREAM_END);
    EXPECT_EQ(a.allocs, 1) << "the decoder itself allocates nothing";
    EXPECT_EQ(inflateEnd(&z), Z_OK);
    EXPECT_EQ(a.frees, 1);

    Allocations none;
    // Without its block inflateInit has no state to attach: the later inflate is refused, and
    // there is nothing to free.
    none.fail = true;
    z_stream y = {};
    y.zalloc = CountingAlloc;
    y.zfree = CountingFree;
    y.opaque = &none;
    EXPECT_EQ(inflateInit(&y), Z_MEM_ERROR);
    EXPECT_EQ(inflate(&y, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(none.frees, 0);
}

} // namespace
