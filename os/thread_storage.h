// Per-thread storage that a module can own and give up: an index names one slot in every
// thread; each thread sees its own value. When a thread ends, the callback given at
// allocation runs for that thread's value; when the index is freed (as a module does
// before it is unloaded), the callback runs at once for the value of every thread still
// running, so that no thread later calls back into code that is gone. This is what a
// module uses instead of thread_local objects with destructors, which would keep it
// loaded for as long as any thread that used it lives.
//
// Once a thread's values have been released at its end (for the main thread: at exit,
// before static objects are destroyed), FlsGetValue gives null and FlsSetValue 0 in that
// thread. Values are read and written by their own thread without a lock; FlsFree must
// not run while another thread still uses the index (a module frees it only once no
// object is left).
//
// The calls are the system's (kernel32 on Windows), with its types spelled as what they
// are: an index is a DWORD (uint32_t), a success a nonzero BOOL (int32_t).
#pragma once

#include <cstdint>

namespace corvane {

using PFLS_CALLBACK_FUNCTION = void (*)(void* value);
inline constexpr uint32_t FLS_OUT_OF_INDEXES = 0xFFFFFFFFU;

// A new index whose value is null in every thread; FLS_OUT_OF_INDEXES when all are taken.
// callback may be null.
uint32_t FlsAlloc(PFLS_CALLBACK_FUNCTION callback);

// Runs the callback for every thread's non-null value, then frees the index. 0 for an
// index not allocated.
int32_t FlsFree(uint32_t index);

// The calling thread's value (null until set, or for an index not allocated).
void* FlsGetValue(uint32_t index);

// Sets the calling thread's value. 0 for an index not allocated.
int32_t FlsSetValue(uint32_t index, void* value);

}  // namespace corvane
