// setup.exe's one-call inflater against zlib's inflate, over the payload this
// build packs, into the same committed block.  Each round times one pass over
// the seven streams by each decoder (which goes first alternates); a pass is
// repeated until it takes long enough to time.
//   inflate_speed.exe [ROUNDS]      default 31; exit 0 when both decoders
//                                   gave the same bytes for every stream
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

namespace {


long long Zlib(const PayloadEntry& row, BYTE* out) { return ZlibInflate(row, out, kBufferSize); }

long long Ours(const PayloadEntry& row, BYTE* out)
{
    uint32_t produced = 0;
    int result = InflateWhole(row.stream, row.compressedLength, out, kBufferSize, nullptr, &produced, nullptr);
    return result == Z_STREAM_END ? produced : -1;
}

using Decoder = long long (*)(const PayloadEntry&, BYTE*);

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

bool Pass(Decoder decode, BYTE* out)
{
    bool ok = true;
    for (const PayloadEntry& row : kPayloadTable)
        ok = decode(row, out) >= 0 && ok;
    return ok;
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
    if (!block.base || !check.base) {
        std::printf("no 200 MiB block\n");
        return 1;
    }

    // Same bytes from both, stream by stream.
    unsigned long long compressed = 0, inflated = 0;
    for (const PayloadEntry& row : kPayloadTable) {
        long long a = Zlib(row, block.base), b = Ours(row, check.base);
        if (a < 0 || a != b || memcmp(block.base, check.base, static_cast<size_t>(a)) != 0) {
            std::printf("%s: zlib gave %lld bytes, ours %lld, or other bytes\n", row.name, a, b);
            return 1;
        }
        compressed += row.compressedLength;
        inflated += static_cast<unsigned long long>(a);
    }

    // Enough passes per round for about 50 ms of zlib's time.
    double t0 = Now();
    Pass(Zlib, block.base);
    double once = Now() - t0;
    int passes = std::max(1, static_cast<int>(0.05 / std::max(once, 1e-6)));

    std::vector<double> zlibTimes, ourTimes, ratios;
    double zlibCpu = 0, ourCpu = 0;
    for (int r = 0; r < rounds; r++) {
        double wall[2] = {}, cpu[2] = {};
        for (int k = 0; k < 2; k++) {
            int which = (r + k) % 2; // 0: zlib, 1: ours
            Decoder decode = which == 0 ? Zlib : Ours;
            double c0 = Cpu(), w0 = Now();
            for (int p = 0; p < passes; p++)
                Pass(decode, block.base);
            wall[which] = (Now() - w0) / passes;
            cpu[which] = Cpu() - c0;
        }
        zlibTimes.push_back(wall[0]);
        ourTimes.push_back(wall[1]);
        ratios.push_back(wall[1] / wall[0]);
        zlibCpu += cpu[0];
        ourCpu += cpu[1];
    }
    std::printf("payload: %llu bytes in seven streams, %llu inflated\n", compressed, inflated);
    std::printf("rounds: %d of %d passes per decoder, alternating\n", rounds, passes);
    std::printf("zlib: median %.3f ms per pass\n", Median(zlibTimes) * 1e3);
    std::printf("ours: median %.3f ms per pass\n", Median(ourTimes) * 1e3);
    std::printf("ours / zlib: paired median %.3f (wall), %.3f in thread CPU time over all rounds\n",
                Median(ratios), zlibCpu > 0 ? ourCpu / zlibCpu : 0.0);
    return 0;
}
