// setup.exe's inflater against real zlib, in one call and in many: streams
// made by zlib's deflate at its levels and strategies, hand-made streams at
// the edges of what zlib accepts, and damaged streams.  Every input and output
// lies right against a page that cannot be touched (after its end, or before
// its start), so that a byte read or written outside it faults.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zinflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

// `size` bytes whose last one is followed by a PAGE_NOACCESS page.  With size
// 0 the block starts on that page.
class EdgeBlock {
public:
    explicit EdgeBlock(size_t size)
    {
        const size_t page = 4096, pages = (size + page - 1) / page;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT,
                                                         PAGE_READWRITE));
        DWORD was = 0;
        if (!base_ || !VirtualProtect(base_ + pages * page, page, PAGE_NOACCESS, &was))
            ADD_FAILURE() << "no guarded block of " << size << " bytes";
        data_ = base_ + pages * page - size;
    }
    ~EdgeBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
    EdgeBlock(const EdgeBlock&) = delete;
    EdgeBlock& operator=(const EdgeBlock&) = delete;
    unsigned char* data() { return data_; }

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

struct Decoded {
    int code;
    Bytes bytes;       // what was written
    uint32_t consumed; // input bytes used
    uint32_t check;    // the stream's adler field afterwards
};

Decoded Ours(const Bytes& stream, size_t capacity)
{
    EdgeBlock in(stream.size()), out(capacity);
    if (!stream.empty())
        memcpy(in.data(), stream.data(), stream.size());
    Decoded d{};
    uint32_t produced = 0;
    d.code = InflateWhole(in.data(), static_cast<uint32_t>(stream.size()), out.data(),
                          static_cast<uint32_t>(capacity), &d.consumed, &produced, &d.check);
    d.bytes.assign(out.data(), out.data() + produced);
    return d;
}

// Real zlib, in one inflate call without flushing.
Decoded Zlib(const Bytes& stream, size_t capacity)
{
    Bytes in = stream, out(capacity + 1);
    z_stream z = {};
    Decoded d{};
    if (inflateInit(&z) != Z_OK) {
        d.code = Z_VERSION_ERROR;
        return d;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(capacity);
    d.code = inflate(&z, Z_NO_FLUSH);
    d.bytes.assign(out.data(), out.data() + z.total_out);
    d.consumed = static_cast<uint32_t>(z.total_in);
    d.check = static_cast<uint32_t>(z.adler);
    inflateEnd(&z);
    return d;
}

// zlib's answer for a stream it could not finish in one call is Z_OK when it
// made progress; InflateWhole's is Z_BUF_ERROR either way.
int Unfinished(int zlibCode) { return zlibCode == Z_OK ? Z_BUF_ERROR : zlibCode; }

enum class Outcome { End, NeedDict, Error };
Outcome ClassOf(int code)
{
    return code == Z_STREAM_END ? Outcome::End : code == Z_NEED_DICT ? Outcome::NeedDict : Outcome::Error;
}

Bytes Deflate(const Bytes& data, int level, int strategy)
{
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy));
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// --- In many calls ---------------------------------------------------------------------

// Pages between two that cannot be touched: End(size) puts `size` bytes right
// before the second, Front() right after the first.
class GuardedRegion {
public:
    explicit GuardedRegion(size_t capacity) : pages_((capacity + kPage - 1) / kPage)
    {
        base_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, (pages_ + 2) * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD was = 0;
        if (!base_ || !VirtualProtect(base_, kPage, PAGE_NOACCESS, &was) ||
            !VirtualProtect(base_ + (pages_ + 1) * kPage, kPage, PAGE_NOACCESS, &was))
            ADD_FAILURE() << "no guarded region of " << capacity << " bytes";
    }
    ~GuardedRegion() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;
    unsigned char* End(size_t size) { return base_ + (pages_ + 1) * kPage - size; }
    unsigned char* Front() { return base_ + kPage; }

private:
    static constexpr size_t kPage = 4096;
    size_t pages_;
    unsigned char* base_ = nullptr;
};

// The output room of each call: the sizes in turn, or with a seed random
// sizes from 1 to sizes[0].
struct Split {
    const char* name;
    std::vector<size_t> sizes;
    uint32_t seed = 0;
    size_t Largest() const { return *std::max_element(sizes.begin(), sizes.end()); }
};
const Split kSplits[] = {
    {"1 byte", {1}},
    {"7 bytes", {7}},
    {"258, 1 and 3 bytes", {258, 1, 3}},
    {"32767 bytes", {32767}},
    {"32768 bytes", {32768}},
    {"32769 bytes", {32769}},
    {"256 KiB", {256 * 1024}},
    {"random, up to 600 bytes", {600}, 21},
    {"random, up to 70000 bytes", {70000}, 22},
};

struct Pieces {
    std::vector<int> codes; // each call's answer, as zlib's inflate gives it
    Bytes bytes;
    uint32_t consumed = 0;
    uint32_t check = 0;
    int again = 0;       // the answer of one more call after the last
    bool againIdle = false; // that call used and wrote nothing
};

