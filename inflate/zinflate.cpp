// The inflater.  Huffman codes are decoded through a lookup table
// indexed by the next kLitRoot (or kDistRoot) bits of input; a code longer
// than that takes the slow path, which walks the canonical code bit by bit.
// Codes that long belong to symbols seen about once in 2^root or less, so
// the slow path costs little and needs no second table.
//
// Output goes straight into the caller's block.  Most of it is made by the
// fast loop (Codes), which runs while the input and the output have room for
// a whole turn and so checks no bound within one; the last bytes of either
// go through the careful loop, and a match that reaches back before this
// call's output, or that the output cannot hold whole, through CopyMatch.
// Everything but the fast loop and Adler-32 is marked cold, which GCC
// compiles for size: the table builder, the block headers, the per-call
// bookkeeping.
#include "zinflate.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

// A table entry: bits 0-7 the code's length in bits, bits 8-15 its kind,
// bits 16-30 its value, bit 31 set for a literal (one test of the sign finds
// them).  Kinds 0 to 13 are a match length or distance with that many extra
// bits, the value being its base.
enum : uint32_t {
    kLiteral = 0x40, // value: the byte (or, in the code-length code, the symbol)
    kEnd = 0x41,     // end of block
    kLong = 0x42,    // the code is longer than the table's root: take the slow path
    kBad = 0x43,     // no such code, or a symbol that is not allowed
};
constexpr uint32_t Entry(uint32_t bits, uint32_t kind, uint32_t value)
{
    return (kind == kLiteral ? 1u << 31 : 0) | value << 16 | kind << 8 | bits;
}
inline uint32_t KindOf(uint32_t e) { return e >> 8 & 0xFF; }
inline bool IsLiteral(uint32_t e) { return static_cast<int32_t>(e) < 0; }

constexpr unsigned kMaxBits = 15;
constexpr unsigned kLitRoot = 10;
constexpr unsigned kDistRoot = 9;
constexpr unsigned kLengthsRoot = 7; // code-length codes are at most 7 bits: all fit
constexpr unsigned kMaxLitSymbols = 288;
constexpr unsigned kMaxDistSymbols = 32;

// The masks of 0 to 13 extra bits: one load in the hot loop.
const uint32_t kExtraMask[14] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191};

enum class Alphabet { Lengths, Literals, Distances };

// One canonical Huffman code: its lookup table (1 << root entries, kept by the
// caller) and, for the slow path, the number of codes of each length and the
// symbols' entries in code order.
struct Code {
    uint32_t* table;
    unsigned root;
    uint16_t count[kMaxBits + 1];
    uint32_t sorted[kMaxLitSymbols];
};

// The entry of each symbol of an alphabet, without its code length.
uint32_t SymbolEntry(Alphabet alphabet, unsigned symbol, uint32_t& base)
{
    if (alphabet == Alphabet::Lengths)
        return Entry(0, kLiteral, symbol);
    unsigned extra;
    if (alphabet == Alphabet::Literals) {
        if (symbol < 256)
            return Entry(0, kLiteral, symbol);
        if (symbol == 256)
            return Entry(0, kEnd, 0);
        if (symbol >= 286)
            return Entry(0, kBad, 0);
        // Lengths 3..258: four codes per count of extra bits from 1 to 5, the
        // last code (285) is 258 exactly.
        unsigned i = symbol - 257;
        if (i == 28)
            return Entry(0, 0, 258);
        extra = i < 8 ? 0 : (i >> 2) - 1;
    } else {
        if (symbol >= 30)
            return Entry(0, kBad, 0);
        // Distances 1..32768: two codes per count of extra bits from 1 to 13.
        extra = symbol < 4 ? 0 : (symbol >> 1) - 1;
    }
    uint32_t e = Entry(0, extra, base);
    base += 1u << extra;
    return e;
}

