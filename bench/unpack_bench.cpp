// Unpack throughput against Debian's libarchive and liblhasa, all three in this process
// and from memory: every member of each archive is decoded whole, and each figure is the
// best of five rounds, in output megabytes per second. Ratios are this component's rate
// over each peer's; a peer that cannot decode an archive's methods gets "-".
//
// The inputs are made at run time: 16 MB of the system's C headers (text) and about
// 9 MB of program bytes (bin), each packed by Debian's jlha at -lh5- and -lh6-, then
// the corpus's larger members (-lh1-, -lh3-, -lzs-, -lz5- among them). The methods of
// other tools come from the corpus: PMarc's -pm1- (the generated members, and PMarc's
// own repeated to 4 MB) and -pm2-, UNLHA32's -lhx- and LHARK's -lh7- (each member
// repeated to 4 MB), and the text packed by jlha at -lh7- relabelled -lhx- (an -lh7-
// stream is an -lhx- stream whose positions stay below 64 KiB). liblhasa 0.3.1 reads
// LHARK's members as the standard -lh7-: its figure there is for bytes that fail their
// CRC. Then:
//   threads  N threads each unpacking its own copy of the text -lh5- archive, the
//            aggregate rate for N = 1, 2, 4, 8;
//   memory   the peak resident growth of one Unpack of a 64 MB member, and of loading a
//            200 MB archive (several hundred copies of the text -lh5- member).
//
//   unpack_bench [ARCHIVE...]    (run from the source tree; inputs kept in bench-inputs/)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "automation/byte_array.h"
#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "format/header_reader.h"
#include "format/memory_file.h"
#include "platform/automation.h"

#if CORVANE_BENCH_PEERS
#include <archive.h>
#include <archive_entry.h>
#include <lhasa.h>
#endif

using namespace corvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kCorpusArchives[] = {
    "tests/corpus/lha_unix114i/lh6_long.lzh", "tests/corpus/lha213/lh5_long.lzh",
    "tests/corpus/lengths/lh1-1m.lzh",        "tests/corpus/lengths/lz5-1m.lzs",
    "tests/corpus/generated/lzs/long.lzs",    "tests/corpus/jlha-1/lh3_h1.lzh",
    "tests/corpus/generated/pm1/pm1.pma",
};

// Small corpus archives of other tools' methods, their members repeated to 4 MB.
const char* const kRepeatedArchives[] = {
    "tests/corpus/pmarc124/pm1.pma",   "tests/corpus/pmarc2/pm2.pma",
    "tests/corpus/unlha32/h2_lhx.lzh", "tests/corpus/lhark04d/lh7.lzh",
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The first `size` bytes of the regular files below `root`, in name order.
Bytes Gather(const fs::path& root, const std::function<bool(const fs::path&)>& wanted,
             size_t size) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) && wanted(it->path()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& file : files) {
        if (out.size() >= size) break;
        const Bytes bytes = ReadFile(file.string());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (out.size() > size) out.resize(size);
    return out;
}

// Packs `content` as member `name` with jlha at method 5, 6 or 7; the archive's path, or ""
// when jlha is missing or failed. Kept in `dir` so later runs reuse it.
std::string JlhaArchive(const fs::path& dir, const std::string& name, const Bytes& content,
                        int method) {
    const fs::path archive = dir / (name + "-lh" + std::to_string(method) + ".lzh");
    if (fs::exists(archive)) return archive.string();
    if (!fs::exists(dir / name)) WriteFile(dir / name, content);
    const std::string command = "cd '" + dir.string() + "' && jlha co" + std::to_string(method) +
                                " '" + archive.filename().string() + "' '" + name +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(archive)) return "";
    return archive.string();
}

ComPtr<ILHAArchive> LoadArchive(const Bytes& bytes) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input;
    MakeByteArray(&input, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(archive->LoadFromMemory(&input))) return nullptr;
    return archive;
}