// Calls until the answer is other than Z_OK.  Outputs alternate between the
// region's end and its front, and so do the inputs where each call gets a
// fresh copy of the rest of the stream; else the input stays in one place.
template <typename Call>
Pieces InPieces(const Bytes& stream, const Split& split, bool freshInput, Call call)
{
    GuardedRegion in(stream.size()), fresh(stream.size()), out(split.Largest());
    unsigned char* whole = in.End(stream.size());
    if (!stream.empty())
        memcpy(whole, stream.data(), stream.size());
    std::mt19937 random(split.seed);
    Pieces p;
    int code = Z_OK;
    for (size_t n = 0; code == Z_OK; n++) {
        size_t room = split.seed ? 1 + random() % split.sizes[0] : split.sizes[n % split.sizes.size()];
        unsigned char* to = n % 2 ? out.Front() : out.End(room);
        size_t rest = stream.size() - p.consumed;
        const unsigned char* from = whole + p.consumed;
        if (freshInput) {
            unsigned char* copy = n % 2 ? fresh.Front() : fresh.End(rest);
            memcpy(copy, from, rest);
            from = copy;
        }
        uint32_t used = 0, made = 0;
        code = call(from, static_cast<uint32_t>(rest), to, static_cast<uint32_t>(room), &used, &made, &p.check);
        p.codes.push_back(code);
        p.bytes.insert(p.bytes.end(), to, to + made);
        p.consumed += used;
        if (p.bytes.size() > (64u << 20)) {
            ADD_FAILURE() << "no end after 64 MiB";
            break;
        }
    }
    uint32_t used = 1, made = 1, check = 0;
    p.again = call(whole + p.consumed, static_cast<uint32_t>(stream.size() - p.consumed), out.Front(), 1, &used,
                   &made, &check);
    p.againIdle = used == 0 && made == 0;
    return p;
}

// Ours through InflateMore, answering as zlib's inflate does: Z_OK where a
// call that did not end made progress.
Pieces OursInPieces(const Bytes& stream, const Split& split, bool freshInput = false)
{
    std::vector<unsigned char> memory(InflateStreamSize());
    InflateStream* s = InflateStart(memory.data());
    return InPieces(stream, split, freshInput,
                    [s](const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                        uint32_t* used, uint32_t* made, uint32_t* check) {
                        int code = InflateMore(s, in, inLen, out, outLen, used, made, check);
                        return code == Z_BUF_ERROR && (*used || *made) ? Z_OK : code;
                    });
}

Pieces ZlibInPieces(const Bytes& stream, const Split& split)
{
    z_stream z = {};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    Pieces p = InPieces(stream, split, false,
                        [&z](const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                             uint32_t* used, uint32_t* made, uint32_t* check) {
                            z.next_in = const_cast<Bytef*>(in);
                            z.avail_in = inLen;
                            z.next_out = out;
                            z.avail_out = outLen;
                            int code = inflate(&z, Z_NO_FLUSH);
                            *used = inLen - z.avail_in;
                            *made = outLen - z.avail_out;
                            *check = static_cast<uint32_t>(z.adler);
                            return code;
                        });
    inflateEnd(&z);
    return p;
}

// --- Inputs ------------------------------------------------------------------------

Bytes Text(size_t size, uint32_t seed)
{
    static const char* const kWords[] = {"the",    "window", "message", "buddy", "setup",  "file",
                                         "folder", "a",      "network", "of",    "sent",   "and",
                                         "Velto",  "is",     "to",      "reply", "status", "away"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        text += random() % 11 == 0 ? ".\r\n" : " ";
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random() >> 24);
    return bytes;
}

// Byte i occurs Fibonacci(i + 1) times, in random order: the optimal code is
// far deeper than 15 bits, so the rare bytes get codes of the longest length.
Bytes Skewed(uint32_t seed)
{
    Bytes bytes;
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 26; symbol++, b = a + b, a = b - a)
        bytes.insert(bytes.end(), a, static_cast<unsigned char>('A' + symbol));
    std::mt19937 random(seed);
    for (size_t i = bytes.size() - 1; i > 0; i--)
        std::swap(bytes[i], bytes[random() % (i + 1)]);
    return bytes;
}

Bytes Repeated(const Bytes& unit, int times)
{
    Bytes bytes;
    for (int i = 0; i < times; i++)
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& p : parts)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

// Little-endian 32-bit counters: matches at many distances and lengths.
Bytes Counters(size_t count)
{
    Bytes bytes;
    for (uint32_t i = 0; i < count; i++)
        for (int k = 0; k < 4; k++)
            bytes.push_back(static_cast<unsigned char>((i * 2654435761u >> 20 & 0x3F) >> (8 * k)));
    return bytes;
}

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& Inputs()
{
    static const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"text", Text(200000, 1)},
        {"random, more than 64 KiB", Random(150000, 2)},
        {"zeros", Bytes(100000, 0)},
        {"repeats 32500 bytes apart", Repeated(Random(32500, 3), 3)},
        {"skewed frequencies", Skewed(4)},
        {"text, random and zeros", Concat({Text(30000, 5), Random(30000, 6), Bytes(30000, 0), Text(30000, 7)})},
        {"counters", Counters(50000)},
    };
    return inputs;
}

struct Setting {
    const char* name;
    int level;
    int strategy;
};
const Setting kSettings[] = {
    {"level 0", 0, Z_DEFAULT_STRATEGY},      {"level 1", 1, Z_DEFAULT_STRATEGY},
    {"level 6", 6, Z_DEFAULT_STRATEGY},      {"level 9", 9, Z_DEFAULT_STRATEGY},
    {"filtered", 6, Z_FILTERED},             {"Huffman only", 6, Z_HUFFMAN_ONLY},
    {"run lengths", 6, Z_RLE},               {"fixed codes", 6, Z_FIXED},
};

