// Pieces are handed out in order from a shared counter; a worker takes the next one only
// while fewer than two per thread wait to be joined, so the packed output held at once
// stays within a few pieces per thread. The joining thread takes each piece's bytes as
// soon as it is done, in order; once the joined stream reaches the limit, the workers are
// told to stop and the rest is dropped.
#include "format/parallel_pack.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/engine_context.h"
#include "format/memory_file.h"
#include "format/working_storage.h"

namespace corvane {

namespace {

struct PieceStream {
    std::vector<uint8_t> bytes;  // whole bytes
    uint32_t tailBits = 0;       // then this many bits (0..7), the top ones of tail
    uint8_t tail = 0;
    bool done = false;
};

struct Job {
    const uint8_t* source;
    uint32_t count;
    uint32_t pieces;
    uint32_t window;
    LHAPackRequest request;
    uint32_t ahead;  // pieces that may be packed beyond the one being joined

    std::mutex lock;
    std::condition_variable changed;
    uint32_t nextPiece = 0;
    uint32_t joining = 0;  // the piece the joining thread waits for
    bool stop = false;
    std::exception_ptr failure;
    std::vector<PieceStream> streams;
};

struct PieceSource {
    const uint8_t* next;
    uint32_t left;
};

uint32_t ReadPiece(void* origin, uint8_t* buffer, uint32_t count) {
    PieceSource& s = *static_cast<PieceSource*>(origin);
    const uint32_t n = std::min(count, s.left);
    std::memcpy(buffer, s.next, n);
    s.next += n;
    s.left -= n;
    return n;
}

void AppendToVector(void* target, const uint8_t* bytes, uint32_t count) {
    auto& v = *static_cast<std::vector<uint8_t>*>(target);
    v.insert(v.end(), bytes, bytes + count);
}

// One worker's records: an encoder and its buffers.
struct Worker {
    LHAEncoder encoder;
    LHAWorkingStorage storage{};
};

// Packs the `length` bytes at text + prime, its dictionary primed with the prime bytes
// before them; `more`: a piece follows, so the stream ends at its last code.
void PackText(LHAEncoder& encoder, LHAWorkingStorage& storage, int32_t level, const uint8_t* text,
              uint32_t prime, uint32_t length, bool more, PieceStream& out) {
    PieceSource source{text, prime + length};
    out.bytes.clear();
    out.bytes.reserve(length / 2);
    LHAEncodeInput input{{ReadPiece, &source},
                         {AppendToVector, &out.bytes},
                         0xFFFFFFFFu,
                         LendMatchBuffers(storage, kLevelParams[level].parser == LHAParser::kOptimal)};
    input.primeBytes = prime;
    input.piece = more;
    EncodeStream(encoder, input);
    out.tailBits = encoder.bitWriter.bitCount;
    out.tail = PendingByte(encoder.bitWriter);
}

void PackPiece(Job& job, Worker& w, uint32_t piece, PieceStream& out) {
    const uint32_t start = piece * kPieceBytes;
    const uint32_t length = std::min(kPieceBytes, job.count - start);
    const uint32_t prime = std::min(start, job.window);
    PackText(w.encoder, w.storage, job.request.level, job.source + start - prime, prime, length,
             piece + 1 < job.pieces, out);
}

void WorkerLoop(Job& job, Worker& w) {
    try {
        if (SetUpEncoder(w.encoder, job.request.method, job.request.level) < 0)
            throw std::bad_alloc();
        for (;;) {
            uint32_t piece;
            {
                std::unique_lock<std::mutex> hold(job.lock);
                job.changed.wait(hold, [&] {
                    return job.stop || job.nextPiece >= job.pieces ||
                           job.nextPiece < job.joining + job.ahead;
                });
                if (job.stop || job.nextPiece >= job.pieces) return;
                piece = job.nextPiece++;
            }
            PieceStream stream;
            PackPiece(job, w, piece, stream);
            {
                std::lock_guard<std::mutex> hold(job.lock);
                stream.done = true;
                job.streams[piece] = std::move(stream);
            }
            job.changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(job.lock);
        if (!job.failure) job.failure = std::current_exception();
        job.stop = true;
        job.changed.notify_all();
    }
}

// Appends a piece's stream to the joined one, a word at a time.
void JoinStream(LHABitWriter& w, const PieceStream& s) {
    const uint8_t* p = s.bytes.data();
    const size_t n = s.bytes.size();
    size_t i = 0;
    for (; i + 4 <= n && !LimitReached(w); i += 4)
        WriteWord(w, static_cast<uint32_t>(p[i]) << 24 | static_cast<uint32_t>(p[i + 1]) << 16 |
                         static_cast<uint32_t>(p[i + 2]) << 8 | p[i + 3]);
    for (; i < n; ++i) WriteBits(w, 8, p[i]);
    if (s.tailBits != 0) WriteCode(w, s.tailBits, static_cast<uint16_t>(s.tail << 8));
}

void WriteToMemoryFile(void* target, const uint8_t* bytes, uint32_t count) {
    static_cast<MemoryFile*>(target)->Write(bytes, count);
}

}  // namespace

LHAPieceOutcome EncodePiecesFrom(LHAEngineContext& engine, uint8_t* text, uint32_t have,
                                 const LHAPieceReader& reader, const LHAByteSink& sink,
                                 uint32_t outputLimit, const LHAPackRequest& request) {
    const uint32_t window = 1u << EncoderDictionaryBits(request.method);
    if (SetUpEncoder(engine.encoder, request.method, request.level) < 0) throw std::bad_alloc();
    // The joined stream's writer: the encoder's own writes each piece.
    auto joined = std::make_unique<LHABitWriter>();
    LHABitWriter& w = *joined;
    BeginBitWriter(w, sink, outputLimit);
    ResetBitWriter(w);
    PieceStream stream;
    uint32_t prime = 0;   // text before the piece: none for the first, a window after
    uint32_t ahead = have;  // text from the piece on: the piece and what follows it
    for (;;) {
        const uint32_t length = std::min(ahead, kPieceBytes);
        const bool more = ahead > kPieceBytes;
        PackText(engine.encoder, engine.storage, request.level, text, prime, length, more, stream);
        JoinStream(w, stream);
        if (!more || LimitReached(w)) break;
        // The window before the next piece moves to the front, with what was read of it.
        const uint32_t end = prime + length;
        const uint32_t keep = std::min(end, window);
        ahead -= length;
        std::memmove(text, text + end - keep, keep + ahead);
        prime = keep;
        ahead += reader.fill(reader.context, text + prime + ahead, kPieceBytes + 1 - ahead);
    }
    FlushBitWriter(w);
    return {BytesWritten(w), LimitReached(w)};
}

uint32_t PieceThreads(uint32_t threads, uint32_t pieces) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, pieces);
}

