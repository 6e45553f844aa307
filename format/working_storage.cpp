// Working storage lives from module start to module end. Each buffer's first word is
// zeroed when obtained; everything else is initialised by the code that uses it.
#include "format/working_storage.h"

#include <cstring>
#include <new>

namespace corvane {

uint32_t* hashHeads = nullptr;
uint32_t* chainLinks = nullptr;
uint8_t* textBuffer = nullptr;
uint32_t textBufferSize = 0;
uint8_t* chainOverflow = nullptr;

namespace {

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
    Release(textBuffer);
    textBufferSize = 0;
    const uint32_t size = bytes > kTextBufferBytes ? bytes : kTextBufferBytes;
    textBuffer = new (std::nothrow) uint8_t[size];
    if (textBuffer == nullptr) return false;
    textBufferSize = size;
    return true;
}

}  // namespace corvane