TEST(Inflate, DecodesWhatZlibDeflatesAsZlibDoes)
{
    for (const Input& input : Inputs()) {
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(std::string(input.name) + ", " + setting.name);
            Bytes stream = Deflate(input.data, setting.level, setting.strategy);
            Decoded ours = Ours(stream, input.data.size());
            Decoded zlib = Zlib(stream, input.data.size());
            EXPECT_EQ(zlib.code, Z_STREAM_END);
            ASSERT_EQ(ours.code, zlib.code);
            EXPECT_TRUE(ours.bytes == input.data);
            EXPECT_EQ(ours.consumed, stream.size());
            EXPECT_EQ(ours.check, zlib.check);
        }
    }
}

// Every split of the output, against zlib called with the same rooms: the
// same answer from each call, the same bytes, and the end again after it.
TEST(InflateInPieces, DecodesWhatZlibDeflatesAsZlibDoesInEverySplit)
{
    for (const Input& input : Inputs()) {
        for (const Setting& setting : kSettings) {
            Bytes stream = Deflate(input.data, setting.level, setting.strategy);
            for (const Split& split : kSplits) {
                SCOPED_TRACE(std::string(input.name) + ", " + setting.name + ", " + split.name);
                Pieces ours = OursInPieces(stream, split);
                Pieces zlib = ZlibInPieces(stream, split);
                ASSERT_EQ(zlib.codes.back(), Z_STREAM_END);
                EXPECT_TRUE(ours.codes == zlib.codes) << ours.codes.size() << " calls against zlib's "
                                                      << zlib.codes.size();
                EXPECT_TRUE(ours.bytes == input.data);
                EXPECT_EQ(ours.consumed, stream.size());
                EXPECT_EQ(ours.check, zlib.check);
                EXPECT_EQ(ours.again, Z_STREAM_END);
                EXPECT_EQ(zlib.again, Z_STREAM_END);
                EXPECT_TRUE(ours.againIdle);
            }
        }
    }
}

// A fresh copy of the rest of the stream for each call, against a page that
// cannot be read before it or after it: nothing is read outside it, the bits
// kept between calls included.
TEST(InflateInPieces, ReadsOnlyTheInputOfEachCall)
{
    const Split splits[] = {{"13 bytes", {13}}, {"random, up to 3000 bytes", {3000}, 23}};
    for (const Setting& setting : kSettings) {
        Bytes data = Concat({Text(20000, 24), Random(3000, 25), Bytes(5000, 'z')});
        Bytes stream = Deflate(data, setting.level, setting.strategy);
        for (const Split& split : splits) {
            SCOPED_TRACE(std::string(setting.name) + ", " + split.name);
            Pieces ours = OursInPieces(stream, split, true);
            EXPECT_EQ(ours.codes.back(), Z_STREAM_END);
            EXPECT_TRUE(ours.bytes == data);
            EXPECT_EQ(ours.consumed, stream.size());
        }
    }
}

TEST(Inflate, LeavesWhatFollowsTheStreamAndUsesNoMoreOutputThanNeeded)
{
    Bytes data = Text(5000, 8);
    Bytes stream = Deflate(data, 9, Z_DEFAULT_STRATEGY);
    Bytes padded = Concat({stream, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    Decoded ours = Ours(padded, data.size() + 1000);
    Decoded zlib = Zlib(padded, data.size() + 1000);
    ASSERT_EQ(ours.code, Z_STREAM_END);
    EXPECT_EQ(ours.consumed, stream.size());
    EXPECT_EQ(ours.consumed, zlib.consumed);
    EXPECT_TRUE(ours.bytes == data);
}

// Output one byte (or all bytes) short: never the end, and what was written
// is the start of the right output.
TEST(Inflate, StopsWhenTheOutputIsFull)
{
    for (const Input& input : Inputs()) {
        if (input.data.empty())
            continue;
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(std::string(input.name) + ", " + setting.name);
            Bytes stream = Deflate(input.data, setting.level, setting.strategy);
            for (size_t capacity : {input.data.size() - 1, input.data.size() / 2, size_t{0}}) {
                SCOPED_TRACE(capacity);
                Decoded ours = Ours(stream, capacity);
                EXPECT_EQ(ours.code, Z_BUF_ERROR);
                EXPECT_NE(Zlib(stream, capacity).code, Z_STREAM_END);
                ASSERT_LE(ours.bytes.size(), capacity);
                EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), input.data.begin()));
            }
        }
    }
}

// The deferred modulo: the largest sums (bytes of 0xFF from sums one below
// the modulus) across the chunk boundaries.
TEST(Inflate, Adler32MatchesZlibsAtItsLimits)
{
    Bytes ones(3 * 5552 + 100, 0xFF);
    for (uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
        for (size_t length : {0, 1, 7, 8, 9, 5551, 5552, 5553, 2 * 5552, 2 * 5552 + 9, 3 * 5552 + 100}) {
            SCOPED_TRACE(std::to_string(start) + " over " + std::to_string(length));
            EXPECT_EQ(Adler32(start, ones.data(), static_cast<uint32_t>(length)),
                      adler32(start, ones.data(), static_cast<uInt>(length)));
        }
    }
    Bytes text = Text(100000, 9);
    EXPECT_EQ(Adler32(1, text.data(), 100000), adler32(1, text.data(), 100000));
}

// --- Hand-made streams ---------------------------------------------------------------

// Writes deflate bits: values lowest bit first, Huffman codes first bit first.
class BitWriter {
public:
    void Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; i++)
            PutBit(value >> i & 1);
    }
    void PutCode(uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            PutBit(code >> i & 1);
    }
    void Align() { used_ = 8; }
    void Byte(unsigned char b)
    {
        Align();
        bytes_.push_back(b);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    void PutBit(unsigned bit)
    {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        bytes_.back() |= static_cast<unsigned char>(bit << used_++);
    }
    Bytes bytes_;
    unsigned used_ = 8;
};

