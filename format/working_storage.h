// The engine's working storage: four buffers per thread, obtained on the thread's first
// use and released when the thread ends. The encoder's text window is textBuffer, which
// it replaces by a fresh block before use (the decoder writes straight into its output
// and needs none of them). Nothing in these buffers carries over from one call to the
// next.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint32_t kHashHeadsBytes = 524288;
inline constexpr uint32_t kChainLinksBytes = 524288;
inline constexpr uint32_t kTextBufferBytes = 65792;
inline constexpr uint32_t kChainOverflowBytes = 32768;

extern thread_local uint32_t* hashHeads;
extern thread_local uint32_t* chainLinks;
extern thread_local uint8_t* textBuffer;
extern thread_local uint32_t textBufferSize;  // bytes in the current textBuffer block
extern thread_local uint8_t* chainOverflow;

// Obtains those of the four buffers this thread lacks (throws std::bad_alloc if one
// cannot be had); they are released when the thread ends.
void AllocateWorkingStorage();
void FreeWorkingStorage();

// Releases the buffers of every thread, when the module that holds the engine unloads.
void ReleaseAllWorkingStorage();

// Replaces textBuffer by a fresh block of at least `bytes` (and at least
// kTextBufferBytes); returns false, with no buffer left, if none can be had.
bool ReplaceTextBuffer(uint32_t bytes);

}  // namespace corvane
