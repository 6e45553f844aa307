// Working storage lives as long as its engine context. Each buffer's first word is zeroed
// when obtained; everything else is initialised by the code that uses it.
#include "format/working_storage.h"

#include <cstring>
#include <new>

namespace corvane {

namespace {

// bytes must be a multiple of sizeof(T) and at least 4, since the division drops a remainder and
// the memset writes four bytes. For example, 524288 bytes of uint32_t give 131072 entries.
template <typename T>
T* Obtain(uint32_t bytes) {
    T* block = new T[bytes / sizeof(T)];
    std::memset(block, 0, 4);
    return block;
}

// Nulling the pointer makes a second release harmless and lets AllocateWorkingStorage see that the
// buffer is missing.
template <typename T>
void Release(T*& block) {
    delete[] block;
    block = nullptr;
}

}  // namespace

LHAWorkingStorage::~LHAWorkingStorage() {
    FreeWorkingStorage(*this);
}

// The null tests need w to be value-initialised before the first call, because its pointers have
// no initialisers.
void AllocateWorkingStorage(LHAWorkingStorage& w) {
    if (w.hashHeads == nullptr) w.hashHeads = Obtain<uint32_t>(kHashHeadsBytes);
    if (w.chainLinks == nullptr) w.chainLinks = Obtain<uint32_t>(kChainLinksBytes);
    if (w.textBuffer == nullptr) {
        w.textBuffer = Obtain<uint8_t>(kTextBufferBytes);
        w.textBufferSize = kTextBufferBytes;
    }
    if (w.chainOverflow == nullptr) w.chainOverflow = Obtain<uint8_t>(kChainOverflowBytes);
}

void FreeWorkingStorage(LHAWorkingStorage& w) {
    Release(w.hashHeads);
    Release(w.chainLinks);
    Release(w.textBuffer);
    w.textBufferSize = 0;
    Release(w.chainOverflow);
    Release(w.parseScratch);
}

// A block already present is kept whatever its size, so a later, larger request does not enlarge
// it.
void AllocateParseScratch(LHAWorkingStorage& w, uint32_t bytes) {
    if (w.parseScratch == nullptr) w.parseScratch = Obtain<uint8_t>(bytes);
}

bool ReplaceTextBuffer(LHAWorkingStorage& w, uint32_t bytes) {
    // The old block goes first, so both are never held together; its text is lost even when the
    // new allocation fails.
    Release(w.textBuffer);
    w.textBufferSize = 0;
    const uint32_t size = bytes > kTextBufferBytes ? bytes : kTextBufferBytes;
    w.textBuffer = new (std::nothrow) uint8_t[size];
    if (w.textBuffer == nullptr) return false;
    w.textBufferSize = size;
    return true;
}

}  // namespace corvane
