// Cutting a large script against `wc -l` on the same file.
//
// Generates a script of many short statements, long lines and comment lines in a temporary
// file (100 MB unless a size in MB is given), reads it into memory once, and times CutScript
// over it and `wc -l` on the same file, each the best of a few runs. CutScript is timed on
// fresh memory (every page of the result used for the first time, as in the runner's one
// run) and on memory the allocator already holds (the cutting's own work). Goals: cutting
// at no less than a quarter of wc's throughput, and peak memory (ru_maxrss) at most three
// times the file's size. Exits 1 when a goal is missed.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updater/ScriptText.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One block of the script: a comment, short statements, a statement over several lines and
// one long line; about 4 KB, CR LF line ends as the scripts are written on Windows.
std::string Block(unsigned n)
{
    const std::string id = std::to_string(n);
    std::string block;
    block += "/* step " + id + ": customer tables and their log */\r\n";
    for (int i = 0; i < 32; ++i) {
        block += "INSERT INTO T_LOG (ID, TEXT) VALUES (" + id + std::to_string(i) + ", 'entry')\r\n";
        block += "//\r\n";
        if (i % 8 == 7) block += "/* ------------------------------------------------------ */\r\n";
    }
    block += "CREATE TABLE T_" + id + " (\r\n  ID INTEGER NOT NULL,\r\n  NAME VARCHAR(40))\r\n// end of CREATE\r\n";
    block += "\r\nDROP TABLE T_OLD_" + id + "\r\n//\r\n";
    block += "UPDATE T_CUSTOMER SET FLAG = 1 WHERE ID IN (";
    for (int i = 0; i < 300; ++i) block += std::to_string(100000 + i) + ", ";
    block += "0)\r\n//\r\n";
    return block;
}

std::uintmax_t Generate(const std::string& path, std::uintmax_t targetBytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    std::uintmax_t written = 0;
    for (unsigned n = 0; written < targetBytes; ++n) {
        const std::string block = Block(n);
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
            std::fclose(file);
            throw std::runtime_error("cannot write " + path);
        }
        written += block.size();
    }
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
    return written;
}

// The whole file in memory at once, as the script runner holds it (there as a view of the file).
std::unique_ptr<char[]> ReadAll(const std::string& path, std::size_t size)
{
    std::unique_ptr<char[]> bytes(new char[size]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.get() + done, size - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot read " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// Runs `wc -l path` without a shell; returns its count.
long long WcLines(const std::string& path)
{
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg0 = "wc", arg1 = "-l", arg2 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot run wc");
    }
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("wc failed");
    return std::atoll(answer.c_str());
}

long PeakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
}

struct Timing {
    double seconds = 1e30;
    std::size_t statements = 0;
};

// The best of a few runs of CutScript over the bytes in memory.
Timing TimeCutting(std::string_view bytes)
{
    Timing best;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const std::vector<std::string> result = updater::CutScript(bytes);
        const double seconds = Seconds(Clock::now() - start);
        best.seconds = std::min(best.seconds, seconds);
        best.statements = result.size();
    }
    return best;
}

int Run(std::uintmax_t targetBytes)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("cut_script_" + std::to_string(::getpid()) + ".sql")).string();
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};

    const std::uintmax_t size = Generate(path, targetBytes);
    const double megabytes = static_cast<double>(size) / 1e6;

    const auto readStart = Clock::now();
    const std::unique_ptr<char[]> bytes = ReadAll(path, static_cast<std::size_t>(size));
    const double readSeconds = Seconds(Clock::now() - readStart);
    const std::string_view script(bytes.get(), static_cast<std::size_t>(size));

    // Fresh memory: the allocator gives the freed result back to the system after each run,
    // so every run pays for mapping its pages, as the one run of the script runner does.
    const Timing fresh = TimeCutting(script);
    // Mapped memory: the allocator keeps what it had, which leaves the cutting's own work.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    (void)updater::CutScript(script);
    const Timing mapped = TimeCutting(script);

    double bestWc = 1e30;
    long long lines = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        lines = WcLines(path);
        bestWc = std::min(bestWc, Seconds(Clock::now() - start));
    }

    const double wcThroughput = megabytes / bestWc;
    const double freshRatio = megabytes / fresh.seconds / wcThroughput;
    const double mappedRatio = megabytes / mapped.seconds / wcThroughput;
    const double peak = static_cast<double>(PeakKilobytes()) * 1024.0;
    const double memoryFactor = peak / static_cast<double>(size);

    std::printf("script:              %.1f MB, %lld lines, %zu statements (read in %.1f ms)\n", megabytes, lines,
                mapped.statements, readSeconds * 1e3);
    std::printf("wc -l:               %6.1f ms = %5.0f MB/s\n", bestWc * 1e3, wcThroughput);
    std::printf("CutScript, fresh:    %6.1f ms = %5.0f MB/s, %.2f of wc (goal: at least 0.25)\n", fresh.seconds * 1e3,
                megabytes / fresh.seconds, freshRatio);
    std::printf("CutScript, mapped:   %6.1f ms = %5.0f MB/s, %.2f of wc (goal: at least 0.25)\n",
                mapped.seconds * 1e3, megabytes / mapped.seconds, mappedRatio);
    std::printf("peak memory:         %.1f MB = %.2f times the file (goal: at most 3)\n", peak / 1e6, memoryFactor);

    const bool met = freshRatio >= 0.25 && mappedRatio >= 0.25 && memoryFactor <= 3.0;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
    if (!(megabytes > 0)) {
        std::fprintf(stderr, "usage: %s [size in MB]\n", argv[0]);
        return 2;
    }
    try {
        return Run(static_cast<std::uintmax_t>(megabytes * 1e6));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cut_script: %s\n", e.what());
        return 2;
    }
}
