// The engine's streaming decode and encode against its decode into a whole array and
// against Debian's liblhasa and libarchive, all in this process.
//
//   rates    for each archive, every member decoded: into one whole array (DecodeMember,
//            what Unpack runs), streamed (DecodeMemberTo from the archive bytes in 64 KiB
//            pieces to a sink that only counts), and by the peers from memory; output
//            MB/s, best of five rounds, and the streamed rate over each other one.
//   memory   a member of about 2 GB of a repeating text (made here by the streaming
//            encode, removed after): peak resident memory above an empty run's (each
//            operation in a child process of its own) and wall time of its
//            streaming encode from a generator, and of its decode from the file by the
//            streaming decode (CRC checked), liblhasa and libarchive (sizes checked).
//   pack     the 64 MB text of bench-inputs/text64 (or the 16 MB one) at -lh5- level 5: in memory
//            (EncodeMember) and streamed (EncodeMemberFrom from memory in 64 KiB pieces)
//            on every processor and on one thread; input MB/s, best of three, and the
//            peak resident memory of each streamed pack above an empty run's.
//   large    a 4.5 GiB member (64-bit sizes): streamed encode to a file and streamed
//            decode back, its CRC and size checked; peak memory and time of each.
//
//   stream_bench [--no-large] [ARCHIVE...]   (run from the source tree; inputs in bench-inputs/)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/engine_handle.h"
#include "format/header.h"
#include "format/header_reader.h"
#include "format/header_writer.h"
#include "format/member_method.h"
#include "format/memory_file.h"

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

const char* const kDefaultArchives[] = {
    "bench-inputs/text-lh5.lzh",
    "bench-inputs/text-lh6.lzh",
    "bench-inputs/bin-lh5.lzh",
    "bench-inputs/bin-lh6.lzh",
    "bench-inputs/text-lhx.lzh",
    "bench-inputs/x-pmarc124-pm1.pma",
    "bench-inputs/x-pmarc2-pm2.pma",
    "tests/corpus/lha_unix114i/lh6_long.lzh",
    "tests/corpus/lengths/lh1-1m.lzh",
    "tests/corpus/lengths/lz5-1m.lzs",
    "tests/corpus/generated/lzs/long.lzs",
    "tests/corpus/jlha-1/lh3_h1.lzh",
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Member {
    LHAHeader header;
    const uint8_t* packed;
    uint32_t held;
};

std::vector<Member> Members(const Bytes& archive) {
    MemoryFile file;
    file.Write(archive.data(), static_cast<uint32_t>(archive.size()));
    file.SeekToStart();
    std::vector<Member> members;
    while (file.GetLength() - file.GetPosition() > 8) {
        Member m{{}, nullptr, 0};
        if (!ReadHeader(file, m.header)) break;
        const uint64_t at = file.GetPosition();
        m.packed = archive.data() + at;
        m.held =
            static_cast<uint32_t>(std::min<uint64_t>(archive.size() - at, m.header.packedSize));
        members.push_back(m);
        file.SetPosition(at + m.header.packedSize);
    }
    return members;
}

// Bytes in memory given in pieces of at most 64 KiB, as a file read would give them.
struct MemorySource {
    const uint8_t* next;
    uint64_t left;
    static uint32_t Pull(void* context, uint8_t* to, uint32_t room) {
        MemorySource& s = *static_cast<MemorySource*>(context);
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>({room, s.left, uint64_t{65536}}));
        std::memcpy(to, s.next, n);
        s.next += n;
        s.left -= n;
        return n;
    }
};

struct FileSource {
    FILE* file;
    static uint32_t Pull(void* context, uint8_t* to, uint32_t room) {
        return static_cast<uint32_t>(
            std::fread(to, 1, room, static_cast<FileSource*>(context)->file));
    }
};

bool CountOnly(void* context, const uint8_t*, uint32_t count) {
    *static_cast<uint64_t*>(context) += count;
    return true;
}