LHAPieceOutcome EncodeInPieces(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                               MemoryFile& sink, uint32_t outputLimit,
                               const LHAPackRequest& request) {
    Job job;
    job.source = source;
    job.count = count;
    job.pieces = (count + kPieceBytes - 1) / kPieceBytes;
    job.window = 1u << EncoderDictionaryBits(request.method);
    job.request = request;
    const uint32_t threads = PieceThreads(request.threads, job.pieces);
    job.ahead = 2 * threads;
    job.streams.resize(job.pieces);

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> running;
    try {
        for (uint32_t i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
    } catch (...) {
        throw std::bad_alloc();
    }
    LHABitWriter& w = engine.encoder.bitWriter;
    BeginBitWriter(w, {WriteToMemoryFile, &sink}, outputLimit);
    ResetBitWriter(w);
    engine.runningCrc = 0;

    auto finish = [&] {
        {
            std::lock_guard<std::mutex> hold(job.lock);
            job.stop = true;
        }
        job.changed.notify_all();
        for (std::thread& t : running) t.join();
    };
    try {
        // Workers where threads can be had; with none (one asked for, or none started) the
        // calling thread packs the pieces itself, one after the other.
        if (threads > 1) {
            for (uint32_t i = 0; i < threads; ++i) {
                try {
                    running.emplace_back(WorkerLoop, std::ref(job), std::ref(*workers[i]));
                } catch (const std::system_error&) {
                    break;  // as many as the system gives
                }
            }
        }
        const bool parallel = !running.empty();
        AddBytesToCrc(engine, source, count);
        for (uint32_t piece = 0; piece < job.pieces && !LimitReached(w); ++piece) {
            PieceStream stream;
            if (parallel) {
                std::unique_lock<std::mutex> hold(job.lock);
                job.joining = piece;
                job.changed.notify_all();
                job.changed.wait(hold, [&] { return job.streams[piece].done || job.failure; });
                if (job.failure) break;
                stream = std::move(job.streams[piece]);
            } else {
                if (SetUpEncoder(workers[0]->encoder, request.method, request.level) < 0)
                    throw std::bad_alloc();
                PackPiece(job, *workers[0], piece, stream);
            }
            JoinStream(w, stream);
        }
        finish();
    } catch (...) {
        finish();
        throw;
    }
    if (job.failure) std::rethrow_exception(job.failure);
    FlushBitWriter(w);
    return {BytesWritten(w), LimitReached(w)};
}

}  // namespace corvane