// The canonical codes of a set of code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<int>& lengths)
{
    int count[16] = {};
    for (int l : lengths)
        count[l]++;
    count[0] = 0;
    uint32_t next[16] = {}, code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One item of a block: a literal or length symbol with its extra bits, and
// for a length a distance symbol with its extra bits; or raw bits.
struct Token {
    int symbol = -1; // -1: raw bits only
    int lengthExtra = 0;
    int distance = -1; // distance symbol, -1: none written
    int distanceExtra = 0;
    uint32_t raw = 0;
    unsigned rawBits = 0;
};
Token Literal(int byte) { return Token{byte}; }
Token Symbol(int symbol, int distance = -1) { return Token{symbol, 0, distance}; }
Token Raw(uint32_t bits, unsigned count) { return Token{-1, 0, -1, 0, bits, count}; }
Token Match(int length, int distance)
{
    Token t;
    int l = 28;
    while (kLengthBase[l] > length)
        l--;
    t.symbol = 257 + l;
    t.lengthExtra = length - kLengthBase[l];
    int d = 29;
    while (kDistanceBase[d] > distance)
        d--;
    t.distance = d;
    t.distanceExtra = distance - kDistanceBase[d];
    return t;
}

// What a sequence of tokens expands to (the raw ones add nothing).
Bytes Expand(const Bytes& before, const std::vector<Token>& tokens)
{
    Bytes out = before;
    for (const Token& t : tokens) {
        if (t.symbol >= 0 && t.symbol < 256) {
            out.push_back(static_cast<unsigned char>(t.symbol));
        } else if (t.symbol > 256 && t.symbol < 286 && t.distance >= 0 && t.distance < 30) {
            size_t length = kLengthBase[t.symbol - 257] + t.lengthExtra;
            size_t distance = kDistanceBase[t.distance] + t.distanceExtra;
            for (size_t i = 0; i < length && distance <= out.size(); i++)
                out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

struct Block {
    std::vector<int> literals;  // literal/length code lengths: their count is HLIT + 257
    std::vector<int> distances; // distance code lengths: their count is HDIST + 1
};

// The lengths of the fixed codes.
Block FixedBlock()
{
    Block b;
    b.literals.assign(288, 8);
    for (int s = 144; s < 256; s++)
        b.literals[s] = 9;
    for (int s = 256; s < 280; s++)
        b.literals[s] = 7;
    b.distances.assign(32, 5);
    return b;
}

// Lengths with the listed symbols set; everything else 0.
std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> set)
{
    std::vector<int> lengths(count, 0);
    for (auto [symbol, length] : set)
        lengths[symbol] = length;
    return lengths;
}

void PutTokens(BitWriter& w, const Block& b, const std::vector<Token>& tokens, bool endOfBlock)
{
    std::vector<uint32_t> lit = Canonical(b.literals), dist = Canonical(b.distances);
    for (const Token& t : tokens) {
        if (t.symbol < 0) {
            w.Put(t.raw, t.rawBits);
            continue;
        }
        w.PutCode(lit[t.symbol], b.literals[t.symbol]);
        if (t.symbol > 256 && t.symbol < 286)
            w.Put(t.lengthExtra, kLengthExtra[t.symbol - 257]);
        if (t.distance >= 0) {
            w.PutCode(dist[t.distance], b.distances[t.distance]);
            if (t.distance < 30)
                w.Put(t.distanceExtra, kDistanceExtra[t.distance]);
        }
    }
    if (endOfBlock)
        w.PutCode(lit[256], b.literals[256]);
}

// A code-length code item: a symbol 0..18 and its extra bits.
struct LengthToken {
    int symbol;
    int extra = 0;
};

// The dynamic block header.  The code-length code by default is complete:
// symbols 0..12 in 4 bits, 13..18 in 5; the lengths go as plain symbols
// unless `sequence` is given.
void PutDynamicHeader(BitWriter& w, const Block& b, const std::vector<int>* lengthCode = nullptr,
                      const std::vector<LengthToken>* sequence = nullptr)
{
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<int> code(19);
    for (int s = 0; s < 19; s++)
        code[s] = s < 13 ? 4 : 5;
    if (lengthCode)
        code = *lengthCode;
    w.Put(static_cast<uint32_t>(b.literals.size() - 257), 5);
    w.Put(static_cast<uint32_t>(b.distances.size() - 1), 5);
    w.Put(19 - 4, 4);
    for (int i = 0; i < 19; i++)
        w.Put(code[kOrder[i]], 3);
    std::vector<LengthToken> plain;
    if (!sequence) {
        for (int l : b.literals)
            plain.push_back({l});
        for (int l : b.distances)
            plain.push_back({l});
        sequence = &plain;
    }
    std::vector<uint32_t> codes = Canonical(code);
    for (const LengthToken& t : *sequence) {
        w.PutCode(codes[t.symbol], code[t.symbol]);
        if (t.symbol >= 16)
            w.Put(t.extra, t.symbol == 16 ? 2 : t.symbol == 17 ? 3 : 7);
    }
}

void PutStored(BitWriter& w, const Bytes& data, bool last)
{
    w.Put(last, 1);
    w.Put(0, 2);
    w.Align();
    uint16_t n = static_cast<uint16_t>(data.size());
    for (unsigned char b : {n & 0xFF, n >> 8, ~n & 0xFF, (~n >> 8) & 0xFF})
        w.Byte(static_cast<unsigned char>(b));
    for (unsigned char b : data)
        w.Byte(b);
}

// A zlib stream of the deflate bits, its trailer the Adler-32 of `output`.
Bytes Wrap(const BitWriter& w, const Bytes& output, Bytes header = {0x78, 0x01})
{
    Bytes stream = Concat({header, w.bytes()});
    uint32_t sum = adler32(1, output.data(), static_cast<uInt>(output.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<unsigned char>(sum >> shift));
    return stream;
}

// A dynamic block, last, with its tokens and end-of-block code.
Bytes DynamicStream(const Block& b, const std::vector<Token>& tokens, const Bytes& before = {})
{
    BitWriter w;
    if (!before.empty())
        PutStored(w, before, false);
    w.Put(1, 1);
    w.Put(2, 2);
    PutDynamicHeader(w, b);
    PutTokens(w, b, tokens, true);
    return Wrap(w, Expand(before, tokens));
}

Bytes FixedStream(const std::vector<Token>& tokens, const Bytes& before = {})
{
    BitWriter w;
    if (!before.empty())
        PutStored(w, before, false);
    w.Put(1, 1);
    w.Put(1, 2);
    PutTokens(w, FixedBlock(), tokens, true);
    return Wrap(w, Expand(before, tokens));
}

// A dynamic block header with its own code-length code or length sequence,
// and a block holding one 'A'.
Bytes HeaderStream(const Block& b, const std::vector<int>* lengthCode, const std::vector<LengthToken>* sequence)
{
    BitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    PutDynamicHeader(w, b, lengthCode, sequence);
    PutTokens(w, b, {Literal('A')}, true);
    return Wrap(w, {'A'});
}

// A complete code over 'A', 'B' and end-of-block, 257 lengths.
std::vector<int> SmallLiterals() { return Lengths(257, {{'A', 1}, {'B', 2}, {256, 2}}); }

struct Case {
    const char* name;
    Bytes stream;
    int code; // the result both must give
    Bytes output;
};

std::vector<Case> EdgeCases()
{
    std::vector<Case> cases;
    auto add = [&](const char* name, Bytes stream, int code, Bytes output = {}) {
        cases.push_back({name, std::move(stream), code, std::move(output)});
    };
    const std::vector<int> noDistances{0};

    // Incomplete codes: only one code of one bit, and only where it is not
    // the code-length code.
    add("end-of-block alone, one bit", DynamicStream({Lengths(257, {{256, 1}}), noDistances}, {}), Z_STREAM_END);
    add("end-of-block alone, its missing code met",
        DynamicStream({Lengths(257, {{256, 1}}), noDistances}, {Raw(1, 1)}), Z_DATA_ERROR);
    add("two one-bit literal codes", DynamicStream({Lengths(257, {{'A', 1}, {256, 1}}), noDistances},
                                                   {Literal('A'), Literal('A')}),
        Z_STREAM_END, {'A', 'A'});
    add("literal code of two two-bit codes",
        DynamicStream({Lengths(257, {{'A', 2}, {256, 2}}), noDistances}, {Literal('A')}), Z_DATA_ERROR);
    add("literal code of one two-bit code", DynamicStream({Lengths(257, {{256, 2}}), noDistances}, {}),
        Z_DATA_ERROR);
    add("over-subscribed literal code",
        DynamicStream({Lengths(257, {{'A', 1}, {'B', 1}, {256, 1}}), noDistances}, {Literal('A')}), Z_DATA_ERROR);
    add("no end-of-block code", DynamicStream({Lengths(257, {{'A', 1}, {'B', 1}}), noDistances}, {Literal('A')}),
        Z_DATA_ERROR);
    add("empty distance code, not used",
        DynamicStream({SmallLiterals(), noDistances}, {Literal('A'), Literal('B')}), Z_STREAM_END, {'A', 'B'});
    add("empty distance code, used",
        DynamicStream({Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), noDistances}, {Literal('A'), Symbol(257, 0)}),
        Z_DATA_ERROR);
    add("one one-bit distance code",
        DynamicStream({Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}}, {Literal('A'), Match(3, 1)}),
        Z_STREAM_END, {'A', 'A', 'A', 'A'});
    add("one one-bit distance code, its missing code met",
        DynamicStream({Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}}, {Literal('A'), Symbol(257), Raw(1, 1)}),
        Z_DATA_ERROR);
    add("distance code of two two-bit codes",
        DynamicStream({Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {2, 2}}, {Literal('A'), Match(3, 1)}),
        Z_DATA_ERROR);
    add("over-subscribed distance code",
        DynamicStream({Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1, 1, 1}}, {Literal('A'), Match(3, 1)}),
        Z_DATA_ERROR);

    // Codes of every length up to 15 bits, the longest ones used: the
    // literal, length and distance codes beyond the lookup tables.
    {
        Block b;
        b.literals.assign(286, 0);
        for (int i = 0; i < 13; i++)
            b.literals['a' + i] = i + 1; // 1..13 bits
        b.literals[256] = 14;
        b.literals['n'] = 15;
        b.literals[265] = 15; // lengths 11 and 12
        b.distances.assign(30, 0);
        for (int i = 0; i < 14; i++)
            b.distances[i] = i + 1; // distances 1..256
        b.distances[28] = 15;      // 16385..24576
        b.distances[29] = 15;      // 24577..32768
        std::vector<Token> tokens;
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 14; i++)
                tokens.push_back(Literal('a' + i));
            // Lengths 11 and 12 are the one length code.
            tokens.push_back(Match(12, 14));
            tokens.push_back(Match(11, 24577 + round * 1000));
            tokens.push_back(Match(12, 16385 + round));
            tokens.push_back(Match(11, 97 + round));
            tokens.push_back(Match(12, 1));
        }
        Bytes before = Random(30000, 10);
        add("15-bit literal, length and distance codes", DynamicStream(b, tokens, before), Z_STREAM_END,
            Expand(before, tokens));
    }

    // The code-length code and its repeats.
    {
        Block b{SmallLiterals(), noDistances};
        std::vector<int> oneBit(19, 0);
        oneBit[1] = 1;
        add("code-length code of one one-bit code", HeaderStream(b, &oneBit, nullptr), Z_DATA_ERROR);
        std::vector<int> over(19, 3);
        add("over-subscribed code-length code", HeaderStream(b, &over, nullptr), Z_DATA_ERROR);
        // zlib reads every length as a zero-length code of one bit, and
        // then finds no end-of-block code; the zeros after it give it the bits.
        std::vector<int> empty(19, 0);
        add("empty code-length code", Concat({HeaderStream(b, &empty, nullptr), Bytes(40, 0)}), Z_DATA_ERROR);

        // 'A' at 1, 'B' and end-of-block at 2: zeros and repeats in between.
        std::vector<LengthToken> good = {{18, 65 - 11}, {1}, {2}, {18, 138 - 11}, {18, 51 - 11}, {2}, {0}};
        add("repeated zero lengths", HeaderStream(b, nullptr, &good), Z_STREAM_END, {'A'});
        // Both as the good sequence but for the one repeat.
        std::vector<LengthToken> first = {{16, 0}, {18, 62 - 11}, {1}, {2}, {18, 138 - 11}, {18, 51 - 11}, {2}, {0}};
        add("repeat with no previous length", HeaderStream(b, nullptr, &first), Z_DATA_ERROR);
        Block three{SmallLiterals(), {0, 0, 0}};
        std::vector<LengthToken> past = {{18, 65 - 11}, {1}, {2}, {18, 138 - 11}, {18, 51 - 11}, {2}, {17, 1}};
        add("repeat past the last length", HeaderStream(three, nullptr, &past), Z_DATA_ERROR);
        // The end-of-block code's length repeated into the four distance lengths.
        Block four{SmallLiterals(), {2, 2, 2, 2}};
        std::vector<LengthToken> across = {{18, 65 - 11}, {1}, {2}, {18, 138 - 11}, {18, 51 - 11}, {2}, {16, 1}};
        add("repeat running from the literal into the distance lengths", HeaderStream(four, nullptr, &across),
            Z_STREAM_END, {'A'});
        Block many{Lengths(287, {{'A', 1}, {'B', 2}, {256, 2}}), noDistances};
        add("287 literal/length codes", HeaderStream(many, nullptr, nullptr), Z_DATA_ERROR);
        Block wide{SmallLiterals(), std::vector<int>(31, 0)};
        add("31 distance codes", HeaderStream(wide, nullptr, nullptr), Z_DATA_ERROR);
    }

    // Fixed codes.
    add("fixed: literals and matches", FixedStream({Literal('x'), Match(3, 1), Literal('y'), Match(258, 2)}),
        Z_STREAM_END, Expand({}, {Literal('x'), Match(3, 1), Literal('y'), Match(258, 2)}));
    {
        // The fixed codes again after a dynamic block has replaced them.
        Block dynamic{Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1}};
        std::vector<Token> tokens = {Literal('x'), Match(3, 1)}, middle = {Literal('A'), Match(3, 1)};
        BitWriter w;
        w.Put(0, 1);
        w.Put(1, 2);
        PutTokens(w, FixedBlock(), tokens, true);
        w.Put(0, 1);
        w.Put(2, 2);
        PutDynamicHeader(w, dynamic);
        PutTokens(w, dynamic, middle, true);
        w.Put(1, 1);
        w.Put(1, 2);
        PutTokens(w, FixedBlock(), tokens, true);
        Bytes output = Expand(Expand(Expand({}, tokens), middle), tokens);
        add("fixed, dynamic and fixed blocks", Wrap(w, output), Z_STREAM_END, output);
    }
    add("fixed: literal/length 286", FixedStream({Literal('x'), Symbol(286, 0)}), Z_DATA_ERROR);
    add("fixed: literal/length 287", FixedStream({Literal('x'), Symbol(287, 0)}), Z_DATA_ERROR);
    add("fixed: distance code 30", FixedStream({Literal('x'), Symbol(257, 30)}), Z_DATA_ERROR);
    add("fixed: distance code 31", FixedStream({Literal('x'), Symbol(257, 31)}), Z_DATA_ERROR);
    add("fixed: distance back to the first byte", FixedStream({Literal('x'), Literal('y'), Match(3, 2)}),
        Z_STREAM_END, {'x', 'y', 'x', 'y', 'x'});
    add("fixed: distance before the first byte", FixedStream({Literal('x'), Literal('y'), Match(3, 3)}),
        Z_DATA_ERROR);
    add("fixed: a match in an empty output", FixedStream({Match(3, 1)}), Z_DATA_ERROR);
    {
        Bytes window = Random(32768, 11);
        std::vector<Token> distant = {Match(258, 32768), Match(258, 32768), Match(3, 32768), Match(257, 1)};
        add("fixed: length 258 at distance 32768", FixedStream(distant, window), Z_STREAM_END, Expand(window, distant));
        std::vector<Token> tooFar = {Literal('z'), Match(258, 32768)};
        add("fixed: distance 32768 one byte too far", FixedStream(tooFar, Random(32766, 12)), Z_DATA_ERROR);
    }

    // Stored blocks and block types.
    {
        BitWriter w;
        PutStored(w, {}, false);
        PutStored(w, {'h', 'i'}, true);
        add("empty stored block, then a stored block", Wrap(w, {'h', 'i'}), Z_STREAM_END, {'h', 'i'});
        Bytes bad = Wrap(w, {'h', 'i'});
        bad[2 + 1 + 2] ^= 0x01; // the empty block's NLEN
        add("stored lengths that do not match", bad, Z_DATA_ERROR);
        BitWriter t;
        t.Put(1, 1);
        t.Put(3, 2);
        t.Put(0, 5);
        add("block type 3", Wrap(t, {}), Z_DATA_ERROR);
    }

    // The header and the trailer.
    {
        Bytes good = Deflate(Text(3000, 13), 6, Z_DEFAULT_STRATEGY);
        Bytes check = good;
        check[1] ^= 1;
        add("header check that fails", check, Z_DATA_ERROR);
        Bytes method = good;
        method[0] = 0x77;
        method[1] = static_cast<unsigned char>(31 - (0x7700 % 31)); // FLG made valid for it
        add("compression method 7", method, Z_DATA_ERROR);
        Bytes window = good;
        window[0] = 0x88;
        window[1] = static_cast<unsigned char>(31 - (0x8800 % 31));
        add("a 64 KiB window", window, Z_DATA_ERROR);
        Bytes small = good;
        small[0] = 0x08;
        small[1] = 0x1D; // a 256-byte window, distances are still checked against the output only
        add("a 256-byte window with longer distances", small, Z_STREAM_END, Text(3000, 13));
        Bytes adler = good;
        adler.back() ^= 0x80;
        add("wrong Adler-32", adler, Z_DATA_ERROR);
    }
    return cases;
}