// Builds `code` from the code lengths of symbols 0..n-1.  False where the set
// is over-subscribed, or incomplete other than the forms the format's decoders
// accept: a literal/length or distance code of one code of one bit, and an
// empty distance code (both fail only if a missing code is met).
__attribute__((cold)) bool Build(Code& code, const uint8_t* lengths, unsigned n, Alphabet alphabet)
{
    uint16_t* count = code.count;
    memset(count, 0, sizeof code.count);
    for (unsigned s = 0; s < n; s++)
        count[lengths[s]]++;
    count[0] = 0;
    int left = 1;
    unsigned used = 0;
    for (unsigned len = 1; len <= kMaxBits; len++) {
        left = (left << 1) - count[len];
        if (left < 0)
            return false;
        used += count[len];
    }
    if (left > 0 && (alphabet == Alphabet::Lengths || used > 1 || (used == 1 && count[1] != 1)))
        return false;

    uint16_t next[kMaxBits + 1];
    next[1] = 0;
    for (unsigned len = 1; len < kMaxBits; len++)
        next[len + 1] = static_cast<uint16_t>(next[len] + count[len]);
    uint32_t base = alphabet == Alphabet::Literals ? 3 : 1;
    for (unsigned s = 0; s < n; s++) {
        uint32_t e = SymbolEntry(alphabet, s, base);
        if (lengths[s])
            code.sorted[next[lengths[s]]++] = e | lengths[s];
    }

    uint32_t* table = code.table;
    unsigned size = 1u << code.root;
    if (left > 0)
        for (unsigned i = 0; i < size; i++)
            table[i] = Entry(1, kBad, 0);
    // Canonical codes in order of length, then symbol; the table is indexed
    // by the input bits, which carry each code's first bit lowest.
    unsigned canonical = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; len++, canonical <<= 1) {
        for (unsigned k = count[len]; k; k--, canonical++, index++) {
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; b++)
                reversed |= (canonical >> b & 1) << (len - 1 - b);
            if (len <= code.root) {
                uint32_t e = code.sorted[index];
                for (unsigned i = reversed; i < size; i += 1u << len)
                    table[i] = e;
            } else {
                table[reversed & (size - 1)] = Entry(0, kLong, 0);
            }
        }
    }
    return true;
}

uint32_t BigEndian32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Decodes a code longer than the table's root from the next kMaxBits bits,
// one bit at a time in canonical order.
// Out of line: it is rare, and inlined twice it would only make the hot loop larger.
__attribute__((noinline, cold)) uint32_t SlowDecode(const Code& code, uint32_t bits)
{
    unsigned canonical = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; len++) {
        canonical |= bits & 1;
        bits >>= 1;
        unsigned count = code.count[len];
        if (canonical - first < count)
            return code.sorted[index + canonical - first];
        index += count;
        first = (first + count) << 1;
        canonical <<= 1;
    }
    return Entry(1, kBad, 0);
}

} // namespace

// The bit reader and the block decoder.  The bit buffer holds `count` bits of
// input, lowest first; a refill leaves at least 24.  Near the end of the
// input a refill adds zero bytes (`padding`) so that a table lookup can
// always read its root bits; using any of them means the input ran out.
// Between calls the buffer holds less than a byte: the whole bytes in it go
// back to the input, so that a call never reads before the input it is given.
struct InflateStream {
    static constexpr uint32_t kWindow = 32768;

    explicit InflateStream(unsigned char* window) : window_(window)
    {
        lit_.table = litTable_;
        lit_.root = kLitRoot;
        dist_.table = distTable_;
        dist_.root = kDistRoot;
    }
    int Step(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen, uint32_t* consumed,
             uint32_t* produced);
    uint32_t Check() const { return check_; }

private:
    enum Outcome { kOk, kDamaged, kOutputFull, kInputEnded, kEnded, kDictionary };
    enum Mode : uint8_t { kHeader, kBlock, kStored, kCodes, kTrailer, kDone, kBad, kCut, kNeedDict };

    bool Refill();
    // Hands the whole bytes still in the bit buffer back to the input, after
    // dropping the bits up to the next byte boundary.
    bool Rewind();
    uint32_t Take(unsigned bits)
    {
        uint32_t v = buffer_ & ((1u << bits) - 1);
        buffer_ >>= bits;
        count_ -= bits;
        return v;
    }
    Outcome Header();
    Outcome Block();
    Outcome Stored();
    Outcome Dynamic();
    void Fixed();
    Outcome Codes();
    Outcome Careful();
    unsigned char* CopyMatch(unsigned char* out, unsigned length, unsigned distance);
    void Remember(const unsigned char* data, uint32_t length);