bool WriteToFile(void* context, const uint8_t* bytes, uint32_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

// Bytes of every member, or -1 when one fails its CRC.
long long WholeDecode(const Bytes& archive) {
    static Bytes output;
    long long total = 0;
    LHAEngineContext& e = ThreadEngineContext();
    for (const Member& m : Members(archive)) {
        output.resize(m.header.originalSize);
        uint16_t crc = 0;
        const int32_t method = MemberMethod(m.header);
        if (DecodeMember(e, {m.packed, m.held, static_cast<uint32_t>(m.header.packedSize)},
                         output.data(), static_cast<uint32_t>(m.header.originalSize), method,
                         crc) != DecodeOutcome::kDone ||
            crc != m.header.crc)
            return -1;
        total += static_cast<long long>(m.header.originalSize);
    }
    return total;
}

long long StreamedDecode(const Bytes& archive) {
    long long total = 0;
    LHAEngineContext& e = ThreadEngineContext();
    for (const Member& m : Members(archive)) {
        MemorySource source{m.packed, m.held};
        uint64_t counted = 0;
        const LHAStreamOutcome o =
            DecodeMemberTo(e, m.header, {MemorySource::Pull, &source}, {CountOnly, &counted});
        if (!o.crcMatches) return -1;
        total += static_cast<long long>(counted);
    }
    return total;
}

#if CORVANE_BENCH_PEERS
long long Libarchive(archive* a) {
    long long produced = 0;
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

long long LibarchiveMemory(const Bytes& bytes) {
    archive* a = archive_read_new();
    archive_read_support_format_lha(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        archive_read_free(a);
        return -1;
    }
    return Libarchive(a);
}

long long LibarchiveFile(const std::string& path) {
    archive* a = archive_read_new();
    archive_read_support_format_lha(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        archive_read_free(a);
        return -1;
    }
    return Libarchive(a);
}

long long Lhasa(LHAInputStream* stream) {
    LHAReader* reader = lha_reader_new(stream);
    long long produced = 0;
    std::vector<uint8_t> buffer(1 << 16);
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

struct LhasaMemory {
    const Bytes* bytes;
    size_t at;
    static int Read(void* handle, void* buffer, size_t length) {
        auto* s = static_cast<LhasaMemory*>(handle);
        const size_t n = std::min(length, s->bytes->size() - s->at);
        std::memcpy(buffer, s->bytes->data() + s->at, n);
        s->at += n;
        return static_cast<int>(n);
    }
};

long long LhasaMemoryDecode(const Bytes& bytes) {
    static const LHAInputStreamType type = {LhasaMemory::Read, nullptr, nullptr};
    LhasaMemory memory{&bytes, 0};
    return Lhasa(lha_input_stream_new(&type, &memory));
}

long long LhasaFile(const std::string& path) {
    return Lhasa(lha_input_stream_from(const_cast<char*>(path.c_str())));
}
#endif

using Decoder = std::function<long long(const Bytes&)>;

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
        std::printf(" %9.1f", rate);
    } else {
        std::printf(" %9s", "-");
    }
}

void PrintRatio(double ours, double theirs) {
    if (ours > 0 && theirs > 0) {
        std::printf(" %7.2f", ours / theirs);
    } else {
        std::printf(" %7s", "-");
    }
}

// Peak resident memory (MB) above that of an empty run, and wall time (s), of one
// operation, run in a child process of its own on a thread of its own: what the
// operation adds, whatever the parent's allocator and engine context already hold.
struct Footprint {
    double peakMB;
    double seconds;
};

long long ChildPeak(const std::function<long long()>& operation, long long& result,
                    double& seconds) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // On a thread of its own, so that the engine context it works on is a fresh one
        // (not the parent's, whose buffers the child inherits already resident).
        long long r = -1;
        std::thread([&] { r = operation(); }).join();
        if (write(pipeEnds[1], &r, sizeof r) != sizeof r) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    result = -1;
    if (read(pipeEnds[0], &result, sizeof result) != sizeof result) result = -1;
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return usage.ru_maxrss;  // KiB
}

