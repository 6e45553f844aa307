// Pack sizes and speeds. The inputs are made at run time: 16 MiB of text (the system's C
// headers, concatenated in path order) and a program (the cmake executable, 9 MB).
//   - every method at a range of levels through the engine's EncodeMember (levels 0-6 on
//     one thread, best of three; the near-optimal levels 7-9 once, on every processor),
//     each unpacked again and compared;
//   - Debian's jlha -o5/-o6/-o7 on the same file, as whole processes (best of three);
//   - LHa for UNIX's figures, which is not packaged here: its -lh5- has exactly the size
//     of our level 0 (the same parse), and its -o6/-o7 are scaled from that by the ratios
//     LHa showed on inputs of this kind (text 12.9% / 17.4% smaller, programs 4.7% /
//     7.0%); the targets are printed against them;
//   - `corvane c` of the same file as a whole process, best of five, beside the tool named
//     by CORVANE_BEFORE_TOOL (an older build) when set.
// Then one 200 MiB file packed on 1, 2, 4 and 8 threads, the 8-thread archive extracted by
// every peer at hand and compared; N threads packing 4 MiB each at once; the peak memory
// of one Pack of 64 MiB.
//
//   pack_bench [FILE...]      pack_bench --large (the 200 MiB file alone)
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
#include "codec/encode/match_finder.h"
#include "codec/encode/pack_level.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/engine_context.h"
#include "format/memory_file.h"
#include "format/parallel_pack.h"
#include "format/working_storage.h"
#include "platform/automation.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr size_t kTextBytes = 16u << 20;
// LHa for UNIX's -o6 and -o7 sizes over its -o5 size on inputs of this kind.
constexpr double kLhaO6Text = 1 - 0.129, kLhaO7Text = 1 - 0.174;
constexpr double kLhaO6Program = 1 - 0.047, kLhaO7Program = 1 - 0.070;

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

