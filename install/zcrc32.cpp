// zlib's CRC-32, computed bit by bit.  The program inflates zlib streams,
// whose check is Adler-32; inflate calls crc32 only for gzip streams, which
// inflateInit never accepts.  Defining it here, in an object that every image
// links, keeps zlib's table-driven version (about 8 KB of code and tables) out
// of setup.exe while the symbol still has a correct definition.
#include <zlib.h>

#include <cstdint>

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len)
{
    if (!buf)
        return 0; // zlib's answer for the initial value
    uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; i++) {
        c ^= buf[i];
        for (int bit = 0; bit < 8; bit++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}