TEST(Inflate, AcceptsAndRefusesWhatZlibDoes)
{
    for (const Case& c : EdgeCases()) {
        SCOPED_TRACE(c.name);
        const size_t capacity = 70000; // more than any case writes
        Decoded zlib = Zlib(c.stream, capacity);
        Decoded ours = Ours(c.stream, capacity);
        EXPECT_EQ(zlib.code, c.code) << "the fixture is not what it says";
        EXPECT_EQ(ours.code, c.code);
        // Both stop right where the damage is.
        EXPECT_TRUE(ours.bytes == zlib.bytes) << ours.bytes.size() << " bytes against zlib's " << zlib.bytes.size();
        if (c.code == Z_STREAM_END) {
            EXPECT_TRUE(ours.bytes == c.output);
            EXPECT_TRUE(zlib.bytes == c.output);
            EXPECT_EQ(ours.consumed, c.stream.size());
        }
    }
}

// The hand-made edges in pieces: matches reaching back across calls up to
// 32768 bytes, codes beyond the tables, damage met in a later call.  Each
// gives what one call gives and what zlib gives with the same rooms (which
// call finds damage may differ: zlib checks a distance when it copies), and
// answers it again.  (zlib too keeps 32 KiB whatever window a header names.)
TEST(InflateInPieces, AcceptsAndRefusesTheEdgeCasesInEverySplit)
{
    const Split splits[] = {{"1 byte", {1}},          {"3 bytes", {3}},
                            {"300 bytes", {300}},     {"32767 bytes", {32767}},
                            {"40000 bytes", {40000}}, {"random, up to 5000 bytes", {5000}, 26}};
    for (const Case& c : EdgeCases()) {
        Decoded whole = Ours(c.stream, 70000);
        for (const Split& split : splits) {
            SCOPED_TRACE(std::string(c.name) + ", " + split.name);
            Pieces ours = OursInPieces(c.stream, split, split.sizes[0] >= 300);
            EXPECT_EQ(ours.codes.back(), c.code);
            EXPECT_TRUE(ours.bytes == whole.bytes) << ours.bytes.size() << " bytes against " << whole.bytes.size();
            Pieces zlib = ZlibInPieces(c.stream, split);
            EXPECT_EQ(zlib.codes.back(), c.code);
            EXPECT_TRUE(ours.bytes == zlib.bytes) << ours.bytes.size() << " bytes against zlib's " << zlib.bytes.size();
            EXPECT_EQ(ours.again, c.code);
            EXPECT_TRUE(ours.againIdle);
            if (c.code == Z_STREAM_END) {
                EXPECT_EQ(ours.consumed, c.stream.size());
            }
        }
    }
}