    const unsigned char* in_ = nullptr;
    const unsigned char* end_ = nullptr;
    unsigned char* outStart_ = nullptr;
    unsigned char* out_ = nullptr;
    unsigned char* outEnd_ = nullptr;
    uint32_t buffer_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
    Mode mode_ = kHeader;
    bool last_ = false;
    bool fixedBuilt_ = false;
    uint32_t check_ = 1;    // the running Adler-32, or the dictionary id
    uint32_t trailer_ = 0;  // the check the stream ends with
    uint32_t storedLeft_ = 0;
    // A match the output could not hold: what is left of it, and its distance.
    unsigned pendingLength_ = 0;
    unsigned pendingDistance_ = 0;
    // The last whave_ (at most kWindow) bytes of the output of earlier calls:
    // window_[wend_ - whave_, wend_), in twice the window's room so that it
    // slides once per kWindow bytes.  Null: one call, no window.
    unsigned char* window_;
    uint32_t wend_ = 0;
    uint32_t whave_ = 0;

    // Left unset until a block builds them.
    uint32_t litTable_[1u << kLitRoot];
    uint32_t distTable_[1u << kDistRoot];
    Code lit_;
    Code dist_;
};

__attribute__((cold)) bool InflateStream::Refill()
{
    if (end_ - in_ >= 4) {
        uint32_t word;
        memcpy(&word, in_, 4);
        buffer_ |= word << count_;
        in_ += (31 - count_) >> 3;
        count_ |= 24;
        return true;
    }
    while (count_ <= 23) {
        if (in_ < end_)
            buffer_ |= static_cast<uint32_t>(*in_++) << count_;
        else
            padding_++;
        count_ += 8;
    }
    return padding_ * 8 <= count_;
}

// Kept out of line: cold callers, and the image is built for size.
__attribute__((noinline, cold)) bool InflateStream::Rewind()
{
    Take(count_ & 7);
    unsigned held = count_ >> 3;
    if (held < padding_)
        return false;
    in_ -= held - padding_;
    buffer_ = 0;
    count_ = 0;
    padding_ = 0;
    return true;
}

__attribute__((cold)) InflateStream::Outcome InflateStream::Header()
{
    if (end_ - in_ < 2)
        return kInputEnded;
    unsigned cmf = in_[0], flg = in_[1];
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 15) != Z_DEFLATED || (cmf >> 4) > 7)
        return kDamaged;
    in_ += 2;
    mode_ = kBlock;
    if (flg & 0x20) {
        if (end_ - in_ < 4)
            return kInputEnded;
        check_ = BigEndian32(in_);
        in_ += 4;
        return kDictionary;
    }
    return kOk;
}

__attribute__((cold)) InflateStream::Outcome InflateStream::Block()
{
    if (last_) {
        mode_ = kTrailer;
        if (!Rewind() || end_ - in_ < 4)
            return kInputEnded;
        trailer_ = BigEndian32(in_);
        in_ += 4;
        return kEnded;
    }
    if (!Refill())
        return kInputEnded;
    last_ = Take(1) != 0;
    switch (Take(2)) {
    case 0:
        if (!Rewind() || end_ - in_ < 4)
            return kInputEnded;
        storedLeft_ = in_[0] | in_[1] << 8;
        if (storedLeft_ != (~(in_[2] | in_[3] << 8) & 0xFFFFu))
            return kDamaged;
        in_ += 4;
        mode_ = kStored;
        return kOk;
    case 1:
        Fixed();
        return kOk;
    case 2:
        return Dynamic();
    default:
        return kDamaged;
    }
}

// As much of a stored block as the output holds; the input holds all of it
// or the stream is cut.
__attribute__((cold)) InflateStream::Outcome InflateStream::Stored()
{
    uint32_t length = storedLeft_;
    if (length > static_cast<size_t>(end_ - in_))
        return kInputEnded;
    uint32_t room = static_cast<uint32_t>(outEnd_ - out_);
    if (length > room)
        length = room;
    memcpy(out_, in_, length);
    in_ += length;
    out_ += length;
    storedLeft_ -= length;
    if (storedLeft_)
        return kOutputFull;
    mode_ = kBlock;
    return kOk;
}