// Fastest of `rounds` runs of a shell command, in seconds; -1 if it fails.
double BestSeconds(const std::string& command, int rounds = 5) {
    double best = -1;
    for (int round = 0; round < rounds; ++round) {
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
    const uint32_t threads = PieceThreads(0, static_cast<uint32_t>(input.size() / kPieceBytes));
    std::printf(
        "memory: Pack of %zu bytes (packed to %ld) on %u threads raised the peak resident size by "
        "%.1f MB (input and its byte array: %.1f MB before); a worker holds %.2f MB of window, "
        "text and tables (%.2f MB more at levels 7-9) and at most two pieces' output\n",
        input.size(), static_cast<long>(packed.lVal), threads,
        static_cast<double>(after - before) / 1024.0, static_cast<double>(before) / 1024.0,
        static_cast<double>(kHashHeadsBytes + kChainLinksBytes + kChainOverflowBytes +
                            kTextBufferBytes + sizeof(LHAEncoder)) /
            1e6,
        static_cast<double>(kParseScratchBytes) / 1e6);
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
    double lhaO6, lhaO7;  // LHa's -o6/-o7 over -o5, 0 when unknown
};

const char* IdOf(int32_t method) {
    return method == kMethodLh5 ? "-lh5-" : method == kMethodLh6 ? "-lh6-" : "-lh7-";
}

struct EngineRun {
    uint32_t packed = 0;
    double seconds = 0;     // wall clock, the best round
    double cpuSeconds = 0;  // user and system time of the process in that round
    bool exact = false;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Packs through the engine on this thread's context (best of `rounds`) and unpacks once.
EngineRun EnginePack(const std::vector<uint8_t>& input, int32_t method, int32_t level,
                     uint32_t threads, int rounds) {
    PrepareCrc16Table();
    LHAEngineContext& e = ThreadEngineContext();
    LHAPackRequest request;
    request.method = method;
    request.level = level;
    request.threads = threads;
    EngineRun run;
    std::vector<uint8_t> packed;
    uint16_t crc = 0;
    for (int round = 0; round < rounds; ++round) {
        MemoryFile sink;
        uint32_t original = 0, size = 0;
        char id[6] = {};
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        crc = EncodeMember(e, input.data(), static_cast<uint32_t>(input.size()), sink, request,
                           original, size, id);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (round == 0 || seconds < run.seconds) {
            run.seconds = seconds;
            run.cpuSeconds = CpuSeconds() - cpu;
        }
        run.packed = size;
        if (round == 0) {
            packed.resize(size);
            sink.SeekToStart();
            sink.Read(packed.data(), size);
        }
    }
    std::vector<uint8_t> back(input.size() + 16);
    uint16_t backCrc = 0;
    DecodeMember(e, {packed.data(), run.packed, run.packed}, back.data(),
                 static_cast<uint32_t>(input.size()), method, backCrc);
    run.exact = backCrc == crc && std::equal(input.begin(), input.end(), back.begin());
    return run;
}

// The packed size of the one member of a jlha archive made with `option` (o5, o6, o7) and
// the time of the whole process; -1 where jlha failed.
std::pair<long long, double> JlhaPack(const fs::path& scratch, const std::string& option) {
    const double seconds =
        BestSeconds("cd '" + scratch.string() + "' && rm -f jlha.lzh && jlha c" + option +
                        "q jlha.lzh input.bin >/dev/null 2>&1",
                    3);
    return {MemberPackedSize((scratch / "jlha.lzh").string()), seconds};
}

// Whether every peer at hand extracts the archive's member `name` to `content`.
void PeersReadBack(const fs::path& scratch, const std::string& archive, const std::string& name,
                   const std::vector<uint8_t>& content) {
    const struct {
        const char* command;
        const char* extract;
    } peers[] = {{"lhasa", "lhasa xq"},
                 {"bsdtar", "bsdtar -xf"},
                 {"7zz", "7zz x -y -bso0 -bsp0"},
                 {"unar", "unar -q -D -f -o ."},
                 {"jlha", "jlha xq"}};
    for (const auto& peer : peers) {
        if (std::system(("command -v " + std::string(peer.command) + " >/dev/null 2>&1").c_str()) != 0) {
            std::printf("  %-7s not installed\n", peer.command);
            continue;
        }
        const fs::path out = scratch / (std::string("out-") + peer.command);
        fs::create_directories(out);
        const auto start = Clock::now();
        const int status = std::system(("cd '" + out.string() + "' && " + peer.extract + " '" +
                                        archive + "' >/dev/null 2>&1")
                                           .c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool same = status == 0 && ReadFile((out / name).string()) == content;
        std::printf("  %-7s %s (%.1f s)\n", peer.command, same ? "reads it back exactly" : "DIFFERS",
                    seconds);
        fs::remove_all(out);
    }
}

// One large file packed on 1 to 8 threads at the default level; the 8-thread archive
// goes to every peer.
void PrintOneLargeMember(const std::vector<uint8_t>& text, const std::vector<uint8_t>& program,
                         const fs::path& scratch) {
    std::vector<uint8_t> big;
    for (uint32_t copy = 0; big.size() < (200u << 20); ++copy) {
        const std::vector<uint8_t>& part = copy % 3 == 2 ? program : text;
        const size_t at = big.size();
        big.insert(big.end(), part.begin(), part.end());
        // Each copy differs a little, so that no copy is a repeat of one before.
        for (size_t i = at; i < big.size(); i += 997) big[i] = static_cast<uint8_t>(big[i] + copy);
    }
    big.resize(200u << 20);
    std::printf("one member of %zu bytes, -lh5- at the default level, in pieces of %u bytes:\n",
                big.size(), kPieceBytes);
    double one = 0;
    for (const uint32_t threads : {1u, 2u, 4u, 8u}) {
        const EngineRun run = EnginePack(big, kMethodLh5, -1, threads, threads == 1 ? 1 : 2);
        if (threads == 1) one = run.seconds;
        std::printf("  %u thread%s %7.3f s %7.1f MB/s  packed %10u  %.2fx one thread  "
                    "(cpu %.2f s: %.2f processors busy)%s\n",
                    threads, threads == 1 ? " " : "s", run.seconds,
                    static_cast<double>(big.size()) / run.seconds / 1e6, run.packed,
                    one / run.seconds, run.cpuSeconds, run.cpuSeconds / run.seconds,
                    run.exact ? "" : "  UNPACKS WRONG");
    }
    // The archive, written through the objects on 8 threads, then read by the peers.
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant name, input, entry, saved;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"big.bin");
    MakeByteArray(&input, big.data(), static_cast<uint32_t>(big.size()));
    archive->Pack(&name, &input, &entry);
    archive->SaveToMemory(&saved);
    {
        SafeArrayData data(saved.parray);
        const int64_t count = ByteArrayCount(saved.parray);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data.Get()),
                                   static_cast<const uint8_t*>(data.Get()) + count);
        WriteFile((scratch / "big.lzh").string(), bytes);
    }
    VariantClear(&saved);
    PeersReadBack(scratch, (scratch / "big.lzh").string(), "big.bin", big);
    fs::remove(scratch / "big.lzh");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    const bool largeOnly = argc == 2 && std::string(argv[1]) == "--large";
    if (largeOnly) {
        const fs::path scratch = fs::temp_directory_path() / ("pack_bench." + std::to_string(getpid()));
        fs::create_directories(scratch);
        PrintOneLargeMember(HeaderText(), ReadFile("/usr/bin/cmake"), scratch);
        fs::remove_all(scratch);
        return 0;
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) inputs.push_back({argv[i], ReadFile(argv[i]), 0, 0});
    } else {
        inputs.push_back({"text (C headers)", HeaderText(), kLhaO6Text, kLhaO7Text});
        const std::string program = fs::exists("/usr/bin/cmake") ? "/usr/bin/cmake" : argv[0];
        inputs.push_back({"program (" + program + ")", ReadFile(program), kLhaO6Program,
                          kLhaO7Program});
    }
    const bool haveJlha = std::system("command -v jlha >/dev/null 2>&1") == 0;
    const fs::path tool = fs::absolute(fs::path(argv[0])).parent_path() / "corvane";
    const bool haveTool = fs::exists(tool);
    const char* before = std::getenv("CORVANE_BEFORE_TOOL");
    const fs::path scratch = fs::temp_directory_path() / ("pack_bench." + std::to_string(getpid()));
    fs::create_directories(scratch);
    std::printf("times are best-of-N wall clock on a machine that may be shared; %u processors\n",
                std::thread::hardware_concurrency());

    for (const Input& input : inputs) {
        const double megabytes = static_cast<double>(input.bytes.size()) / 1e6;
        std::printf("%s: %zu bytes\n", input.label.c_str(), input.bytes.size());
        uint32_t classic5 = 0, default5 = 0, default7 = 0, best7 = 0;
        double classic5Time = 0, default5Time = 0;
        for (const int32_t method : {kMethodLh5, kMethodLh6, kMethodLh7}) {
            for (const int32_t level : {0, 1, 3, 5, 6, 7, 8, 9}) {
                const bool optimal = kLevelParams[level].parser == LHAParser::kOptimal;
                const EngineRun run =
                    EnginePack(input.bytes, method, level, optimal ? 0 : 1, optimal ? 1 : 3);
                std::printf("  %s level %d%s %8.3f s %8.1f MB/s  packed %10u (%.2f%%)%s%s\n",
                            IdOf(method), level, level == DefaultLevel(method) ? "*" : " ",
                            run.seconds, megabytes / run.seconds, run.packed,
                            100.0 * run.packed / static_cast<double>(input.bytes.size()),
                            optimal ? "  all threads" : "  one thread",
                            run.exact ? "" : "  UNPACKS WRONG");
                if (method == kMethodLh5 && level == 0) classic5 = run.packed, classic5Time = run.seconds;
                if (method == kMethodLh5 && level == DefaultLevel(method))
                    default5 = run.packed, default5Time = run.seconds;
                if (method == kMethodLh7 && level == DefaultLevel(method)) default7 = run.packed;
                if (method == kMethodLh7 && level == kLevelBest) best7 = run.packed;
            }
        }
        std::printf("  (* the method's default level)\n");
        std::printf("  default -lh5-: %+.3f%% size, %.2fx the speed of level 0 (one thread)\n",
                    100.0 * (static_cast<double>(default5) / classic5 - 1), classic5Time / default5Time);
        std::printf("  default -lh7-: %.2f%% smaller than level-0 -lh5-\n",
                    100.0 * (1 - static_cast<double>(default7) / classic5));
        if (input.lhaO7 > 0) {
            const double o6 = classic5 * input.lhaO6, o7 = classic5 * input.lhaO7;
            std::printf("  LHa 1.14i (its -lh5- is our level 0's size; -o6/-o7 scaled): -o5 %u, "
                        "-o6 %.0f, -o7 %.0f\n",
                        classic5, o6, o7);
            std::printf("  target: default -lh7- <= LHa -o7: %.0f vs %u (%s)\n", o7, default7,
                        default7 <= o7 ? "met" : "missed");
            std::printf("  target: best -lh7- >= 3%% under LHa -o7 (<= %.0f): %u, %.2f%% under (%s)\n",
                        o7 * 0.97, best7, 100.0 * (1 - best7 / o7), best7 <= o7 * 0.97 ? "met" : "missed");
        }

        const std::string file = (scratch / "input.bin").string();
        WriteFile(file, input.bytes);
        double jlha5 = 0;
        if (haveJlha) {
            for (const char* option : {"o5", "o6", "o7"}) {
                const auto [size, seconds] = JlhaPack(scratch, option);
                if (std::string(option) == "o5") jlha5 = seconds;
                std::printf("  jlha %s (process)   %8.3f s %8.1f MB/s  packed %10lld\n", option,
                            seconds, megabytes / seconds, size);
            }
        } else {
            std::printf("  jlha not installed: no comparison\n");
        }
        if (haveTool) {
            const auto timeTool = [&](const std::string& path) {
                return BestSeconds("cd '" + scratch.string() + "' && rm -f ours.lzh && '" + path +
                                   "' c ours.lzh input.bin >/dev/null 2>&1");
            };
            const double ours = timeTool(tool.string());
            std::printf("  corvane c (process)  %8.3f s %8.1f MB/s", ours, megabytes / ours);
            if (jlha5 > 0) std::printf("  %.2fx jlha o5", jlha5 / ours);
            if (before != nullptr) {
                const double old = timeTool(before);
                std::printf("; before: %.3f s, now %.2fx as fast", old, old / ours);
            }
            std::printf("\n");
        }
    }
    if (argc == 1) {
        PrintPackMemory(inputs[0].bytes);
        PrintPackThreads(
            std::vector<uint8_t>(inputs[0].bytes.begin(), inputs[0].bytes.begin() + (4u << 20)));
        PrintOneLargeMember(inputs[0].bytes, inputs[1].bytes, scratch);
    }
    fs::remove_all(scratch);
    return 0;
}