TEST(Inflate, AsksForThePresetDictionary)
{
    const Bytes dictionary = Text(500, 14), data = Text(2000, 15);
    z_stream z = {};
    ASSERT_EQ(Z_OK, deflateInit(&z, 6));
    ASSERT_EQ(Z_OK, deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())));
    Bytes stream(4096);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    ASSERT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    stream.resize(z.total_out);
    deflateEnd(&z);

    Decoded ours = Ours(stream, data.size());
    Decoded zlib = Zlib(stream, data.size());
    EXPECT_EQ(zlib.code, Z_NEED_DICT);
    EXPECT_EQ(ours.code, Z_NEED_DICT);
    EXPECT_EQ(ours.check, zlib.check);
    EXPECT_EQ(ours.check, adler32(1, dictionary.data(), static_cast<uInt>(dictionary.size())));
    EXPECT_EQ(ours.consumed, 6u);
    EXPECT_TRUE(ours.bytes.empty());
    // Cut inside the dictionary id: the input ends first.
    EXPECT_EQ(Ours(Bytes(stream.begin(), stream.begin() + 5), data.size()).code, Z_BUF_ERROR);
}

// --- Damaged streams -------------------------------------------------------------------

struct Small {
    const char* name;
    Bytes data;
    Bytes stream;
};

