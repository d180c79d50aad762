// The one-call inflater.  Huffman codes are decoded through a lookup table
// indexed by the next kLitRoot (or kDistRoot) bits of input; a code longer
// than that takes the slow path, which walks the canonical code bit by bit.
// Codes that long belong to symbols seen about once in 2^root or less, so
// the slow path costs little and needs no second table.
#include "zinflate.h"

#include <zlib.h>

#include <cstring>

namespace {

// A table entry: bits 0-7 the code's length in bits, bits 8-15 its kind,
// bits 16-31 its value.  Kinds 0 to 13 are a match length or distance with
// that many extra bits, the value being its base.
enum : uint32_t {
    kLiteral = 0x40, // value: the byte (or, in the code-length code, the symbol)
    kEnd = 0x41,     // end of block
    kLong = 0x42,    // the code is longer than the table's root: take the slow path
    kBad = 0x43,     // no such code, or a symbol that is not allowed
};
constexpr uint32_t Entry(uint32_t bits, uint32_t kind, uint32_t value) { return value << 16 | kind << 8 | bits; }
inline uint32_t KindOf(uint32_t e) { return e >> 8 & 0xFF; }

constexpr unsigned kMaxBits = 15;
constexpr unsigned kLitRoot = 10;
constexpr unsigned kDistRoot = 9;
constexpr unsigned kLengthsRoot = 7; // code-length codes are at most 7 bits: all fit
constexpr unsigned kMaxLitSymbols = 288;
constexpr unsigned kMaxDistSymbols = 32;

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
bool Build(Code& code, const uint8_t* lengths, unsigned n, Alphabet alphabet)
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
__attribute__((noinline)) uint32_t SlowDecode(const Code& code, uint32_t bits)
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

// The bit reader and the block decoder.  The bit buffer holds `count` bits of
// input, lowest first; a refill leaves at least 24.  Near the end of the
// input a refill adds zero bytes (`padding`) so that a table lookup can
// always read its root bits; using any of them means the input ran out.
class Inflater {
public:
    Inflater(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen)
        : start_(in), in_(in), end_(in + inLen), outStart_(out), out_(out), outEnd_(out + outLen)
    {
        lit_.table = litTable_;
        lit_.root = kLitRoot;
        dist_.table = distTable_;
        dist_.root = kDistRoot;
    }
    int Run(uint32_t* check);
    uint32_t Consumed() const { return static_cast<uint32_t>(in_ - start_); }
    uint32_t Produced() const { return static_cast<uint32_t>(out_ - outStart_); }

private:
    enum Outcome { kOk, kDamaged, kOutputFull, kInputEnded };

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
    Outcome Stored();
    Outcome Dynamic();
    Outcome Fixed();
    Outcome Codes();

    const unsigned char* start_;
    const unsigned char* in_;
    const unsigned char* end_;
    unsigned char* outStart_;
    unsigned char* out_;
    unsigned char* outEnd_;
    uint32_t buffer_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
    bool fixedBuilt_ = false;

    // Left unset until a block builds them.
    uint32_t litTable_[1u << kLitRoot];
    uint32_t distTable_[1u << kDistRoot];
    Code lit_;
    Code dist_;
};

bool Inflater::Refill()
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

// Kept out of line: two cold callers, and the image is built for size.
__attribute__((noinline)) bool Inflater::Rewind()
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

Inflater::Outcome Inflater::Stored()
{
    if (!Rewind() || end_ - in_ < 4)
        return kInputEnded;
    unsigned length = in_[0] | in_[1] << 8;
    unsigned complement = in_[2] | in_[3] << 8;
    if (length != (~complement & 0xFFFF))
        return kDamaged;
    in_ += 4;
    if (length > static_cast<size_t>(end_ - in_))
        return kInputEnded;
    if (length > static_cast<size_t>(outEnd_ - out_))
        return kOutputFull;
    memcpy(out_, in_, length);
    in_ += length;
    out_ += length;
    return kOk;
}

Inflater::Outcome Inflater::Fixed()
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
    return Codes();
}

Inflater::Outcome Inflater::Dynamic()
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
        unsigned symbol = e >> 16;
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
    return Codes();
}

