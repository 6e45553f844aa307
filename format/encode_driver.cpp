// The packing side of the codec driver. A context's encoder is set up for the method and
// level of each pack that asks for other ones than the last; its parameters are its own,
// so decodes in between change nothing. The encoder reads the member's bytes where they
// lie (the caller's locked array), so packing costs no copy of its input; the driver's
// source adds each byte read to the context's CRC, and its sink appends the packed stream
// to the caller's memory file. The match finder's buffers are the context's working
// storage, lent for the call. Members above kPieceBytes go to the piece packer.
#include "format/encode_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/engine_context.h"
#include "format/memory_file.h"
#include "format/parallel_pack.h"
#include "format/working_storage.h"

namespace corvane {

static_assert(kHashHeadsBytes >= kHashHeadsNeeded * sizeof(uint32_t));
static_assert(kHashHeadsBytes >= kHashEntries * sizeof(uint32_t));
static_assert(kChainLinksBytes >= kChainLinksNeeded * sizeof(uint32_t));
static_assert(kChainOverflowBytes >= kHashEntries);
static_assert(kTextBufferBytes >= kTextBytesNeeded);

namespace {

// The member's bytes as the encoder reads them: the rest of the caller's array.
struct MemberSource {
    LHAEngineContext& engine;  // whose CRC takes the bytes read
    const uint8_t* next;
    uint32_t left;
};

uint32_t ReadMember(void* origin, uint8_t* buffer, uint32_t count) {
    MemberSource& source = *static_cast<MemberSource*>(origin);
    const uint32_t n = std::min(count, source.left);
    if (n == 0) return 0;
    std::memcpy(buffer, source.next, n);
    source.next += n;
    source.left -= n;
    AddBytesToCrc(source.engine, buffer, n);
    return n;
}

void WriteToMemoryFile(void* target, const uint8_t* bytes, uint32_t count) {
    static_cast<MemoryFile*>(target)->Write(bytes, count);
}

// A streamed member's bytes as the encoder reads them: pulled until the count asked for
// is there or the source ends (the encoder takes a short read for the end), counted in
// 64 bits and added to the context's CRC.
struct StreamedMember {
    LHAEngineContext& engine;
    const LHAInputSource& source;
    uint64_t read = 0;
    bool ended = false;
};

uint32_t FillFromSource(void* origin, uint8_t* buffer, uint32_t count) {
    StreamedMember& m = *static_cast<StreamedMember*>(origin);
    uint32_t filled = 0;
    while (filled < count && !m.ended) {
        const uint32_t got = m.source.pull(m.source.context, buffer + filled, count - filled);
        if (got == 0) m.ended = true;
        filled += std::min(got, count - filled);
    }
    AddBytesToCrc(m.engine, buffer, filled);
    m.read += filled;
    return filled;
}

// The packed stream on its way to the caller's sink, counted in 64 bits. A refusal marks
// the writer's limit reached, which every encode loop stops on, and ends the input, which
// stops the piece packer after the piece at hand.
struct StreamedOutput {
    const LHAOutputSink& sink;
    LHABitWriter* writer;  // the writer whose bytes these are, or none
    StreamedMember& member;
    uint64_t written = 0;
    bool refused = false;
};

void WriteToSink(void* target, const uint8_t* bytes, uint32_t count) {
    StreamedOutput& o = *static_cast<StreamedOutput*>(target);
    if (o.refused) return;
    if (!o.sink.write(o.sink.context, bytes, count)) {
        o.refused = true;
        o.member.ended = true;
        if (o.writer != nullptr) o.writer->limitReached = true;
        return;
    }
    o.written += count;
}

// Bytes already in memory, for the encoder's source.
struct HeldText {
    const uint8_t* next;
    uint32_t left;
};

uint32_t ReadHeldText(void* origin, uint8_t* buffer, uint32_t count) {
    HeldText& t = *static_cast<HeldText*>(origin);
    const uint32_t n = std::min(count, t.left);
    std::memcpy(buffer, t.next, n);
    t.next += n;
    t.left -= n;
    return n;
}

}  // namespace

LHAMatchBuffers LendMatchBuffers(LHAWorkingStorage& w, bool optimal) {
    if (w.hashHeads == nullptr || w.chainLinks == nullptr || w.chainOverflow == nullptr ||
        w.textBuffer == nullptr)
        AllocateWorkingStorage(w);
    if (w.textBufferSize < kTextBytesNeeded && !ReplaceTextBuffer(w, kTextBufferBytes))
        throw std::bad_alloc();
    if (optimal) AllocateParseScratch(w, kParseScratchBytes);
    return {w.textBuffer, w.hashHeads, w.chainLinks, w.chainOverflow, w.parseScratch};
}

int32_t SetUpContextEncoder(LHAEngineContext& engine, int32_t method, int32_t level) {
    LHAWorkingStorage& w = engine.storage;
    // The set-up takes a fresh text block; without the other tables the encoder cannot
    // run, so where they are missing they are obtained here, and where that fails the
    // caller reports it (the process goes on).
    if (w.hashHeads == nullptr || w.chainLinks == nullptr || w.chainOverflow == nullptr)
        AllocateWorkingStorage(w);
    if (!ReplaceTextBuffer(w, kTextBufferBytes)) throw std::bad_alloc();
    const int32_t set = SetUpEncoder(engine.encoder, method, level);
    engine.encoder.preparedMethod = set;
    engine.encoder.preparedLevel = set < 0 ? -1 : level;
    return set;
}

void EncodeToMemoryFile(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                        MemoryFile& sink, uint32_t outputLimit) {
    MemberSource member{engine, source, count};
    const bool optimal = engine.encoder.state.params.parser == LHAParser::kOptimal;
    const LHAEncodeInput input{{ReadMember, &member},
                               {WriteToMemoryFile, &sink},
                               outputLimit,
                               LendMatchBuffers(engine.storage, optimal)};
    engine.runningCrc = 0;
    EncodeStream(engine.encoder, input);
}

uint16_t EncodeMember(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                      MemoryFile& sink, const LHAPackRequest& request, uint32_t& originalSize,
                      uint32_t& packedSize, char* methodId) {
    LHAEncoder& e = engine.encoder;
    LHAPackRequest asked = request;
    if (asked.level == -1) asked.level = DefaultLevel(asked.method);
    if (EncoderDictionaryBits(asked.method) == 0 || !IsPackLevel(asked.level))
        throw std::invalid_argument("no such method or level");
    if (e.preparedMethod != asked.method || e.preparedLevel != asked.level)
        SetUpContextEncoder(engine, asked.method, asked.level);
    std::memcpy(methodId, "-lh -", 5);
    methodId[3] = static_cast<char>('0' + (request.method == kMethodLh7 ? 7 : request.method));
    if (UsesPieces(asked.level, count)) {
        const LHAPieceOutcome outcome = EncodeInPieces(engine, source, count, sink, count, asked);
        originalSize = count;
        packedSize = outcome.packedSize;
        return engine.runningCrc;
    }
    EncodeToMemoryFile(engine, source, count, sink, count);
    originalSize = e.state.bytesRead;
    packedSize = BytesWritten(e.bitWriter);
    return engine.runningCrc;
}

uint16_t EncodeMember(LHAEngineContext& engine, const uint8_t* source, uint32_t count,
                      MemoryFile& sink, int32_t requested, uint32_t& originalSize,
                      uint32_t& packedSize, char* methodId) {
    LHAPackRequest request;
    request.method = requested;
    return EncodeMember(engine, source, count, sink, request, originalSize, packedSize, methodId);
}

LHAStreamPackOutcome EncodeMemberFrom(LHAEngineContext& engine, const LHAInputSource& source,
                                      const LHAOutputSink& sink, const LHAPackRequest& request,
                                      uint64_t outputLimit) {
    LHAEncoder& e = engine.encoder;
    LHAPackRequest asked = request;
    if (asked.level == -1) asked.level = DefaultLevel(asked.method);
    if (EncoderDictionaryBits(asked.method) == 0 || !IsPackLevel(asked.level))
        throw std::invalid_argument("no such method or level");
    if (e.preparedMethod != asked.method || e.preparedLevel != asked.level)
        SetUpContextEncoder(engine, asked.method, asked.level);
    LHAStreamPackOutcome outcome{};
    std::memcpy(outcome.methodId, "-lh -", 6);
    outcome.methodId[3] = static_cast<char>('0' + (asked.method == kMethodLh7 ? 7 : asked.method));
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(outputLimit, 0xFFFFFFFFu));

