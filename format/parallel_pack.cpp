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

namespace {

// The pieces of a member read through a reader: each with the window of text before it
// and, read ahead, the byte after it, which tells whether another piece follows.
class PieceStager {
  public:
    PieceStager(uint8_t* text, uint32_t have, const LHAPieceReader& reader, uint32_t window)
        : text_(text), ahead_(have), reader_(reader), window_(window) {}

    const uint8_t* Text() const { return text_; }
    uint32_t Prime() const { return prime_; }
    uint32_t Length() const { return std::min(ahead_, kPieceBytes); }
    bool More() const { return ahead_ > kPieceBytes; }

    // On to the next piece (More() holds): the window before it moves to the front, with
    // what was read of it, and the rest of it is read.
    void Advance() {
        const uint32_t length = Length();
        const uint32_t end = prime_ + length;
        const uint32_t keep = std::min(end, window_);
        ahead_ -= length;
        std::memmove(text_, text_ + end - keep, keep + ahead_);
        prime_ = keep;
        ahead_ += reader_.fill(reader_.context, text_ + prime_ + ahead_, kPieceBytes + 1 - ahead_);
    }

  private:
    uint8_t* text_;
    uint32_t prime_ = 0;  // text before the piece: none for the first, a window after
    uint32_t ahead_;      // text from the piece on: the piece and what follows it
    const LHAPieceReader& reader_;
    uint32_t window_;
};

// A streamed pack on several threads: the calling thread reads each piece's text into a
// slot of a ring, workers pack the slots' pieces in any order, and the calling thread
// joins them in order; a slot is read again only once its piece is joined, so the ring
// bounds the memory.
struct StreamSlot {
    std::vector<uint8_t> text;
    uint32_t prime = 0;
    uint32_t length = 0;
    bool more = false;
    bool done = false;
    PieceStream stream;
};

struct StreamJob {
    int32_t level;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<StreamSlot> ring;
    uint64_t read = 0;       // pieces whose text is in the ring
    uint64_t nextPiece = 0;  // the next piece a worker takes
    bool stop = false;
    std::exception_ptr failure;

    StreamSlot& SlotOf(uint64_t piece) { return ring[static_cast<size_t>(piece % ring.size())]; }
};

void StreamWorkerLoop(StreamJob& job, Worker& w, const LHAPackRequest& request) {
    try {
        if (SetUpEncoder(w.encoder, request.method, request.level) < 0) throw std::bad_alloc();
        for (;;) {
            uint64_t piece;
            {
                std::unique_lock<std::mutex> hold(job.lock);
                job.changed.wait(hold, [&] { return job.stop || job.nextPiece < job.read; });
                if (job.stop) return;
                piece = job.nextPiece++;
            }
            StreamSlot& slot = job.SlotOf(piece);
            PackText(w.encoder, w.storage, job.level, slot.text.data(), slot.prime, slot.length,
                     slot.more, slot.stream);
            {
                std::lock_guard<std::mutex> hold(job.lock);
                slot.done = true;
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

// Packs the stager's pieces on `threads` workers (at least 2) into w. False when no
// worker could be started (the caller packs them itself).
bool JoinStreamedPieces(PieceStager& stager, uint32_t threads, const LHAPackRequest& request,
                        LHABitWriter& w) {
    StreamJob job;
    job.level = request.level;
    job.ring.resize(threads + 2);
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> running;
    try {
        for (uint32_t i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
    } catch (...) {
        throw std::bad_alloc();
    }
    const auto finish = [&] {
        {
            std::lock_guard<std::mutex> hold(job.lock);
            job.stop = true;
        }
        job.changed.notify_all();
        for (std::thread& t : running) t.join();
    };
    try {
        for (uint32_t i = 0; i < threads; ++i) {
            try {
                running.emplace_back(StreamWorkerLoop, std::ref(job), std::ref(*workers[i]),
                                     std::cref(request));
            } catch (const std::system_error&) {
                break;  // as many as the system gives
            }
        }
        if (running.empty()) return false;
        uint64_t joined = 0;
        bool lastRead = false;
        for (;;) {
            // Read ahead while a slot is free; the slot of a joined piece is no one's.
            while (!lastRead && job.read < joined + job.ring.size()) {
                StreamSlot& slot = job.SlotOf(job.read);
                slot.prime = stager.Prime();
                slot.length = stager.Length();
                slot.more = stager.More();
                slot.done = false;
                slot.text.assign(stager.Text(), stager.Text() + slot.prime + slot.length);
                lastRead = !slot.more;
                if (slot.more) stager.Advance();
                {
                    std::lock_guard<std::mutex> hold(job.lock);
                    ++job.read;
                }
                job.changed.notify_all();
            }
            if (lastRead && joined == job.read) break;
            StreamSlot& slot = job.SlotOf(joined);
            {
                std::unique_lock<std::mutex> hold(job.lock);
                job.changed.wait(hold, [&] { return slot.done || job.failure; });
                if (job.failure) break;
            }
            JoinStream(w, slot.stream);
            ++joined;
            if (LimitReached(w)) break;
        }
        finish();
    } catch (...) {
        finish();
        throw;
    }
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

}  // namespace

LHAPieceOutcome EncodePiecesFrom(LHAEngineContext& engine, uint8_t* text, uint32_t have,
                                 const LHAPieceReader& reader, const LHAByteSink& sink,
                                 uint32_t outputLimit, const LHAPackRequest& request) {
    PieceStager stager(text, have, reader, 1u << EncoderDictionaryBits(request.method));
    // The joined stream's writer: the encoders' own writes each piece.
    auto joined = std::make_unique<LHABitWriter>();
    LHABitWriter& w = *joined;
    BeginBitWriter(w, sink, outputLimit);
    ResetBitWriter(w);
    const uint32_t threads = PieceThreads(request.threads, 0xFFFFFFFFu);
    if (threads < 2 || !JoinStreamedPieces(stager, threads, request, w)) {
        if (SetUpEncoder(engine.encoder, request.method, request.level) < 0)
            throw std::bad_alloc();
        PieceStream stream;
        for (;;) {
            PackText(engine.encoder, engine.storage, request.level, stager.Text(), stager.Prime(),
                     stager.Length(), stager.More(), stream);
            JoinStream(w, stream);
            if (!stager.More() || LimitReached(w)) break;
            stager.Advance();
        }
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