// The hot loop: literals and matches until the end of the block.  The reader
// and the output position live in locals so that they stay in registers.
Inflater::Outcome Inflater::Codes()
{
    const unsigned char* in = in_;
    uint32_t buffer = buffer_;
    unsigned count = count_;
    unsigned char* out = out_;
    Outcome outcome = kOk;

    // Leaves at least 24 bits in the buffer; false once the padding is used.
    auto refill = [&]() __attribute__((always_inline)) {
        if (end_ - in >= 4) {
            uint32_t word;
            memcpy(&word, in, 4);
            buffer |= word << count;
            in += (31 - count) >> 3;
            count |= 24;
            return true;
        }
        in_ = in, buffer_ = buffer, count_ = count;
        bool more = Refill();
        in = in_, buffer = buffer_, count = count_;
        return more;
    };
#define VELTO_DROP(bits) (buffer >>= (bits), count -= (bits))

    for (;;) {
        if (!refill()) {
            outcome = kInputEnded;
            break;
        }
        uint32_t e = litTable_[buffer & ((1u << kLitRoot) - 1)];
        if (KindOf(e) == kLong)
            e = SlowDecode(lit_, buffer);
        unsigned kind = KindOf(e);
        VELTO_DROP(e & 0xFF);
        if (kind == kLiteral) {
            if (out == outEnd_) {
                outcome = kOutputFull;
                break;
            }
            *out++ = static_cast<unsigned char>(e >> 16);
            continue;
        }
        if (kind > kLiteral) {
            if (kind != kEnd)
                outcome = kDamaged;
            break;
        }
        // A match: its length (at most 20 bits so far), then its distance.
        unsigned length = (e >> 16) + (buffer & ((1u << kind) - 1));
        VELTO_DROP(kind);
        if (!refill()) {
            outcome = kInputEnded;
            break;
        }
        e = distTable_[buffer & ((1u << kDistRoot) - 1)];
        if (KindOf(e) == kLong)
            e = SlowDecode(dist_, buffer);
        kind = KindOf(e);
        if (kind >= kLiteral) {
            outcome = kDamaged;
            break;
        }
        VELTO_DROP(e & 0xFF);
        if (count < kind && !refill()) {
            outcome = kInputEnded;
            break;
        }
        unsigned distance = (e >> 16) + (buffer & ((1u << kind) - 1));
        VELTO_DROP(kind);
        if (distance > static_cast<size_t>(out - outStart_)) {
            outcome = kDamaged; // before the start of the output
            break;
        }
        size_t room = static_cast<size_t>(outEnd_ - out);
        if (length > room) {
            outcome = kOutputFull;
            break;
        }
        const unsigned char* from = out - distance;
        unsigned char* stop = out + length;
        if (distance >= 4 && room >= length + 3) {
            // Four bytes at a time, each word read from bytes already written;
            // up to three bytes past the match are written and later replaced.
            do {
                uint32_t word;
                memcpy(&word, from, 4);
                memcpy(out, &word, 4);
                out += 4;
                from += 4;
            } while (out < stop);
            out = stop;
        } else if (distance == 1) {
            memset(out, out[-1], length);
            out = stop;
        } else {
            do
                *out++ = *from++;
            while (out < stop);
        }
    }
#undef VELTO_DROP
    in_ = in;
    buffer_ = buffer;
    count_ = count;
    out_ = out;
    return outcome;
}

int Inflater::Run(uint32_t* check)
{
    *check = 1;
    // Input that ends before the stream does counts as used, as zlib counts it.
    if (end_ - in_ < 2) {
        in_ = end_;
        return Z_BUF_ERROR;
    }
    unsigned cmf = in_[0], flg = in_[1];
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 15) != Z_DEFLATED || (cmf >> 4) > 7)
        return Z_DATA_ERROR;
    in_ += 2;
    if (flg & 0x20) {
        if (end_ - in_ < 4) {
            in_ = end_;
            return Z_BUF_ERROR;
        }
        *check = BigEndian32(in_);
        in_ += 4;
        return Z_NEED_DICT;
    }

    Outcome outcome = kOk;
    for (bool last = false; !last && outcome == kOk;) {
        if (!Refill()) {
            outcome = kInputEnded;
            break;
        }
        last = Take(1) != 0;
        switch (Take(2)) {
        case 0:
            outcome = Stored();
            break;
        case 1:
            outcome = Fixed();
            break;
        case 2:
            outcome = Dynamic();
            break;
        default:
            outcome = kDamaged;
        }
    }
    if (outcome == kOk) {
        if (!Rewind() || end_ - in_ < 4)
            outcome = kInputEnded;
    } else if (padding_ * 8 > count_) {
        outcome = kInputEnded; // whatever went wrong was read from past the end
    }
    *check = Adler32(1, outStart_, Produced());
    if (outcome == kDamaged)
        return Z_DATA_ERROR;
    if (outcome == kInputEnded)
        in_ = end_;
    if (outcome != kOk)
        return Z_BUF_ERROR;
    uint32_t trailer = BigEndian32(in_);
    in_ += 4;
    return trailer == *check ? Z_STREAM_END : Z_DATA_ERROR;
}

} // namespace

int InflateWhole(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                 uint32_t* consumed, uint32_t* produced, uint32_t* check)
{
    Inflater inflater(in, inLen, out, outLen);
    uint32_t sum;
    int result = inflater.Run(&sum);
    if (consumed)
        *consumed = inflater.Consumed();
    if (produced)
        *produced = inflater.Produced();
    if (check)
        *check = sum;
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
        for (; chunk >= 8; chunk -= 8, data += 8) {
            a += data[0], b += a;
            a += data[1], b += a;
            a += data[2], b += a;
            a += data[3], b += a;
            a += data[4], b += a;
            a += data[5], b += a;
            a += data[6], b += a;
            a += data[7], b += a;
        }
        for (; chunk; chunk--)
            a += *data++, b += a;
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}
