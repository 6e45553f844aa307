// Unpack throughput: every member of the archives given (or of the corpus's larger
// archives by default) is unpacked repeatedly through the LHAFile interface; the
// figures are output megabytes per second per archive. When Debian's lhasa is
// installed, the same archives are also extracted to stdout by it, and the ratio of
// the two times is printed (the peer's time includes its process start, so it is
// measured over many runs and its start-up cost on an empty archive is subtracted).
// Each figure is the best of several rounds, which keeps a busy machine's noise out of
// it. The peer does not decode -lh2- and -lh3-; archives holding those get no ratio.
//
//   unpack_bench [ARCHIVE...]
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

namespace {

const char* const kDefaultArchives[] = {
    "tests/corpus/lha_unix114i/lh6_long.lzh", "tests/corpus/lha213/lh5_long.lzh",
    "tests/corpus/lengths/lh1-1m.lzh",        "tests/corpus/lengths/lz5-1m.lzs",
    "tests/corpus/generated/lzs/long.lzs",    "tests/corpus/jlha-1/lh3_h1.lzh",
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

ComPtr<ILHAArchive> LoadArchive(const std::vector<uint8_t>& bytes) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input;
    MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(archive->LoadFromMemory(&input))) return nullptr;
    return archive;
}

// True when the peer can decode every member (it has no -lh2- or -lh3- decoder).
bool PeerDecodes(ILHAArchive* archive) {
    Variant count;
    archive->get_Count(&count);
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item, method;
        index.vt = VT_I4;
        index.lVal = i;
        archive->get_File(&index, &item);
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        file->get_PackMethod(&method);
        const std::u16string id(method.bstrVal, SysStringLen(method.bstrVal));
        if (id == u"-lh2-" || id == u"-lh3-") return false;
    }
    return true;
}

// Unpacks every member once; returns the bytes produced, or -1 on a failed unpack.
long long UnpackAll(ILHAArchive* archive) {
    Variant count;
    archive->get_Count(&count);
    long long produced = 0;
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item, content;
        index.vt = VT_I4;
        index.lVal = i;
        archive->get_File(&index, &item);
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        if (FAILED(file->Unpack(&content))) return -1;
        LONG upper = 0;
        SafeArrayGetUBound(content.parray, 1, &upper);
        produced += upper;
    }
    return produced;
}

double SecondsPerRun(const std::string& command, int runs) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        if (std::system(command.c_str()) != 0) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> archives(argv + 1, argv + argc);
    if (archives.empty()) archives.assign(std::begin(kDefaultArchives), std::end(kDefaultArchives));
    const bool havePeer = std::system("command -v lhasa >/dev/null 2>&1") == 0;
    const double peerStart = havePeer ? SecondsPerRun("lhasa l /dev/null >/dev/null 2>&1", 20) : 0;

    std::printf("%-44s %10s %10s %12s %12s %8s\n", "archive", "bytes", "runs", "corvane MB/s",
                "lhasa MB/s", "ratio");
    for (const std::string& path : archives) {
        const std::vector<uint8_t> bytes = ReadFile(path);
        ComPtr<ILHAArchive> archive = LoadArchive(bytes);
        if (!archive) {
            std::printf("%-44s cannot load\n", path.c_str());
            continue;
        }
        const long long perRun = UnpackAll(archive.Get());
        if (perRun < 0) {
            std::printf("%-44s unpack failed\n", path.c_str());
            continue;
        }
        constexpr int kRounds = 5;
        int runs = 0;
        double best = 0;  // fastest round, in output bytes per second
        for (int round = 0; round < kRounds; ++round) {
            int roundRuns = 0;
            const auto start = Clock::now();
            double elapsed = 0;
            do {
                UnpackAll(archive.Get());
                ++roundRuns;
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            } while (elapsed < 0.2);
            runs += roundRuns;
            const double rate = static_cast<double>(perRun) * roundRuns / elapsed;
            if (rate > best) best = rate;
        }
        const double ours = best / 1e6;

        double theirs = 0;
        if (havePeer && PeerDecodes(archive.Get())) {
            double fastest = 0;
            for (int round = 0; round < kRounds; ++round) {
                const double seconds =
                    SecondsPerRun("lhasa p '" + path + "' >/dev/null 2>&1", 4) - peerStart;
                if (seconds > 0 && (fastest == 0 || seconds < fastest)) fastest = seconds;
            }
            if (fastest > 0) theirs = static_cast<double>(perRun) / fastest / 1e6;
        }
        if (theirs > 0) {
            std::printf("%-44s %10lld %10d %12.1f %12.1f %8.2f\n", path.c_str(), perRun, runs, ours,
                        theirs, ours / theirs);
        } else {
            std::printf("%-44s %10lld %10d %12.1f %12s %8s\n", path.c_str(), perRun, runs, ours,
                        "-", "-");
        }
    }
    return 0;
}