__attribute__((cold)) void InflateStream::Fixed()
{
    if (!fixedBuilt_) {
        uint8_t lengths[kMaxLitSymbols];
        memset(lengths, 8, 144);
        memset(lengths + 144, 9, 112);
        memset(lengths + 256, 7, 24);
        memset(lengths + 280, 8, 8);
        Build(lit_, lengths, kMaxLitSymbols, Alphabet::Literals);
        memset(lengths, 5, kMaxDistSymbols);
        Build(dist_, lengths, kMaxDistSymbols, Alphabet::Distances);
        fixedBuilt_ = true;
    }
    mode_ = kCodes;
}

__attribute__((cold)) InflateStream::Outcome InflateStream::Dynamic()
{
    fixedBuilt_ = false;
    if (!Refill())
        return kInputEnded;
    unsigned literals = Take(5) + 257;
    unsigned distances = Take(5) + 1;
    unsigned lengthCodes = Take(4) + 4;
    if (literals > 286 || distances > 30)
        return kDamaged;

    // The code that codes the code lengths, its own lengths in this order.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[kMaxLitSymbols + kMaxDistSymbols] = {};
    for (unsigned i = 0; i < lengthCodes; i++) {
        if (count_ < 3 && !Refill())
            return kInputEnded;
        lengths[kOrder[i]] = static_cast<uint8_t>(Take(3));
    }
    uint32_t lengthsTable[1u << kLengthsRoot];
    Code lengthsCode;
    lengthsCode.table = lengthsTable;
    lengthsCode.root = kLengthsRoot;
    if (!Build(lengthsCode, lengths, 19, Alphabet::Lengths))
        return kDamaged;

    // The literal/length and distance code lengths, as one sequence: a
    // repeat may run from one into the other.
    unsigned total = literals + distances;
    for (unsigned have = 0; have < total;) {
        if (!Refill())
            return kInputEnded;
        uint32_t e = lengthsTable[buffer_ & ((1u << kLengthsRoot) - 1)];
        Take(e & 0xFF);
        unsigned symbol = e >> 16 & 0xFF;
        if (symbol < 16) {
            lengths[have++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (symbol == 16) {
            if (have == 0)
                return kDamaged;
            value = lengths[have - 1];
            repeat = 3 + Take(2);
        } else if (symbol == 17) {
            repeat = 3 + Take(3);
        } else {
            repeat = 11 + Take(7);
        }
        if (repeat > total - have)
            return kDamaged;
        memset(lengths + have, value, repeat);
        have += repeat;
    }
    if (lengths[256] == 0)
        return kDamaged; // no end-of-block code
    if (!Build(lit_, lengths, literals, Alphabet::Literals) ||
        !Build(dist_, lengths + literals, distances, Alphabet::Distances))
        return kDamaged;
    mode_ = kCodes;
    return kOk;
}

// A match that reaches back before this call's output, or that the output
// cannot hold whole: what the output holds of it is copied, the rest left
// for the next call.  Returns the output after the copy, or null where the
// distance reaches before the first byte of the stream's output.
__attribute__((noinline, cold)) unsigned char* InflateStream::CopyMatch(unsigned char* out, unsigned length,
                                                                        unsigned distance)
{
    size_t produced = static_cast<size_t>(out - outStart_);
    if (distance > produced + whave_)
        return nullptr;
    size_t room = static_cast<size_t>(outEnd_ - out);
    unsigned n = length <= room ? length : static_cast<unsigned>(room);
    pendingLength_ = length - n;
    pendingDistance_ = distance;
    unsigned i = 0;
    if (distance > produced) {
        unsigned back = static_cast<unsigned>(distance - produced);
        i = n < back ? n : back;
        memcpy(out, window_ + wend_ - back, i);
    }
    // From here the source lies in this call's output, the match overlapping
    // itself where the distance is shorter than the length.
    for (; i < n; i++)
        out[i] = *(out + i - distance);
    return out + n;
}

// The hot loop: literals and matches until the end of the block.  The reader
// and the output position live in locals so that they stay in registers.
// While the input has kInMargin bytes left and the output kOutMargin, one
// turn of the fast loop cannot pass either end, so it checks neither; the
// careful loop after it takes the rest, byte by byte.
InflateStream::Outcome InflateStream::Codes()
{
    if (pendingLength_) {
        // The window holds what it reaches back to: its distance was checked.
        out_ = CopyMatch(out_, pendingLength_, pendingDistance_);
        if (pendingLength_)
            return kOutputFull;
    }
    const unsigned char* in = in_;
    uint32_t buffer = buffer_;
    unsigned count = count_;
    unsigned char* out = out_;
    Outcome outcome = kOk;

    // In the fast loop only the low byte of `count` is the count: a whole
    // table entry is taken from it, its low byte being the code's length (so
    // the byte needs no extracting), which never borrows from above.
#define VELTO_DROP(bits) (buffer >>= (bits), count -= (bits))
#define VELTO_DROP_CODE(e) (buffer >>= ((e) & 0xFF), count -= (e))
    // At least 24 bits in the buffer, from a four-byte load; each adds at most
    // three bytes to `in`.
#define VELTO_REFILL()                                                                                               \
    do {                                                                                                             \
        uint32_t word;                                                                                               \
        memcpy(&word, in, 4);                                                                                        \
        buffer |= word << (count & 31);                                                                              \
        in += (~count >> 3) & 3;                                                                                     \
        count |= 24;                                                                                                 \
    } while (0)

    // A turn reads at most four words, the last starting nine bytes on; it
    // writes at most a literal and a match of 258 bytes, whose last eight-byte
    // copy may run seven bytes past its end.
    constexpr ptrdiff_t kInMargin = 16, kOutMargin = 1 + 258 + 7;
    if (end_ - in >= kInMargin && outEnd_ - out >= kOutMargin) {
        const unsigned char* inLimit = end_ - kInMargin;
        unsigned char* outLimit = outEnd_ - kOutMargin;
        const uint32_t* lit = litTable_;
        // Each turn starts with the buffer refilled and the entry of its
        // first code looked up: the lookup for the next turn is made before
        // a match is copied, so that the two overlap.
        VELTO_REFILL();
        uint32_t e = lit[buffer & ((1u << kLitRoot) - 1)];
        do {
            if (IsLiteral(e)) {
                // Two literals from one refill: the first leaves at least
                // 24 - kLitRoot bits, enough for the next lookup.
                VELTO_DROP_CODE(e);
                *out++ = static_cast<unsigned char>(e >> 16);
                e = lit[buffer & ((1u << kLitRoot) - 1)];
                if (IsLiteral(e)) {
                    VELTO_DROP_CODE(e);
                    *out++ = static_cast<unsigned char>(e >> 16);
                    VELTO_REFILL();
                    e = lit[buffer & ((1u << kLitRoot) - 1)];
                    continue;
                }
                VELTO_REFILL();
            }
            if (KindOf(e) == kLong) {
                e = SlowDecode(lit_, buffer);
                if (IsLiteral(e)) {
                    VELTO_DROP_CODE(e);
                    *out++ = static_cast<unsigned char>(e >> 16);
                    VELTO_REFILL();
                    e = lit[buffer & ((1u << kLitRoot) - 1)];
                    continue;
                }
            }
            VELTO_DROP_CODE(e);
            unsigned kind = KindOf(e);
            if (kind > kLiteral) {
                if (kind == kEnd)
                    mode_ = kBlock;
                else
                    outcome = kDamaged;
                goto done;
            }
            unsigned length = (e >> 16) + (buffer & kExtraMask[kind]);
            VELTO_DROP(kind);
            VELTO_REFILL();
            e = distTable_[buffer & ((1u << kDistRoot) - 1)];
            if (KindOf(e) == kLong)
                e = SlowDecode(dist_, buffer);
            kind = KindOf(e);
            if (kind >= kLiteral) {
                outcome = kDamaged;
                goto done;
            }
            VELTO_DROP_CODE(e);
            if ((count & 0xFF) < kind)
                VELTO_REFILL();
            unsigned distance = (e >> 16) + (buffer & kExtraMask[kind]);
            VELTO_DROP(kind);
            if (distance > static_cast<size_t>(out - outStart_)) {
                unsigned char* to = CopyMatch(out, length, distance); // from the window
                if (!to) {
                    outcome = kDamaged;
                    goto done;
                }
                out = to;
                VELTO_REFILL();
                e = lit[buffer & ((1u << kLitRoot) - 1)];
                continue;
            }
            VELTO_REFILL();
            uint32_t next = lit[buffer & ((1u << kLitRoot) - 1)];
            const unsigned char* from = out - distance;
            unsigned char* stop = out + length;
            if (distance >= 8) {
                // Eight bytes at a time, from bytes already written; up to
                // seven past the match are written and later replaced.
                do {
                    uint32_t a, b;
                    memcpy(&a, from, 4);
                    memcpy(&b, from + 4, 4);
                    memcpy(out, &a, 4);
                    memcpy(out + 4, &b, 4);
                    out += 8;
                    from += 8;
                } while (out < stop);
            } else if (distance >= 4) {
                do {
                    uint32_t a;
                    memcpy(&a, from, 4);
                    memcpy(out, &a, 4);
                    out += 4;
                    from += 4;
                } while (out < stop);
            } else if (distance == 1) {
                uint32_t a = out[-1] * 0x01010101u;
                do {
                    memcpy(out, &a, 4);
                    out += 4;
                } while (out < stop);
            } else {
                do
                    *out++ = *from++;
                while (out < stop);
            }
            out = stop;
            e = next;
        } while (in < inLimit && out < outLimit);
    }

#undef VELTO_REFILL
#undef VELTO_DROP_CODE
#undef VELTO_DROP
    in_ = in;
    buffer_ = buffer;
    count_ = count & 0xFF;
    out_ = out;
    return Careful();
done:
    in_ = in;
    buffer_ = buffer;
    count_ = count & 0xFF;
    out_ = out;
    return outcome;
}

// The rest of a block where the fast loop cannot go, one symbol at a time,
// every bound checked: the last bytes of the input and of the output.
__attribute__((cold)) InflateStream::Outcome InflateStream::Careful()
{
    for (;;) {
        if (!Refill())
            return kInputEnded;
        uint32_t e = litTable_[buffer_ & ((1u << kLitRoot) - 1)];
        if (KindOf(e) == kLong)
            e = SlowDecode(lit_, buffer_);
        if (IsLiteral(e)) {
            if (out_ == outEnd_)
                return kOutputFull; // the literal stays in the input
            Take(e & 0xFF);
            *out_++ = static_cast<unsigned char>(e >> 16);
            continue;
        }
        Take(e & 0xFF);
        unsigned kind = KindOf(e);
        if (kind > kLiteral) {
            if (kind != kEnd)
                return kDamaged;
            mode_ = kBlock;
            return kOk;
        }
        // A match: its length (at most 20 bits so far), then its distance.
        unsigned length = (e >> 16) + Take(kind);
        if (!Refill())
            return kInputEnded;
        e = distTable_[buffer_ & ((1u << kDistRoot) - 1)];
        if (KindOf(e) == kLong)
            e = SlowDecode(dist_, buffer_);
        kind = KindOf(e);
        if (kind >= kLiteral)
            return kDamaged;
        Take(e & 0xFF);
        if (count_ < kind && !Refill())
            return kInputEnded;
        unsigned distance = (e >> 16) + Take(kind);
        unsigned char* to = CopyMatch(out_, length, distance);
        if (!to)
            return kDamaged; // before the start of the output
        out_ = to;
        if (pendingLength_)
            return kOutputFull;
    }
}

// Appends a call's output to the window.
__attribute__((cold)) void InflateStream::Remember(const unsigned char* data, uint32_t length)
{
    if (length >= kWindow) {
        memcpy(window_, data + length - kWindow, kWindow);
        wend_ = whave_ = kWindow;
        return;
    }
    if (wend_ + length > 2 * kWindow) {
        // Past the double room: the last kWindow - length bytes move to the
        // start (whave_ is kWindow by then).
        uint32_t keep = kWindow - length;
        memmove(window_, window_ + wend_ - keep, keep);
        wend_ = keep;
    }
    memcpy(window_ + wend_, data, length);
    wend_ += length;
    whave_ = whave_ + length < kWindow ? whave_ + length : kWindow;
}

__attribute__((cold)) int InflateStream::Step(const unsigned char* in, uint32_t inLen, unsigned char* out,
                                              uint32_t outLen, uint32_t* consumed, uint32_t* produced)
{
    const unsigned char* start = in;
    in_ = in;
    end_ = in + inLen;
    outStart_ = out_ = out;
    outEnd_ = out + outLen;
    *consumed = *produced = 0;
    switch (mode_) {
    case kDone:
        return Z_STREAM_END;
    case kBad:
        return Z_DATA_ERROR;
    case kNeedDict:
        return Z_NEED_DICT;
    case kCut:
        return inLen ? Z_STREAM_ERROR : Z_BUF_ERROR;
    default:
        break;
    }

    Outcome outcome = kOk;
    while (outcome == kOk) {
        switch (mode_) {
        case kHeader:
            outcome = Header();
            break;
        case kStored:
            outcome = Stored();
            break;
        case kCodes:
            outcome = Codes();
            break;
        default:
            outcome = Block();
        }
    }
    // Whatever went wrong was read from past the end: the stream is cut.
    if (padding_ * 8 > count_)
        outcome = kInputEnded;

    uint32_t made = static_cast<uint32_t>(out_ - outStart_);
    check_ = Adler32(check_, outStart_, made);
    if (window_ && made)
        Remember(outStart_, made);
    int result = Z_BUF_ERROR;
    switch (outcome) {
    case kOutputFull: {
        // The whole bytes in the bit buffer go back to the input.
        unsigned held = count_ >> 3;
        in_ -= held - padding_;
        count_ &= 7;
        buffer_ &= (1u << count_) - 1;
        padding_ = 0;
        break;
    }
    case kInputEnded:
        in_ = end_; // input that ends before the stream does counts as used, as zlib counts it
        mode_ = kCut;
        break;
    case kDictionary:
        mode_ = kNeedDict;
        result = Z_NEED_DICT;
        break;
    case kEnded:
        if (trailer_ == check_) {
            mode_ = kDone;
            result = Z_STREAM_END;
            break;
        }
        [[fallthrough]];
    default:
        mode_ = kBad;
        result = Z_DATA_ERROR;
    }
    *consumed = static_cast<uint32_t>(in_ - start);
    *produced = made;
    return result;
}

uint32_t InflateStreamSize() { return sizeof(InflateStream) + 2 * InflateStream::kWindow; }

__attribute__((cold)) InflateStream* InflateStart(void* memory)
{
    auto* window = static_cast<unsigned char*>(memory) + sizeof(InflateStream);
    return new (memory) InflateStream(window);
}

__attribute__((cold)) int InflateMore(InflateStream* stream, const unsigned char* in, uint32_t inLen,
                                      unsigned char* out, uint32_t outLen, uint32_t* consumed, uint32_t* produced,
                                      uint32_t* check)
{
    int result = stream->Step(in, inLen, out, outLen, consumed, produced);
    *check = stream->Check();
    return result;
}

__attribute__((cold)) int InflateWhole(const unsigned char* in, uint32_t inLen, unsigned char* out,
                                       uint32_t outLen, uint32_t* consumed, uint32_t* produced, uint32_t* check)
{
    InflateStream stream(nullptr);
    uint32_t used, made;
    int result = stream.Step(in, inLen, out, outLen, &used, &made);
    if (consumed)
        *consumed = used;
    if (produced)
        *produced = made;
    if (check)
        *check = stream.Check();
    return result;
}

// Sums modulo 65521 taken once per 5552 bytes: the most that cannot overflow
// 32 bits from sums below the modulus.
uint32_t Adler32(uint32_t adler, const unsigned char* data, uint32_t length)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (length) {
        uint32_t chunk = length < 5552 ? length : 5552;
        length -= chunk;
        for (; chunk >= 4; chunk -= 4, data += 4) {
            uint32_t d0 = data[0], d1 = data[1], d2 = data[2], d3 = data[3];
            b += 4 * (a + d0) + 3 * d1 + 2 * d2 + d3;
            a += d0 + d1 + d2 + d3;
        }
        for (; chunk; chunk--)
            a += *data++, b += a;
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}