Footprint Measure(const std::function<long long()>& operation, long long& result) {
    static long long empty = -1;
    double seconds = 0;
    if (empty < 0) {
        long long none = 0;
        empty = ChildPeak([] { return 0LL; }, none, seconds);  // a thread that does nothing
    }
    const long long peak = ChildPeak(operation, result, seconds);
    return {static_cast<double>(peak - empty) * 1024 / 1e6, seconds};
}

// A text of `period` bytes repeated until `size` bytes have been given.
struct PatternSource {
    Bytes pattern;
    uint64_t left;
    size_t at = 0;
    static uint32_t Pull(void* context, uint8_t* to, uint32_t room) {
        PatternSource& s = *static_cast<PatternSource*>(context);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, s.left));
        for (uint32_t k = 0; k < n; ++k) {
            to[k] = s.pattern[s.at];
            if (++s.at == s.pattern.size()) s.at = 0;
        }
        s.left -= n;
        return n;
    }
};

Bytes Pattern() {
    Bytes p;
    for (int line = 0; p.size() < 3000; ++line) {
        const std::string text = "line " + std::to_string(line * 7919 % 1000) +
                                 ": the quick brown fox jumps over the lazy dog\n";
        p.insert(p.end(), text.begin(), text.end());
    }
    return p;
}

// Packs `size` bytes of the pattern with the streaming encode (-lh5-, level 1) into
// `path`: a one-member archive with a level-1 header, or with `raw` the packed stream
// alone (for sizes a level-1 header cannot carry).
struct Made {
    LHAStreamPackOutcome outcome;
    Footprint footprint;
};

Made MakePatternArchive(const std::string& path, uint64_t size, bool raw) {
    LHAHeader h{};
    h.level = 1;
    std::memcpy(h.methodId, "-lh5-", 6);
    h.name = "pattern.txt";
    h.crcPresent = 1;
    h.osId = 'U';
    // The encode runs in a child, which writes the packed stream after room for a header
    // and the outcome to a file beside it; the header is written once the sizes are known.
    MemoryFile header;
    WriteHeader(header, h);
    const std::string outcomePath = path + ".outcome";
    Made made{};
    long long read = 0;
    made.footprint = Measure(
        [&]() -> long long {
            FILE* out = std::fopen(path.c_str(), "wb");
            if (!raw) std::fseek(out, static_cast<long>(header.GetLength()), SEEK_SET);
            PatternSource source{Pattern(), size};
            LHAPackRequest request;
            request.level = 1;
            const LHAStreamPackOutcome o = EncodeMemberFrom(
                ThreadEngineContext(), {PatternSource::Pull, &source}, {WriteToFile, out}, request);
            std::fclose(out);
            FILE* note = std::fopen(outcomePath.c_str(), "wb");
            std::fwrite(&o, sizeof o, 1, note);
            std::fclose(note);
            return static_cast<long long>(o.originalSize);
        },
        read);
    FILE* note = std::fopen(outcomePath.c_str(), "rb");
    if (note == nullptr || std::fread(&made.outcome, sizeof made.outcome, 1, note) != 1) {
        made.outcome = {};
    }
    if (note != nullptr) std::fclose(note);
    fs::remove(outcomePath);
    if (raw) return made;
    h.originalSize = made.outcome.originalSize;
    h.packedSize = made.outcome.packedSize;
    h.crc = made.outcome.crc;
    MemoryFile final;
    WriteHeader(final, h);
    Bytes bytes(final.GetLength());
    final.SeekToStart();
    final.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    FILE* out = std::fopen(path.c_str(), "r+b");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fseek(out, 0, SEEK_END);
    std::fputc(0, out);
    std::fclose(out);
    return made;
}

