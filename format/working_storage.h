// The engine's working storage: the encoder's buffers in a thread's engine context,
// obtained on first use and released with the context (when the thread ends, or when the
// module unloads). The driver lends them to each encode (encode_driver.cpp); the
// encoder's set-up replaces textBuffer by a fresh block. The decoders need none of them:
// they write into the caller's output, or (streaming) into a window the codec driver
// obtains for the member. Nothing in these buffers carries over from
// one call to the next.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint32_t kHashHeadsBytes = 524288;
inline constexpr uint32_t kChainLinksBytes = 524288;
inline constexpr uint32_t kTextBufferBytes = 327944;
inline constexpr uint32_t kChainOverflowBytes = 32768;

struct LHAWorkingStorage {
    uint32_t* hashHeads;
    uint32_t* chainLinks;
    uint8_t* textBuffer;
    uint32_t textBufferSize;  // bytes in the current textBuffer block
    uint8_t* chainOverflow;
    uint8_t* parseScratch;  // the near-optimal levels' tables, obtained on their first use

    ~LHAWorkingStorage();
};

// Obtains those of the four buffers w lacks (throws std::bad_alloc if one cannot be
// had; what was obtained stays).
void AllocateWorkingStorage(LHAWorkingStorage& w);
// Obtains parseScratch of `bytes` where it is missing (throws std::bad_alloc).
void AllocateParseScratch(LHAWorkingStorage& w, uint32_t bytes);
void FreeWorkingStorage(LHAWorkingStorage& w);

// Replaces w's textBuffer by a fresh block of at least `bytes` (and at least
// kTextBufferBytes); returns false, with no buffer left, if none can be had.
bool ReplaceTextBuffer(LHAWorkingStorage& w, uint32_t bytes);

}  // namespace corvane
