// Loading and cutting a large script through PerformUpdate under Wine, against `wc -l` on the
// same file, and the memory the call takes for it.
//
// The script (made by scripts/bench.sh: comment lines and three INSERTs, at its start, middle
// and end) goes through PerformUpdate, the DLL called as a host calls it, and so does a script
// with nothing in it. Each call is timed from the call until its update window is destroyed,
// at the first dispatch of the call's closing 500 ms wait (so the whole call but that fixed
// wait and the disconnect after it). Load and cut is the median of the large script's calls
// less the median of the empty script's, in alternating rounds; as throughput against the one
// scripts/bench.sh measured natively for `wc -l` on the same file, from a warm page cache.
// Limit: no less than a quarter of wc's throughput.
//
// Memory: the process's peak resident size (GetProcessMemoryInfo's peak working set) just
// before the first call of the large script, after a call of the empty one, and just after
// it. Limit: the rise at most twice the file's size.
//
// Arguments: the script's Unix path, wc's throughput in MB/s (10^6 bytes), rounds (7). Exits
// 1 when a limit is missed.
#include "bench/win/BenchSupport.h"

#include <psapi.h>

namespace {

// Peak resident bytes of this process so far. Under Wine this is the kernel's own figure,
// VmHWM in /proc/<pid>/status of the Unix process (checked: the same to the kilobyte).
unsigned long long PeakResidentBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) || counters.PeakWorkingSetSize == 0)
        throw std::runtime_error("no peak working set from GetProcessMemoryInfo");
    return counters.PeakWorkingSetSize;
}

unsigned long long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) throw std::runtime_error("no file " + path);
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_load_script <script> <wc -l MB/s> [rounds]\n");
        return 2;
    }
    const std::string script = testsupport::WindowsPath(argv[1]);
    const double wcMBps = std::atof(argv[2]);
    const int rounds = Argument(argc, argv, 3, 7);
    return Run("bench_load_script", [&] {
        Database db("bench_load", "SELECT count(*) FROM bench_load");
        db.sql.Exec("DROP TABLE IF EXISTS bench_load");
        db.sql.Exec("CREATE TABLE bench_load (n INTEGER)");
        const std::size_t slash = script.rfind('\\');
        WriteManifest(script.substr(0, slash + 1), script.substr(slash + 1));
        const std::string large = script.substr(0, slash);
        const std::string empty = UpdateDirectory("empty", {});
        const unsigned long long bytes = FileSize(script);
        const auto call = [&](const std::string& directory, int inserted) {
            return db.Round(inserted, [&] { return TimedPerformUpdate(directory); });
        };
        const auto callLarge = [&] { return call(large, 3); };
        const auto callEmpty = [&] { return call(empty, 0); };

        std::printf("== a script of %.1f MB loaded and cut, %d rounds\n", bytes / 1e6, rounds);
        const double warmEmpty = callEmpty();
        const unsigned long long before = PeakResidentBytes();
        const double warmLarge = callLarge();
        const unsigned long long after = PeakResidentBytes();
        std::printf("load warm-up (not counted): large %.1f ms, empty %.1f ms\n", warmLarge, warmEmpty);

        const Rounds times = Alternate("load", rounds, "large", callLarge, "empty", callEmpty, [](double x, double y) {
            char text[48];
            std::snprintf(text, sizeof text, ", difference %.1f ms", x - y);
            return std::string(text);
        });
        // A difference lost in the noise counts as a tenth of a millisecond.
        const double ms = std::max(0.1, Median(times.first) - Median(times.second));
        const double mbps = bytes / 1e3 / ms;
        const bool fast = mbps >= wcMBps / 4;
        std::printf("load: median large %.1f ms, median empty %.1f ms: load and cut %.1f ms, %.0f MB/s; wc -l %.0f "
                    "MB/s; ratio %.3f (limit no less than 0.25) %s\n",
                    Median(times.first), Median(times.second), ms, mbps, wcMBps, mbps / wcMBps,
                    fast ? "ok" : "OVER");

        const double rise = after > before ? static_cast<double>(after - before) : 0.0;
        const bool small = rise <= 2.0 * bytes;
        std::printf("memory: peak resident %.1f MB before the large script, %.1f MB after: %.1f MB for a %.1f MB "
                    "file, %.2f times (limit 2.00) %s\n",
                    before / 1e6, after / 1e6, rise / 1e6, bytes / 1e6, rise / bytes, small ? "ok" : "OVER");
        return fast && small;
    });
}