// The streaming decode of a one-member archive file: its bytes, or -1 when the CRC fails.
long long StreamedFile(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    Bytes start(4096);
    start.resize(std::fread(start.data(), 1, start.size(), in));
    MemoryFile file;
    file.Write(start.data(), static_cast<uint32_t>(start.size()));
    file.SeekToStart();
    LHAHeader h;
    if (!ReadHeader(file, h)) return -1;
    std::fseek(in, static_cast<long>(file.GetPosition()), SEEK_SET);
    FileSource source{in};
    uint64_t counted = 0;
    const LHAStreamOutcome o = DecodeMemberTo(ThreadEngineContext(), h, {FileSource::Pull, &source},
                                              {CountOnly, &counted});
    std::fclose(in);
    return o.crcMatches ? static_cast<long long>(counted) : -1;
}

void PrintFootprint(const char* what, const Footprint& f, long long bytes) {
    if (bytes < 0) {
        std::printf("  %-34s failed\n", what);
        return;
    }
    std::printf("  %-34s peak %8.2f MB  %7.2f s  %8.1f MB/s\n", what, f.peakMB, f.seconds,
                static_cast<double>(bytes) / f.seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    PrepareCrc16Table();
    fs::create_directories("bench-inputs");
    bool large = true;
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-large") == 0) {
            large = false;
        } else {
            archives.push_back(argv[i]);
        }
    }
    if (archives.empty()) {
        for (const char* a : kDefaultArchives) {
            if (fs::exists(a)) archives.push_back(a);
        }
        if (!fs::exists(kDefaultArchives[0]))
            std::printf("(bench-inputs/ lacks the jlha archives: run unpack_bench first)\n");
    }
#if !CORVANE_BENCH_PEERS
    std::printf("libarchive-dev or liblhasa-dev was missing at build time: peers skipped\n");
