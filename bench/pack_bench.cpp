// Pack throughput and packed size. The inputs are made at run time: 16 MiB of text (the
// system's C headers, concatenated in path order) and a program (the cmake executable,
// 9 MB). Each is packed through LHAArchive.Pack in process (best of five rounds, input
// MB/s), and, when Debian's jlha is installed, by `jlha co5` as a whole process on the
// same file; the packed sizes and the ratio of the times are printed side by side.
// With the corvane tool built beside this benchmark, `corvane c` of the same file is
// timed against `jlha co5` too (both whole processes, best of five). Then 1 to 8 threads
// pack 4 MiB of the text each at once, and one Pack of 64 MiB shows its peak memory.
//
// LHa for UNIX 1.14i is not packaged here. Measured once on inputs like these, it wrote
// 0.46% less than jlha for the text and 0.25% less for the program; the LHa column is
// jlha's size scaled by those figures, an estimate to compare the encoder's size with.
//
//   pack_bench [FILE...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "automation/byte_array.h"
#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "platform/automation.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr size_t kTextBytes = 16u << 20;
// LHa for UNIX's size over jlha's in that measurement: 3,222,472 / 3,237,431 (text) and
// 3,971,514 / 3,981,331 (program).
constexpr double kLhaOverJlhaText = 3222472.0 / 3237431.0;
constexpr double kLhaOverJlhaProgram = 3971514.0 / 3981331.0;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> HeaderText() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/include", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && it->path().extension() == ".h") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<uint8_t> text;
    for (const std::string& path : paths) {
        const std::vector<uint8_t> bytes = ReadFile(path);
        text.insert(text.end(), bytes.begin(), bytes.end());
        if (text.size() >= kTextBytes) break;
    }
    if (text.size() > kTextBytes) text.resize(kTextBytes);
    return text;
}

// Packs bytes into a new archive; returns the packed size, or -1.
long long PackOnce(const std::vector<uint8_t>& bytes) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant name, input, entry;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"input");
    MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(archive->Pack(&name, &input, &entry))) return -1;
    ComPtr<ILHAFile> file;
    entry.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    Variant size;
    file->get_PackedSize(&size);
    return size.lVal;
}

// Packed size of the only member of an archive file, or -1.
long long MemberPackedSize(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input, index, item, size;
    MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(archive->LoadFromMemory(&input))) return -1;
    index.vt = VT_I4;
    index.lVal = 1;
    if (FAILED(archive->get_File(&index, &item))) return -1;
    ComPtr<ILHAFile> file;
    item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    file->get_PackedSize(&size);
    return size.lVal;
}

// Fastest of five runs of a shell command, in seconds; -1 if it fails.
double BestSeconds(const std::string& command) {
    double best = -1;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (best < 0 || seconds < best) best = seconds;
    }
    return best;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak memory of one Pack of a 64 MiB input, in a child process of its own so that the
// peak is this Pack's: the growth of the peak resident size over what the input (its
// vector and the byte array handed to Pack) already takes.
void PrintPackMemory(const std::vector<uint8_t>& text) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    std::vector<uint8_t> input;
    while (input.size() < (64u << 20)) input.insert(input.end(), text.begin(), text.end());
    input.resize(64u << 20);
    for (size_t i = 0; i < input.size(); i += 4096) input[i] = static_cast<uint8_t>(i >> 12);
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant name, bytes, entry;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"input");
    MakeByteArray(&bytes, input.data(), static_cast<uint32_t>(input.size()));
    const long before = PeakKilobytes();
    archive->Pack(&name, &bytes, &entry);
    const long after = PeakKilobytes();
    ComPtr<ILHAFile> file;
    entry.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    Variant packed;
    file->get_PackedSize(&packed);
    std::printf(
        "memory: Pack of %zu bytes (packed to %ld) raised the peak resident size by %.1f MB "
        "(input and its byte array: %.1f MB before)\n",
        input.size(), static_cast<long>(packed.lVal), static_cast<double>(after - before) / 1024.0,
        static_cast<double>(before) / 1024.0);
    std::fflush(stdout);
    _exit(0);
}

