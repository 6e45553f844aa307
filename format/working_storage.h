// The engine's process-wide working storage: four buffers obtained when the module
// starts and released when it ends. The decoder's dictionary and the encoder's text
// window share textBuffer, which each of them replaces by a fresh block before use.
// Nothing in these buffers carries over from one call to the next.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint32_t kHashHeadsBytes = 524288;
inline constexpr uint32_t kChainLinksBytes = 524288;
inline constexpr uint32_t kTextBufferBytes = 65792;
inline constexpr uint32_t kChainOverflowBytes = 32768;

extern uint32_t* hashHeads;
extern uint32_t* chainLinks;
extern uint8_t* textBuffer;
extern uint32_t textBufferSize;  // bytes in the current textBuffer block
extern uint8_t* chainOverflow;

// Obtains all four buffers (throws std::bad_alloc if one cannot be had).
void AllocateWorkingStorage();
void FreeWorkingStorage();

// Replaces textBuffer by a fresh block of at least `bytes` (and at least
// kTextBufferBytes); returns false, with no buffer left, if none can be had.
bool ReplaceTextBuffer(uint32_t bytes);

}  // namespace corvane