std::vector<Small> SmallStreams()
{
    Bytes text = Text(700, 16);
    return {
        {"dynamic", text, Deflate(text, 9, Z_DEFAULT_STRATEGY)},
        {"fixed", text, Deflate(text, 6, Z_FIXED)},
        {"stored", Bytes(text.begin(), text.begin() + 120), Deflate(Bytes(text.begin(), text.begin() + 120), 0, 0)},
    };
}

TEST(Inflate, RunsOutOfInputAtEveryCut)
{
    for (const Small& s : SmallStreams()) {
        for (size_t cut = 0; cut < s.stream.size(); cut++) {
            SCOPED_TRACE(std::string(s.name) + " cut to " + std::to_string(cut));
            Bytes part(s.stream.begin(), s.stream.begin() + cut);
            Decoded ours = Ours(part, s.data.size());
            Decoded zlib = Zlib(part, s.data.size());
            EXPECT_EQ(ours.code, Z_BUF_ERROR);
            EXPECT_EQ(Unfinished(zlib.code), Z_BUF_ERROR);
            EXPECT_EQ(ours.consumed, cut);
            EXPECT_EQ(zlib.consumed, cut);
        }
    }
}

// A damaged stream gives what zlib gives: the same code (zlib's Z_OK for a
// stream it could not finish taken as Z_BUF_ERROR), and on an end the same bytes.
void ExpectSameAsZlib(const Bytes& stream, size_t capacity)
{
    Decoded ours = Ours(stream, capacity);
    Decoded zlib = Zlib(stream, capacity);
    ASSERT_EQ(ClassOf(ours.code), ClassOf(zlib.code)) << "ours " << ours.code << ", zlib " << zlib.code;
    EXPECT_EQ(ours.code, Unfinished(zlib.code));
    if (ours.code == Z_STREAM_END) {
        EXPECT_TRUE(ours.bytes == zlib.bytes);
        EXPECT_EQ(ours.consumed, zlib.consumed);
    }
    EXPECT_LE(ours.consumed, stream.size());
}

