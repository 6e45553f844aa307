// corvane p as a whole process against the work it cannot avoid: the component's own
// load and unpack of the same archive, in process, plus the start of a run that unpacks
// nothing (corvane p of an archive holding one empty member). Beside them, bsdtar -xOf of
// the same archive, when installed. Every figure is the best and the median of several
// rounds, and the ratios are taken from the best (the figure least disturbed by a busy
// machine). Standard output of every process goes to /dev/null.
//
//   print_bench CORVANE ARCHIVE EMPTY_ARCHIVE [ROUNDS]
// bench/print_bench.sh makes the archives (a 16 MiB -lh5- member, with jlha) and runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/byte_array.h"
#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "platform/automation.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct Figure {
    double best;
    double median;
};

Figure Summarise(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2]};
}

// Seconds of one run of the command, its standard output and error sent to /dev/null;
// negative when it could not run or failed.
double TimeProcess(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool MeasureProcess(const std::vector<std::string>& command, int rounds, Figure& figure) {
    std::vector<double> seconds;
    for (int i = 0; i < rounds; ++i) {
        const double s = TimeProcess(command);
        if (s < 0) return false;
        seconds.push_back(s);
    }
    figure = Summarise(seconds);
    return true;
}

// One in-process load of the archive's bytes and unpack of every member; the number of
// bytes unpacked, or -1 on a failure.
int64_t LoadAndUnpack(const std::vector<uint8_t>& bytes) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input;
    MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!archive || FAILED(archive->LoadFromMemory(&input))) return -1;
    Variant count;
    archive->get_Count(&count);
    int64_t total = 0;
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item, content;
        index.vt = VT_I4;
        index.lVal = i;
        archive->get_File(&index, &item);
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        if (FAILED(file->Unpack(&content))) return -1;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(content.parray, 1, &lower);
        SafeArrayGetUBound(content.parray, 1, &upper);
        total += static_cast<int64_t>(upper) - lower + 1;
    }
    return total;
}

bool HaveCommand(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: print_bench CORVANE ARCHIVE EMPTY_ARCHIVE [ROUNDS]\n");
        return 2;
    }
    const std::string tool = argv[1], archive = argv[2], empty = argv[3];
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 15;

    std::ifstream in(archive, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<double> seconds;
    int64_t unpacked = 0;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        unpacked = LoadAndUnpack(bytes);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (unpacked < 0) {
            std::fprintf(stderr, "print_bench: %s does not load and unpack\n", archive.c_str());
            return 1;
        }
    }
    const Figure inProcess = Summarise(seconds);

    Figure start{}, print{}, bsdtar{};
    if (!MeasureProcess({tool, "p", empty}, rounds, start) ||
        !MeasureProcess({tool, "p", archive}, rounds, print)) {
        std::fprintf(stderr, "print_bench: %s p failed\n", tool.c_str());
        return 1;
    }
    const bool haveBsdtar =
        HaveCommand("bsdtar") && MeasureProcess({"bsdtar", "-xOf", archive}, rounds, bsdtar);

    const double mb = static_cast<double>(unpacked) / 1e6;
    std::printf("%s: %zu bytes packed, %.1f MB unpacked, %d rounds\n\n", archive.c_str(),
                bytes.size(), mb, rounds);
    std::printf("%-44s %9s %9s %9s\n", "", "best ms", "median ms", "MB/s");
    auto row = [mb](const char* what, const Figure& f) {
        std::printf("%-44s %9.1f %9.1f %9.1f\n", what, f.best * 1e3, f.median * 1e3, mb / f.best);
    };
    row("in-process load + unpack", inProcess);
    std::printf("%-44s %9.1f %9.1f\n", "start of an empty run (corvane p EMPTY)", start.best * 1e3,
                start.median * 1e3);
    const Figure floor{inProcess.best + start.best, inProcess.median + start.median};
    row("  sum: what corvane p cannot avoid", floor);
    row("corvane p ARCHIVE >/dev/null", print);
    if (haveBsdtar) row("bsdtar -xOf ARCHIVE >/dev/null", bsdtar);
    std::printf("\ncorvane p / (in-process + empty start): %.2fx (target at most 1.10x)\n",
                print.best / floor.best);
    if (haveBsdtar)
        std::printf("corvane p / bsdtar -xOf:                %.2fx (target at most 0.40x)\n",
                    print.best / bsdtar.best);
    else
        std::printf("bsdtar is not installed: no ratio to it\n");
    return 0;
}
