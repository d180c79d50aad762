// Memory probe for the extraction: runs ExtractPayload on the payload linked
// in and reports how much memory it commits at its peak and what it leaves.
//   memprobe.exe FOLDER
// The extraction should hold about its one output buffer (kExtractBufferSize)
// and the inflater's state above what the process held before, whatever the
// size of the files.  Three views, because Wine's process counters may not
// track commits:
//   - the system's counters (GetProcessMemoryInfo: PagefileUsage and
//     PeakPagefileUsage, the commit charge on Windows);
//   - a second thread that walks the address space with VirtualQuery while
//     the extraction runs, summing committed private memory and noting the
//     committed regions that are whole allocations of the buffer's size;
//   - a walk at every StepProgress call of a second extraction, that is
//     between files, where the buffer is held and nothing else may grow.
// Besides, the resident size: the working set and its peak
// (PeakWorkingSetSize, which Wine reads from VmHWM) before and after the
// first extraction, which reads the streams through views of the program's
// file and lets their pages go behind it.
// A calibration commit of 64 MiB at the end shows which views see commits.
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "instcore.h"

namespace {
constexpr SIZE_T kBlock = kExtractBufferSize;
constexpr long long kStateAllowance = 1 << 20; // the inflater's state and heap growth
constexpr SIZE_T kCalibration = 64u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

struct Walk {
    SIZE_T committed = 0; // committed private bytes
    SIZE_T largest = 0;   // largest committed private region
    int blocks = 0;       // committed private regions that are whole allocations of kBlock bytes
};

Walk WalkMemory()
{
    Walk w;
    MEMORY_BASIC_INFORMATION mbi;
    const BYTE* p = nullptr;
    while (VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) {
            w.committed += mbi.RegionSize;
            if (mbi.RegionSize > w.largest)
                w.largest = mbi.RegionSize;
            if (mbi.RegionSize == kBlock && mbi.BaseAddress == mbi.AllocationBase)
                w.blocks++;
        }
        const BYTE* next = static_cast<const BYTE*>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= p)
            break;
        p = next;
    }
    return w;
}

PROCESS_MEMORY_COUNTERS Counters()
{
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof c;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c))
        c.PagefileUsage = c.PeakPagefileUsage = 0;
    return c;
}

double MiB(long long bytes) { return static_cast<double>(bytes) / kMiB; }

// Samples the address space until told to stop.  It takes the baseline
// itself, so that its own stack counts on both sides.
class Sampler {
public:
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    Walk baseline;
    SIZE_T peak = 0;
    SIZE_T largest = 0;
    int maxBlocks = 0;
    int samples = 0;
    int samplesWithBlock = 0;

    void Run()
    {
        baseline = WalkMemory();
        ready = true;
        while (!stop.load(std::memory_order_relaxed)) {
            Walk w = WalkMemory();
            samples++;
            if (w.committed > peak)
                peak = w.committed;
            if (w.largest > largest)
                largest = w.largest;
            if (w.blocks > maxBlocks)
                maxBlocks = w.blocks;
            if (w.blocks > baseline.blocks)
                samplesWithBlock++;
        }
    }
};

// Between files: what is committed when StepProgress is called.
class StepWalker : public IExtractProgress {
public:
    int steps = 0;
    SIZE_T peak = 0;
    int maxBlocks = 0;