ComPtr<ILHAFile> EntryAt(ILHAArchive* archive, LONG i) {
    Variant index, item;
    index.vt = VT_I4;
    index.lVal = i;
    archive->get_File(&index, &item);
    ComPtr<ILHAFile> file;
    item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

LONG CountOf(ILHAArchive* archive) {
    Variant count;
    archive->get_Count(&count);
    return count.lVal;
}

// Unpacks every member once; the bytes produced, or -1 on a failed unpack.
long long UnpackAll(ILHAArchive* archive) {
    long long produced = 0;
    for (LONG i = 1; i <= CountOf(archive); ++i) {
        ComPtr<ILHAFile> file = EntryAt(archive, i);
        Variant content;
        if (FAILED(file->Unpack(&content))) return -1;
        LONG upper = 0;
        SafeArrayGetUBound(content.parray, 1, &upper);
        produced += upper;
    }
    return produced;
}

// Bytes one decode of the whole archive produces, or -1 when the decoder cannot.
using Decoder = std::function<long long(const Bytes&)>;

long long Corvane(const Bytes& bytes) {
    ComPtr<ILHAArchive> archive = LoadArchive(bytes);
    return archive ? UnpackAll(archive.Get()) : -1;
}

#if CORVANE_BENCH_PEERS
long long Libarchive(const Bytes& bytes) {
    archive* a = archive_read_new();
    archive_read_support_format_lha(a);
    long long produced = 0;
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) produced = -1;
    archive_entry* entry = nullptr;
    while (produced >= 0 && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r;
        while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK)
            produced += static_cast<long long>(size);
        if (r != ARCHIVE_EOF) produced = -1;
    }
    archive_read_free(a);
    return produced;
}

struct MemoryStream {
    const Bytes* bytes;
    size_t at;
};

int ReadMemory(void* handle, void* buffer, size_t length) {
    auto* s = static_cast<MemoryStream*>(handle);
    const size_t n = std::min(length, s->bytes->size() - s->at);
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

long long Liblhasa(const Bytes& bytes) {
    static const LHAInputStreamType type = {ReadMemory, nullptr, nullptr};
    MemoryStream memory{&bytes, 0};
    LHAInputStream* stream = lha_input_stream_new(&type, &memory);
    LHAReader* reader = lha_reader_new(stream);
    long long produced = 0;
    static thread_local std::vector<uint8_t> buffer(1 << 16);
    while (LHAFileHeader* header = lha_reader_next_file(reader)) {
        long long member = 0;
        while (size_t n = lha_reader_read(reader, buffer.data(), buffer.size())) member += n;
        if (member != static_cast<long long>(header->length)) {
            produced = -1;
            break;
        }
        produced += member;
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    return produced;
}
#endif

// Best of five rounds of at least 0.2 s each, in output MB/s; 0 when the decoder fails or
// produces a different number of bytes than `expected`.
double BestRate(const Decoder& decode, const Bytes& bytes, long long expected) {
    if (decode(bytes) != expected) return 0;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        int runs = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            decode(bytes);
            ++runs;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.2);
        best = std::max(best, static_cast<double>(expected) * runs / elapsed / 1e6);
    }
    return best;
}

void PrintRate(double rate) {
    if (rate > 0) {
        std::printf(" %10.1f", rate);
    } else {
        std::printf(" %10s", "-");
    }
}

void PrintRatio(double ours, double theirs) {
    if (ours > 0 && theirs > 0) {
        std::printf(" %8.2f", ours / theirs);
    } else {
        std::printf(" %8s", "-");
    }
}

// N threads, each unpacking its own copy of the archive for about a second: the aggregate
// output rate, or 0 if any unpack failed.
double ThreadsRate(const Bytes& bytes, int threads) {
    std::vector<ComPtr<ILHAArchive>> archives;
    for (int t = 0; t < threads; ++t) archives.push_back(LoadArchive(bytes));
    std::atomic<long long> total{0};
    std::atomic<bool> failed{false};
    std::atomic<int> ready{0};
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        total = 0;
        ready = 0;
        std::vector<std::thread> workers;
        Clock::time_point start;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < threads) std::this_thread::yield();
                const auto began = Clock::now();
                do {
                    const long long n = UnpackAll(archives[t].Get());
                    if (n < 0) failed = true;
                    total += n;
                } while (std::chrono::duration<double>(Clock::now() - began).count() < 0.7);
            });
        }
        start = Clock::now();
        for (std::thread& worker : workers) worker.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(total.load()) / elapsed / 1e6);
    }
    return failed ? 0 : best;
}