// N threads each packing the same input at once: the aggregate input MB/s (each thread
// works on its own encoder records).
void PrintPackThreads(const std::vector<uint8_t>& input) {
    std::printf("threads: each packs %zu bytes at once\n", input.size());
    for (const int n : {1, 2, 4, 8}) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t) threads.emplace_back([&input] { PackOnce(input); });
        for (std::thread& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("  %d thread%s %8.1f MB/s\n", n, n == 1 ? " " : "s",
                    static_cast<double>(input.size()) * n / seconds / 1e6);
    }
}

struct Input {
    std::string label;
    std::vector<uint8_t> bytes;
    double lhaOverJlha;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) inputs.push_back({argv[i], ReadFile(argv[i]), 0});
    } else {
        inputs.push_back({"text (C headers)", HeaderText(), kLhaOverJlhaText});
        const std::string program = fs::exists("/usr/bin/cmake") ? "/usr/bin/cmake" : argv[0];
        inputs.push_back({"program (" + program + ")", ReadFile(program), kLhaOverJlhaProgram});
    }
    const bool haveJlha = std::system("command -v jlha >/dev/null 2>&1") == 0;
    const fs::path tool = fs::absolute(fs::path(argv[0])).parent_path() / "corvane";
    const bool haveTool = fs::exists(tool);
    const fs::path scratch = fs::temp_directory_path() / ("pack_bench." + std::to_string(getpid()));
    fs::create_directories(scratch);

    for (const Input& input : inputs) {
        const double megabytes = static_cast<double>(input.bytes.size()) / 1e6;
        std::printf("%s: %zu bytes\n", input.label.c_str(), input.bytes.size());

        double best = 0;
        long long packed = 0;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            packed = PackOnce(input.bytes);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (best == 0 || seconds < best) best = seconds;
        }
        std::printf("  Pack in process      %8.3f s %8.1f MB/s  packed %10lld (%.2f%%)\n", best,
                    megabytes / best, packed,
                    100.0 * static_cast<double>(packed) / static_cast<double>(input.bytes.size()));
        if (!haveJlha) {
            std::printf("  jlha not installed: no comparison\n");
            continue;
        }

        const std::string file = (scratch / "input.bin").string();
        WriteFile(file, input.bytes);
        const std::string jlhaArchive = (scratch / "jlha.lzh").string();
        const double jlha =
            BestSeconds("cd '" + scratch.string() +
                        "' && rm -f jlha.lzh && jlha co5q jlha.lzh input.bin >/dev/null 2>&1");
        const long long jlhaPacked = MemberPackedSize(jlhaArchive);
        std::printf("  jlha co5 (process)   %8.3f s %8.1f MB/s  packed %10lld\n", jlha,
                    megabytes / jlha, jlhaPacked);
        std::printf("  size vs jlha %+.3f%%",
                    100.0 * (static_cast<double>(packed) / static_cast<double>(jlhaPacked) - 1));
        if (input.lhaOverJlha > 0) {
            const double lha = static_cast<double>(jlhaPacked) * input.lhaOverJlha;
            std::printf(", vs LHa 1.14i (estimated %.0f) %+.3f%%", lha,
                        100.0 * (static_cast<double>(packed) / lha - 1));
        }
        std::printf("; Pack in process is %.2fx jlha's speed\n", jlha / best);

        if (haveTool) {
            const double ours =
                BestSeconds("cd '" + scratch.string() + "' && rm -f ours.lzh && '" + tool.string() +
                            "' c ours.lzh input.bin >/dev/null 2>&1");
            std::printf("  corvane c (process)  %8.3f s %8.1f MB/s  %.2fx jlha co5\n", ours,
                        megabytes / ours, jlha / ours);
        }
    }
    fs::remove_all(scratch);
    if (argc == 1) {
        PrintPackThreads(
            std::vector<uint8_t>(inputs[0].bytes.begin(), inputs[0].bytes.begin() + (4u << 20)));
        PrintPackMemory(inputs[0].bytes);
    }
    return 0;
}