    bool StepProgress() override
    {
        Walk w = WalkMemory();
        steps++;
        if (w.committed > peak)
            peak = w.committed;
        if (w.blocks > maxBlocks)
            maxBlocks = w.blocks;
        return true;
    }
};
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: memprobe FOLDER\n");
        return 2;
    }
    char folder[kPathUtf8Size];
    if (!WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, folder, sizeof folder, nullptr, nullptr))
        return 2;

    // Warm up the thread machinery so that its own first-time allocations
    // are not counted as the extraction's.
    {
        Sampler warm;
        warm.stop = true;
        std::thread t([&] { warm.Run(); });
        t.join();
    }

    PROCESS_MEMORY_COUNTERS countersBefore = Counters();
    Sampler sampler;
    std::thread sampling([&] { sampler.Run(); });
    while (!sampler.ready)
        Sleep(1);
    Walk before = sampler.baseline;
    ULONGLONG start = GetTickCount64();
    bool ok = ExtractPayload(folder, true, nullptr);
    ULONGLONG elapsed = GetTickCount64() - start;
    Walk after = WalkMemory(); // the sampler's stack still there, as in the baseline
    sampler.stop = true;
    sampling.join();
    PROCESS_MEMORY_COUNTERS countersAfter = Counters();

    Walk beforeSteps = WalkMemory();
    StepWalker steps;
    bool okSteps = ExtractPayload(folder, true, &steps);
    Walk afterSteps = WalkMemory();

    // Calibration: does each view see a commit of known size?
    PROCESS_MEMORY_COUNTERS calBefore = Counters();
    Walk calWalkBefore = WalkMemory();
    void* cal = VirtualAlloc(nullptr, kCalibration, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    PROCESS_MEMORY_COUNTERS calDuring = Counters();
    Walk calWalkDuring = WalkMemory();
    if (cal)
        VirtualFree(cal, 0, MEM_RELEASE);
    PROCESS_MEMORY_COUNTERS calAfter = Counters();

    long long base = static_cast<long long>(before.committed);
    std::printf("extraction: %s in %llu ms (ExtractError kind %u)\n", ok ? "ok" : "FAILED", elapsed,
                ExtractError.kind);
    std::printf("walk: committed private before %.2f MiB, after %.2f MiB (left: %+.3f MiB)\n",
                MiB(before.committed), MiB(after.committed), MiB(static_cast<long long>(after.committed) - base));
    std::printf("walk: peak during extraction %+.3f MiB over before (%d samples, %d saw the buffer), "
                "largest committed region %.3f MiB, at most %d allocation(s) of %u KiB at once (%d before)\n",
                MiB(static_cast<long long>(sampler.peak) - base), sampler.samples, sampler.samplesWithBlock,
                MiB(static_cast<long long>(sampler.largest)), sampler.maxBlocks, static_cast<unsigned>(kBlock >> 10),
                before.blocks);
    std::printf("walk at StepProgress (%d calls, %s): peak %+.3f MiB over before, at most %d allocation(s) of "
                "the buffer's size (%d before); after %+.3f MiB\n",
                steps.steps, okSteps ? "ok" : "FAILED",
                MiB(static_cast<long long>(steps.peak) - static_cast<long long>(beforeSteps.committed)),
                steps.maxBlocks, beforeSteps.blocks,
                MiB(static_cast<long long>(afterSteps.committed) - static_cast<long long>(beforeSteps.committed)));
    std::printf("working set: before %.2f MiB (peak %.2f MiB), after the extraction %.2f MiB (peak %.2f MiB: "
                "%+.3f MiB over the peak before)\n",
                MiB(countersBefore.WorkingSetSize), MiB(countersBefore.PeakWorkingSetSize),
                MiB(countersAfter.WorkingSetSize), MiB(countersAfter.PeakWorkingSetSize),
                MiB(static_cast<long long>(countersAfter.PeakWorkingSetSize)
                    - static_cast<long long>(countersBefore.PeakWorkingSetSize)));
    std::printf("counters: PagefileUsage %.2f -> %.2f MiB, PeakPagefileUsage %.2f -> %.2f MiB "
                "(peak %+.3f MiB over the usage before)\n",
                MiB(countersBefore.PagefileUsage), MiB(countersAfter.PagefileUsage),
                MiB(countersBefore.PeakPagefileUsage), MiB(countersAfter.PeakPagefileUsage),
                MiB(static_cast<long long>(countersAfter.PeakPagefileUsage)
                    - static_cast<long long>(countersBefore.PagefileUsage)));
    long long calUsage = static_cast<long long>(calDuring.PagefileUsage) - static_cast<long long>(calBefore.PagefileUsage);
    long long calPeak = static_cast<long long>(calAfter.PeakPagefileUsage)
                      - static_cast<long long>(calBefore.PeakPagefileUsage);
    long long calWalk = static_cast<long long>(calWalkDuring.committed) - static_cast<long long>(calWalkBefore.committed);
    std::printf("calibration: a 64 MiB commit moves PagefileUsage by %+.2f MiB, PeakPagefileUsage by %+.2f MiB, "
                "the walk by %+.2f MiB\n",
                MiB(calUsage), MiB(calPeak), MiB(calWalk));

    // The walk is the measure when it saw the calibration commit and caught
    // the buffer; the counters are reported for comparison.
    bool walkSees = calWalk >= static_cast<long long>(kCalibration) - (1 << 20) && sampler.samplesWithBlock > 0;
    long long overhead = static_cast<long long>(sampler.peak) - base - static_cast<long long>(kBlock);
    bool peakOk = sampler.maxBlocks <= before.blocks + 1 && overhead <= kStateAllowance;
    // Heap growth from the inflater's state may stay; the buffer may not.
    bool noneLeft = after.blocks == before.blocks && afterSteps.blocks == beforeSteps.blocks
                 && static_cast<long long>(after.committed) - base < kStateAllowance;
    std::printf("verdict: %s; peak within the one %u KiB buffer (+1 MiB for the inflater's state): %s "
                "(%+.3f MiB beyond the buffer); the buffer gone afterwards, nothing else left: %s\n",
                walkSees ? "the walk sees commits" : "INCONCLUSIVE, the walk missed commits",
                static_cast<unsigned>(kBlock >> 10), peakOk ? "yes" : "NO", MiB(overhead), noneLeft ? "yes" : "NO");
    return ok && okSteps && walkSees && peakOk && noneLeft ? 0 : 1;
}