// Resident set size and its peak, in bytes, from /proc/self/status; the peak is reset by
// ResetPeak so that each figure covers one operation only.
long long StatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field)) * 1024;
    }
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak growth of resident memory while `operation` runs, in MB.
double PeakGrowth(const std::function<void()>& operation) {
    ResetPeak();
    const long long before = StatusField("VmRSS:");
    operation();
    const long long peak = StatusField("VmHWM:");
    return static_cast<double>(peak - before) / 1e6;
}

// The bytes of the archive's members, headers and packed data, without what follows
// the last one (the end byte, PMarc's 0x1A padding); each member's header with its
// level-2 total length and its header CRC, or its level-0/1 checksum, at `at`.
struct MemberSpan {
    size_t at;
    size_t headerBytes;
    uint8_t level;
};

std::vector<MemberSpan> MemberSpans(const Bytes& archive, size_t& end) {
    MemoryFile file;
    file.Write(archive.data(), static_cast<uint32_t>(archive.size()));
    file.SeekToStart();
    std::vector<MemberSpan> spans;
    LHAHeader header;
    end = 0;
    for (;;) {
        const size_t at = static_cast<size_t>(file.GetPosition());
        if (!ReadHeader(file, header)) break;
        const size_t data = static_cast<size_t>(file.GetPosition());
        spans.push_back({at, data - at, archive[at + 20]});
        end = data + header.packedSize;
        file.SetPosition(end);
    }
    return spans;
}

// CRC-16/ARC, bit by bit.
uint16_t Crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The archive with every member's method identifier replaced, and the header checks
// other readers make (the level-0/1 checksum, the level-2 header CRC) made to hold again.
Bytes Relabelled(Bytes archive, const char* method) {
    size_t end = 0;
    for (const MemberSpan& m : MemberSpans(archive, end)) {
        uint8_t* h = archive.data() + m.at;
        std::memcpy(h + 2, method, 5);
        if (m.level < 2) {
            uint8_t sum = 0;
            for (size_t i = 2; i < size_t{h[0]} + 2; ++i) sum = static_cast<uint8_t>(sum + h[i]);
            h[1] = sum;
            continue;
        }
        // Level 2: extended headers from offset 24, each announced by its 16-bit size.
        for (size_t field = 24; field + 4 < m.headerBytes;) {
            const size_t size = static_cast<size_t>(h[field] | h[field + 1] << 8);
            if (size < 3) break;
            if (h[field + 2] == 0x00 && size >= 5) {
                h[field + 3] = 0;
                h[field + 4] = 0;
                const uint16_t crc = Crc16(h, m.headerBytes);
                h[field + 3] = static_cast<uint8_t>(crc);
                h[field + 4] = static_cast<uint8_t>(crc >> 8);
            }
            field += size;
        }
    }
    return archive;
}

