// Working storage lives from a thread's first use to the thread's end. Each buffer's first word is
// zeroed when obtained; everything else is initialised by the code that uses it.
#include "format/working_storage.h"

#include <cstring>
#include <new>

namespace corvane {

thread_local uint32_t* hashHeads = nullptr;
thread_local uint32_t* chainLinks = nullptr;
thread_local uint8_t* textBuffer = nullptr;
thread_local uint32_t textBufferSize = 0;
thread_local uint8_t* chainOverflow = nullptr;

namespace {

// Releases the thread's buffers when the thread ends.
struct ThreadStorageRelease {
    ~ThreadStorageRelease() { FreeWorkingStorage(); }
};
thread_local ThreadStorageRelease threadStorageRelease;

template <typename T>
T* Obtain(uint32_t bytes) {
    T* block = new T[bytes / sizeof(T)];
    std::memset(block, 0, 4);
    return block;
}

template <typename T>
void Release(T*& block) {
    delete[] block;
    block = nullptr;
}

}  // namespace

void AllocateWorkingStorage() {
    (void)&threadStorageRelease;  // constructed with the thread's first buffer
    if (hashHeads == nullptr) hashHeads = Obtain<uint32_t>(kHashHeadsBytes);
    if (chainLinks == nullptr) chainLinks = Obtain<uint32_t>(kChainLinksBytes);
    if (textBuffer == nullptr) {
        textBuffer = Obtain<uint8_t>(kTextBufferBytes);
        textBufferSize = kTextBufferBytes;
    }
    if (chainOverflow == nullptr) chainOverflow = Obtain<uint8_t>(kChainOverflowBytes);
}

void FreeWorkingStorage() {
    Release(hashHeads);
    Release(chainLinks);
    Release(textBuffer);
    textBufferSize = 0;
    Release(chainOverflow);
}

bool ReplaceTextBuffer(uint32_t bytes) {
    (void)&threadStorageRelease;
    Release(textBuffer);
    textBufferSize = 0;
    const uint32_t size = bytes > kTextBufferBytes ? bytes : kTextBufferBytes;
    textBuffer = new (std::nothrow) uint8_t[size];
    if (textBuffer == nullptr) return false;
    textBufferSize = size;
    return true;
}

}  // namespace corvane
