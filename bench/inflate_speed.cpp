// setup.exe's inflater against zlib's inflate, over the payload this build
// packs, used two ways: one call per stream into one committed block as large
// as the largest file, and the extraction's way, inflate called again and
// again through one 256 KiB buffer (inflateInit, inflate until the end,
// inflateEnd per stream).  Each round times one pass over the seven streams
// by each of the four (the order rotates from round to round); a pass is
// repeated until it takes long enough to time.
//   inflate_speed.exe [ROUNDS]      default 31; exit 0 when all four gave
//                                   the same bytes for every stream
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"
#include "payload.h"
#include "zinflate.h"

// setup.exe's zlib interface, compiled here with zlib's Z_PREFIX.
extern "C" {
int z_inflateInit_(z_streamp strm, const char* version, int stream_size);
int z_inflate(z_streamp strm, int flush);
int z_inflateEnd(z_streamp strm);
}

namespace {

constexpr uInt kPiece = 256 * 1024; // the extraction's buffer

struct Api {
    int (*init)(z_streamp, const char*, int);
    int (*step)(z_streamp, int);
    int (*end)(z_streamp);
};
const Api kZlib = {inflateInit_, inflate, inflateEnd};
const Api kOurs = {z_inflateInit_, z_inflate, z_inflateEnd};

// The extraction's loop.  With `copy`, each full buffer is appended to copy
// (for the check of the bytes); the timed passes only overwrite the buffer.
long long InPieces(const Api& api, const PayloadEntry& row, BYTE* buffer, BYTE* copy)
{
    z_stream z = {};
    if (api.init(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        return -1;
    z.next_in = const_cast<Bytef*>(row.stream);
    z.avail_in = row.compressedLength;
    int result = Z_OK;
    long long total = 0;
    while (result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = kPiece;
        result = api.step(&z, Z_NO_FLUSH);
        if (copy)
            memcpy(copy + total, buffer, kPiece - z.avail_out);
        total += kPiece - z.avail_out;
    }
    api.end(&z);
    return result == Z_STREAM_END ? total : -1;
}

BYTE* gPiece; // the 256 KiB buffer, allocated once

long long ZlibWhole(const PayloadEntry& row, BYTE* out) { return ZlibInflate(row, out, kBufferSize); }
long long OursWhole(const PayloadEntry& row, BYTE* out)
{
    uint32_t produced = 0;
    int result = InflateWhole(row.stream, row.compressedLength, out, kBufferSize, nullptr, &produced, nullptr);
    return result == Z_STREAM_END ? produced : -1;
}
long long ZlibPieces(const PayloadEntry& row, BYTE*) { return InPieces(kZlib, row, gPiece, nullptr); }
long long OursPieces(const PayloadEntry& row, BYTE*) { return InPieces(kOurs, row, gPiece, nullptr); }

using Decoder = long long (*)(const PayloadEntry&, BYTE*);
const Decoder kDecoders[4] = {ZlibWhole, OursWhole, ZlibPieces, OursPieces};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The thread's user + kernel time in seconds.
double Cpu()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto seconds = [](FILETIME f) {
        return static_cast<double>(static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

void Pass(Decoder decode, BYTE* out)
{
    for (const PayloadEntry& row : kPayloadTable)
        decode(row, out);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    int rounds = argc > 1 ? _wtoi(argv[1]) : 31;
    if (rounds < 1)
        return 2;
    Block block, check;
    std::vector<BYTE> piece(kPiece);
    gPiece = piece.data();
    if (!block.base || !check.base) {
        std::printf("no 200 MiB block\n");
        return 1;
    }

    // Same bytes from all four, stream by stream.
    unsigned long long compressed = 0, inflated = 0;
    for (const PayloadEntry& row : kPayloadTable) {
        long long a = ZlibWhole(row, block.base);
        const char* names[3] = {"ours in one call", "zlib through 256 KiB", "ours through 256 KiB"};
        for (int k = 0; k < 3; k++) {
            memset(check.base, 0xA5, static_cast<size_t>(a > 0 ? a : 0));
            long long b = k == 0   ? OursWhole(row, check.base)
                          : k == 1 ? InPieces(kZlib, row, gPiece, check.base)
                                   : InPieces(kOurs, row, gPiece, check.base);
            if (a < 0 || a != b || memcmp(block.base, check.base, static_cast<size_t>(a)) != 0) {
                std::printf("%s: zlib in one call gave %lld bytes, %s %lld, or other bytes\n", row.name, a,
                            names[k], b);
                return 1;
            }
        }
        compressed += row.compressedLength;
        inflated += static_cast<unsigned long long>(a);
    }

    // Enough passes per round for about 50 ms of zlib's one-call time.
    double t0 = Now();
    Pass(ZlibWhole, block.base);
    double once = Now() - t0;
    int passes = std::max(1, static_cast<int>(0.05 / std::max(once, 1e-6)));

    std::vector<double> times[4], ratioWhole, ratioPieces;
    double cpu[4] = {};
    for (int r = 0; r < rounds; r++) {
        double wall[4] = {};
        for (int k = 0; k < 4; k++) {
            int which = (r + k) % 4;
            double c0 = Cpu(), w0 = Now();
            for (int p = 0; p < passes; p++)
                Pass(kDecoders[which], block.base);
            wall[which] = (Now() - w0) / passes;
            cpu[which] += Cpu() - c0;
        }
        for (int k = 0; k < 4; k++)
            times[k].push_back(wall[k]);
        ratioWhole.push_back(wall[1] / wall[0]);
        ratioPieces.push_back(wall[3] / wall[2]);
    }
    std::printf("payload: %llu bytes in seven streams, %llu inflated\n", compressed, inflated);
    std::printf("rounds: %d of %d passes per decoder and use, rotating\n", rounds, passes);
    const char* uses[2] = {"one call", "256 KiB pieces"};
    for (int u = 0; u < 2; u++) {
        std::printf("%s: zlib median %.3f ms per pass, ours %.3f ms\n", uses[u], Median(times[2 * u]) * 1e3,
                    Median(times[2 * u + 1]) * 1e3);
        std::printf("%s: ours / zlib paired median %.3f (wall), %.3f in thread CPU time over all rounds\n", uses[u],
                    Median(u ? ratioPieces : ratioWhole), cpu[2 * u] > 0 ? cpu[2 * u + 1] / cpu[2 * u] : 0.0);
    }
    return 0;
}