TEST(Inflate, AnswersEveryBitFlipAsZlibDoes)
{
    for (const Small& s : SmallStreams()) {
        for (size_t bit = 0; bit < s.stream.size() * 8; bit++) {
            SCOPED_TRACE(std::string(s.name) + " bit " + std::to_string(bit));
            Bytes damaged = s.stream;
            damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            ExpectSameAsZlib(damaged, s.data.size() + 64);
        }
    }
}

// A zlib header and up to 300 random bytes of blocks; every second round
// starts a dynamic block, which random bytes rarely do.
Bytes RandomBlocks(std::mt19937& random, int round)
{
    Bytes stream = {0x78, 0x9C};
    Bytes tail = Random(1 + random() % 300, random());
    if (round % 2)
        tail[0] = static_cast<unsigned char>((tail[0] & ~6u) | 4u);
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}

TEST(Inflate, AnswersRandomBlocksAsZlibDoes)
{
    std::mt19937 random(17);
    for (int round = 0; round < 4000; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes stream = RandomBlocks(random, round);
        ExpectSameAsZlib(stream, 1 + random() % 2000);
    }
}

// Damaged and cut streams in pieces give what one call gives: the same
// answer (a stream cut short ends in Z_BUF_ERROR after Z_OK) and the same
// bytes up to the damage; and the same answer again after it.  Where the
// input ends inside a code, the symbol read from past its end may have been
// written, whole or in part: there one output starts the other.
void ExpectSameInPieces(const Bytes& stream, const Split& split)
{
    std::vector<unsigned char> out(1 << 20); // more than 300 bytes of input can make
    uint32_t used = 0, made = 0;
    int whole = InflateWhole(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                             static_cast<uint32_t>(out.size()), &used, &made, nullptr);
    Pieces ours = OursInPieces(stream, split);
    ASSERT_EQ(ours.codes.back(), whole);
    size_t common = whole == Z_BUF_ERROR ? std::min<size_t>(made, ours.bytes.size()) : made;
    EXPECT_TRUE(Bytes(ours.bytes.begin(), ours.bytes.begin() + std::min(common, ours.bytes.size())) ==
                Bytes(out.begin(), out.begin() + common))
        << ours.bytes.size() << " bytes against " << made;
    if (whole != Z_BUF_ERROR) {
        EXPECT_EQ(ours.bytes.size(), made);
    }
    EXPECT_EQ(ours.again, whole);
    EXPECT_TRUE(ours.againIdle);
    if (whole != Z_DATA_ERROR) {
        EXPECT_EQ(ours.consumed, used);
    }
}

TEST(InflateInPieces, AnswersCutsBitFlipsAndRandomBlocksAsOneCallDoes)
{
    const Split splits[] = {{"1 byte", {1}}, {"random, up to 40 bytes", {40}, 27}};
    for (const Small& s : SmallStreams()) {
        for (const Split& split : splits) {
            for (size_t cut = 0; cut < s.stream.size(); cut++) {
                SCOPED_TRACE(std::string(s.name) + " cut to " + std::to_string(cut) + ", " + split.name);
                ExpectSameInPieces(Bytes(s.stream.begin(), s.stream.begin() + cut), split);
            }
            for (size_t bit = 0; bit < s.stream.size() * 8; bit++) {
                SCOPED_TRACE(std::string(s.name) + " bit " + std::to_string(bit) + ", " + split.name);
                Bytes damaged = s.stream;
                damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
                ExpectSameInPieces(damaged, split);
            }
        }
    }
    std::mt19937 random(28);
    for (int round = 0; round < 2000; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes stream = RandomBlocks(random, round);
        ExpectSameInPieces(stream, {"random, up to 300 bytes", {300}, random()});
    }
}

} // namespace
