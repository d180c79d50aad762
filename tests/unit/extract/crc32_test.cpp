// setup.exe's own crc32, which stands in for zlib's: the check values zlib
// expects, and zlib itself accepting (and refusing) a gzip stream with it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

namespace {
const Bytef* Bytes(const char* text) { return reinterpret_cast<const Bytef*>(text); }

TEST(Crc32, GivesTheStandardCheckValues)
{
    struct Case {
        const char* text;
        uLong crc;
    } const cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u}, // the check value of CRC-32
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crc32(0, Bytes(c.text), static_cast<uInt>(strlen(c.text))), c.crc);
    }
    EXPECT_EQ(crc32(0x12345678u, Z_NULL, 0), 0u) << "no buffer: zlib's initial value";
    // Fed in two parts it continues from the first part's value.
    EXPECT_EQ(crc32(crc32(0, Bytes("1234"), 4), Bytes("56789"), 5), 0xCBF43926u);
}

// zlib's inflate checks a gzip stream's trailer with crc32.
std::string InflateGzip(const unsigned char* stream, size_t size, int* result)
{
    z_stream z = {};
    char out[128] = {};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        *result = Z_STREAM_ERROR;
        return {};
    }
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    *result = inflate(&z, Z_FINISH);
    std::string text(out, sizeof out - z.avail_out);
    inflateEnd(&z);
    return text;
}

TEST(Crc32, ZlibAcceptsAGzipStreamWithIt)
{
    // "123456789" eight times, gzip-compressed by the reference zlib; the
    // trailer holds CRC-32 0x8811A440 and the length 72.
    unsigned char stream[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x33,
                              0x34, 0x32, 0x36, 0x31, 0x35, 0x33, 0xb7, 0xb0, 0x34, 0xa4, 0x8c,
                              0x01, 0x00, 0x40, 0xa4, 0x11, 0x88, 0x48, 0x00, 0x00, 0x00};
    std::string want;
    for (int i = 0; i < 8; i++)
        want += "123456789";
    int result = 0;
    EXPECT_EQ(InflateGzip(stream, sizeof stream, &result), want);
    EXPECT_EQ(result, Z_STREAM_END);

    stream[24] ^= 1; // the lowest byte of the stored CRC
    InflateGzip(stream, sizeof stream, &result);
    EXPECT_EQ(result, Z_DATA_ERROR) << "a wrong check value must be refused";
}
} // namespace