    engine.runningCrc = 0;
    StreamedMember member{engine, source};
    StreamedOutput output{sink, &e.bitWriter, member};
    const bool optimal = e.state.params.parser == LHAParser::kOptimal;
    if (asked.level == kLevelClassic) {
        // The original loop reads its input a window at a time: one stream, any size.
        const LHAEncodeInput input{{FillFromSource, &member},
                                   {WriteToSink, &output},
                                   limit,
                                   LendMatchBuffers(engine.storage, optimal)};
        EncodeStream(e, input);
        outcome.limitReached = LimitReached(e.bitWriter) && !output.refused;
    } else {
        // A member no longer than a piece is one stream, as in memory; a longer one goes in
        // pieces. One byte past a piece tells them apart.
        std::unique_ptr<uint8_t[]> text(new uint8_t[kPieceTextBytes]);
        const uint32_t have = FillFromSource(&member, text.get(), kPieceBytes + 1);
        if (have <= kPieceBytes) {
            HeldText held{text.get(), have};
            const LHAEncodeInput input{{ReadHeldText, &held},
                                       {WriteToSink, &output},
                                       limit,
                                       LendMatchBuffers(engine.storage, optimal)};
            EncodeStream(e, input);
            outcome.limitReached = LimitReached(e.bitWriter) && !output.refused;
        } else {
            output.writer = nullptr;  // the joining writer is the piece packer's own
            const LHAPieceReader reader{FillFromSource, &member};
            const LHAPieceOutcome pieces = EncodePiecesFrom(engine, text.get(), have, reader,
                                                            {WriteToSink, &output}, limit, asked);
            outcome.limitReached = pieces.limitReached && !output.refused;
        }
    }
    outcome.originalSize = member.read;
    outcome.packedSize = output.written;
    outcome.crc = engine.runningCrc;
    outcome.stopped = output.refused;
    return outcome;
}

uint16_t StoreBytes(LHAEngineContext& e, const uint8_t* source, uint32_t count,
                    uint8_t* destination) {
    e.runningCrc = 0;
    if (count == 0) return 0;
    std::memcpy(destination, source, count);
    return AddBytesToCrc(e, destination, count);
}

}  // namespace corvane