// The archive's members repeated until the archive holds at least `size` bytes. The
// input ends in the end-of-archive byte 0, written once at the end.
Bytes RepeatMembers(const Bytes& archive, size_t size) {
    size_t end = 0;
    MemberSpans(archive, end);
    Bytes members(archive.begin(), archive.begin() + static_cast<long>(end));
    Bytes out;
    while (out.size() < size) out.insert(out.end(), members.begin(), members.end());
    out.push_back(0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path inputs = "bench-inputs";
    fs::create_directories(inputs);
    const bool haveJlha = std::system("command -v jlha >/dev/null 2>&1") == 0;

    std::vector<std::string> archives(argv + 1, argv + argc);
    std::string textLh5;
    Bytes text;
    if (archives.empty()) {
        if (!haveJlha) std::printf("jlha is not installed: no generated inputs\n");
        text = Gather(
            "/usr/include", [](const fs::path& p) { return p.extension() == ".h"; }, 16u << 20);
        const Bytes bin = Gather(
            "/usr/bin",
            [](const fs::path& p) {
                return fs::file_size(p) > 100000 && fs::file_size(p) < 4000000;
            },
            9u << 20);
        for (int method : {5, 6}) {
            if (!haveJlha) break;
            const std::string t = JlhaArchive(inputs, "text", text, method);
            const std::string b = JlhaArchive(inputs, "bin", bin, method);
            if (method == 5) textLh5 = t;
            for (const std::string& path : {t, b}) {
                if (!path.empty()) archives.push_back(path);
            }
        }
        archives.insert(archives.end(), std::begin(kCorpusArchives), std::end(kCorpusArchives));
        for (const char* archive : kRepeatedArchives) {
            const fs::path repeated =
                inputs / ("x-" + fs::path(archive).parent_path().filename().string() + "-" +
                          fs::path(archive).filename().string());
            WriteFile(repeated, RepeatMembers(ReadFile(archive), 4u << 20));
            archives.push_back(repeated.string());
        }
        const std::string textLh7 = haveJlha ? JlhaArchive(inputs, "text", text, 7) : "";
        if (!textLh7.empty()) {
            const fs::path lhx = inputs / "text-lhx.lzh";
            WriteFile(lhx, Relabelled(ReadFile(textLh7), "-lhx-"));
            archives.push_back(lhx.string());
        }
    }

#if CORVANE_BENCH_PEERS
    const Decoder peers[2] = {Libarchive, Liblhasa};
#else
    std::printf("libarchive-dev or liblhasa-dev was missing at build time: peers skipped\n");
#endif
    std::printf("%-42s %10s %10s %10s %10s %8s %8s\n", "archive (MB/s of output)", "bytes",
                "corvane", "libarchive", "liblhasa", "/archive", "/lhasa");
    for (const std::string& path : archives) {
        const Bytes bytes = ReadFile(path);
        const long long expected = Corvane(bytes);
        if (expected < 0) {
            std::printf("%-42s cannot unpack\n", path.c_str());
            continue;
        }
        const double ours = BestRate(Corvane, bytes, expected);
        double theirs[2] = {0, 0};
#if CORVANE_BENCH_PEERS
        for (int p = 0; p < 2; ++p) theirs[p] = BestRate(peers[p], bytes, expected);
#endif
        std::printf("%-42s %10lld", path.c_str(), expected);
        PrintRate(ours);
        PrintRate(theirs[0]);
        PrintRate(theirs[1]);
        PrintRatio(ours, theirs[0]);
        PrintRatio(ours, theirs[1]);
        std::printf("\n");
    }

    if (textLh5.empty()) return 0;
    const Bytes textArchive = ReadFile(textLh5);
    std::printf("\nthreads, each unpacking its own copy of %s\n", textLh5.c_str());
    double one = 0;
    for (int threads : {1, 2, 4, 8}) {
        const double rate = ThreadsRate(textArchive, threads);
        if (threads == 1) one = rate;
        std::printf("  N = %d  %10.1f MB/s  %5.2fx one thread\n", threads, rate,
                    one > 0 ? rate / one : 0.0);
    }

    std::printf("\nmemory (peak resident growth)\n");
    Bytes big = text;
    while (big.size() < (64u << 20)) big.insert(big.end(), text.begin(), text.end());
    big.resize(64u << 20);
    const std::string bigPath = JlhaArchive(inputs, "text64", big, 5);
    big.clear();
    big.shrink_to_fit();
    if (!bigPath.empty()) {
        ComPtr<ILHAArchive> archive = LoadArchive(ReadFile(bigPath));
        ComPtr<ILHAFile> file = EntryAt(archive.Get(), 1);
        const double growth = PeakGrowth([&] {
            Variant content;
            file->Unpack(&content);
        });
        std::printf("  one Unpack of a 64 MB -lh5- member: %7.1f MB (%.2fx the result)\n", growth,
                    growth / 67.108864);
    }
    {
        // Measured from before the input exists: the peak covers the input array and all
        // the load makes, the held figure what stays once the load has consumed the input.
        const long long baseline = StatusField("VmRSS:");
        Bytes archiveBytes = RepeatMembers(textArchive, 200u << 20);
        const double size = static_cast<double>(archiveBytes.size()) / 1e6;
        ComPtr<ILHAArchive> archive;
        CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
        Variant input;
        MakeByteArray(&input, archiveBytes.data(), static_cast<uint32_t>(archiveBytes.size()));
        archiveBytes.clear();
        archiveBytes.shrink_to_fit();
        ResetPeak();
        archive->LoadFromMemory(&input);
        const double peak = static_cast<double>(StatusField("VmHWM:") - baseline) / 1e6;
        const double held = static_cast<double>(StatusField("VmRSS:") - baseline) / 1e6;
        std::printf(
            "  LoadFromMemory of a %.0f MB archive (%d members): peak %.1f MB (%.2fx), "
            "held after %.1f MB (%.2fx)\n",
            size, static_cast<int>(CountOf(archive.Get())), peak, peak / size, held, held / size);
    }
    return 0;
}