#endif

    std::printf("%-38s %11s %9s %9s %9s %9s %7s %7s %7s\n", "archive (MB/s of output)", "bytes",
                "whole", "streamed", "libarch", "liblhasa", "/whole", "/arch", "/lhasa");
    for (const std::string& path : archives) {
        const Bytes bytes = ReadFile(path);
        const long long expected = WholeDecode(bytes);
        if (expected < 0 || StreamedDecode(bytes) != expected) {
            std::printf("%-38s streamed and whole decodes differ or fail\n", path.c_str());
            continue;
        }
        const double whole = BestRate(WholeDecode, bytes, expected);
        const double streamed = BestRate(StreamedDecode, bytes, expected);
        double peers[2] = {0, 0};
#if CORVANE_BENCH_PEERS
        peers[0] = BestRate(LibarchiveMemory, bytes, expected);
        peers[1] = BestRate(LhasaMemoryDecode, bytes, expected);
#endif
        std::printf("%-38s %11lld", path.c_str(), expected);
        PrintRate(whole);
        PrintRate(streamed);
        PrintRate(peers[0]);
        PrintRate(peers[1]);
        PrintRatio(streamed, whole);
        PrintRatio(streamed, peers[0]);
        PrintRatio(streamed, peers[1]);
        std::printf("\n");
    }

    // unpack_bench's 64 MB text where it has made it (a pack of 16 MB is over before
    // every thread has its first piece), else the 16 MB text.
    const Bytes text =
        ReadFile(fs::exists("bench-inputs/text64") ? "bench-inputs/text64" : "bench-inputs/text");
    if (!text.empty()) {
        std::printf("\npack: %zu bytes of text at -lh5- level 5 (MB/s of input; peak memory)\n",
                    text.size());
        LHAPackRequest request;
        const auto inMemory = [&]() -> long long {
            MemoryFile sink;
            uint32_t originalSize = 0, packedSize = 0;
            char id[6];
            EncodeMember(ThreadEngineContext(), text.data(), static_cast<uint32_t>(text.size()),
                         sink, request, originalSize, packedSize, id);
            return packedSize;
        };
        const auto streamed = [&](uint32_t threads) -> long long {
            LHAPackRequest r = request;
            r.threads = threads;
            MemorySource source{text.data(), text.size()};
            uint64_t counted = 0;
            EncodeMemberFrom(ThreadEngineContext(), {MemorySource::Pull, &source},
                             {CountOnly, &counted}, r);
            return static_cast<long long>(counted);
        };
        const long long packed = inMemory();
        const auto rate = [&](const std::function<long long()>& pack) {
            double best = 0;
            for (int round = 0; round < 3; ++round) {
                const auto start = Clock::now();
                if (pack() != packed) return 0.0;
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                best = std::max(best, static_cast<double>(text.size()) / s / 1e6);
            }
            return best;
        };
        const double whole = rate(inMemory);
        std::printf("  %-34s %8.1f MB/s  packed to %lld\n", "in memory, every processor", whole,
                    packed);
        for (const uint32_t threads : {0u, 1u}) {
            const double r = rate([&] { return streamed(threads); });
            long long got = 0;
            const Footprint f = Measure([&] { return streamed(threads); }, got);
            std::printf("  %-34s %8.1f MB/s  %5.2fx in memory  peak %6.2f MB%s\n",
                        threads == 0 ? "streamed, every processor" : "streamed, one thread", r,
                        whole > 0 ? r / whole : 0.0, f.peakMB,
                        got == packed ? "" : "  (packed bytes differ)");
        }
    }

    std::printf(
        "\nmemory: one -lh5- member of a repeating text (peak resident memory above an "
        "empty run's, wall time)\n");
    const std::string big = "bench-inputs/pattern-2g.lzh";
    const uint64_t bigSize = 1992294400;
    {
        const Made made = MakePatternArchive(big, bigSize, false);
        PrintFootprint("streamed encode (level 1)", made.footprint,
                       static_cast<long long>(made.outcome.originalSize));
        std::printf("    %llu bytes packed to %llu\n",
                    static_cast<unsigned long long>(made.outcome.originalSize),
                    static_cast<unsigned long long>(made.outcome.packedSize));
    }
    long long got = 0;
    Footprint f = Measure([&] { return StreamedFile(big); }, got);
    PrintFootprint("streamed decode", f, got == static_cast<long long>(bigSize) ? got : -1);
#if CORVANE_BENCH_PEERS
    f = Measure([&] { return LhasaFile(big); }, got);
    PrintFootprint("liblhasa", f, got == static_cast<long long>(bigSize) ? got : -1);
    f = Measure([&] { return LibarchiveFile(big); }, got);
    PrintFootprint("libarchive", f, got == static_cast<long long>(bigSize) ? got : -1);
#endif
    fs::remove(big);

    if (!large) return 0;
    std::printf("\nlarge: a member of 4.5 GiB (64-bit sizes; the packed stream alone)\n");
    const std::string huge = "bench-inputs/pattern-4g5.lh5";
    const uint64_t hugeSize = 4831838208;  // 4.5 GiB
    const Made made = MakePatternArchive(huge, hugeSize, true);
    PrintFootprint("streamed encode (level 1)", made.footprint,
                   static_cast<long long>(made.outcome.originalSize));
    f = Measure(
        [&]() -> long long {
            FILE* in = std::fopen(huge.c_str(), "rb");
            FileSource source{in};
            uint64_t counted = 0;
            const LHAStreamOutcome o = DecodeStreamTo(
                ThreadEngineContext(), kMethodLh5, made.outcome.packedSize,
                made.outcome.originalSize, {FileSource::Pull, &source}, {CountOnly, &counted});
            std::fclose(in);
            return o.outcome == DecodeOutcome::kDone && o.crc == made.outcome.crc
                       ? static_cast<long long>(counted)
                       : -1;
        },
        got);
    PrintFootprint("streamed decode (CRC checked)", f,
                   got == static_cast<long long>(hugeSize) ? got : -1);
    fs::remove(huge);
    return 0;
}
