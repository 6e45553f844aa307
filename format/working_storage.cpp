// Working storage lives from a thread's first use to the thread's end. Each buffer's first word is
// zeroed when obtained; everything else is initialised by the code that uses it.
#include "format/working_storage.h"

#include <cstring>
#include <new>
#include <thread>

#include "platform/thread_storage.h"

namespace corvane {

thread_local uint32_t* hashHeads = nullptr;
thread_local uint32_t* chainLinks = nullptr;
thread_local uint8_t* textBuffer = nullptr;
thread_local uint32_t textBufferSize = 0;
thread_local uint8_t* chainOverflow = nullptr;

namespace {

// The thread's buffers are also recorded in a per-thread slot of the platform, which
// releases them when the thread ends, or when the module unloads for every thread still
// running. (A thread_local object with a destructor would keep the module loaded for as
// long as any thread that used it lives.)
struct ThreadBuffers {
    uint32_t* hashHeads;
    uint32_t* chainLinks;
    uint8_t* textBuffer;
    uint8_t* chainOverflow;
    std::thread::id owner;
};

void ReleaseBuffers(void* held) {
    auto* buffers = static_cast<ThreadBuffers*>(held);
    delete[] buffers->hashHeads;
    delete[] buffers->chainLinks;
    delete[] buffers->textBuffer;
    delete[] buffers->chainOverflow;
    // At its own thread's end the thread's pointers go too (the main thread's end comes
    // before the module's static objects are destroyed at exit).
    if (buffers->owner == std::this_thread::get_id()) {
        hashHeads = chainLinks = nullptr;
        textBuffer = chainOverflow = nullptr;
        textBufferSize = 0;
    }
    delete buffers;
}

DWORD BufferSlot() {
    static const DWORD slot = FlsAlloc(ReleaseBuffers);
    return slot;
}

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

// Records the thread's current buffers in its slot, making the record on first use;
// false when it cannot be made.
bool RecordBuffers() {
    const DWORD slot = BufferSlot();
    auto* held = static_cast<ThreadBuffers*>(FlsGetValue(slot));
    if (held == nullptr) {
        held = new (std::nothrow) ThreadBuffers{};
        if (held == nullptr || !FlsSetValue(slot, held)) {
            delete held;
            return false;
        }
    }
    *held = {hashHeads, chainLinks, textBuffer, chainOverflow, std::this_thread::get_id()};
    return true;
}

// Brings an existing record up to date (after buffers were released or replaced).
void UpdateRecord() {
    if (auto* held = static_cast<ThreadBuffers*>(FlsGetValue(BufferSlot())))
        *held = {hashHeads, chainLinks, textBuffer, chainOverflow, std::this_thread::get_id()};
}

}  // namespace

void AllocateWorkingStorage() {
    try {
        if (hashHeads == nullptr) hashHeads = Obtain<uint32_t>(kHashHeadsBytes);
        if (chainLinks == nullptr) chainLinks = Obtain<uint32_t>(kChainLinksBytes);
        if (textBuffer == nullptr) {
            textBuffer = Obtain<uint8_t>(kTextBufferBytes);
            textBufferSize = kTextBufferBytes;
        }
        if (chainOverflow == nullptr) chainOverflow = Obtain<uint8_t>(kChainOverflowBytes);
    } catch (const std::bad_alloc&) {
        if (!RecordBuffers()) FreeWorkingStorage();  // what was obtained stays recorded
        throw;
    }
    if (!RecordBuffers()) {
        FreeWorkingStorage();
        throw std::bad_alloc();
    }
}

void FreeWorkingStorage() {
    Release(hashHeads);
    Release(chainLinks);
    Release(textBuffer);
    textBufferSize = 0;
    Release(chainOverflow);
    UpdateRecord();
}

void ReleaseAllWorkingStorage() {
    FreeWorkingStorage();
    FlsFree(BufferSlot());
}

bool ReplaceTextBuffer(uint32_t bytes) {
    Release(textBuffer);
    textBufferSize = 0;
    const uint32_t size = bytes > kTextBufferBytes ? bytes : kTextBufferBytes;
    textBuffer = new (std::nothrow) uint8_t[size];
    if (textBuffer != nullptr) textBufferSize = size;
    if (!RecordBuffers()) {
        Release(textBuffer);
        textBufferSize = 0;
        UpdateRecord();
        return false;
    }
    return textBuffer != nullptr;
}

}  // namespace corvane
