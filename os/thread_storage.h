// Per-thread storage that a module can own and give up: an index names one slot in every
// thread; each thread sees its own value. When a thread ends, the callback given at
// allocation runs for that thread's value; when the index is freed (as a module does
// before it is unloaded), the callback runs at once for the value of every thread still
// running, so that no thread later calls back into code that is gone. This is what a
// module uses instead of thread_local objects with destructors, which would keep it
// loaded for as long as any thread that used it lives.
//
// Once a thread's values have been released at its end (for the main thread: at exit,
// before static objects are destroyed), FlsGetValue gives null and FlsSetValue FALSE in
// that thread. Values are read and written by their own thread without a lock; FlsFree must not run
// while another thread still uses the index (a module frees it only once no object is
// left).
#pragma once

#include "platform/scalar_types.h"

namespace corvane {

using PFLS_CALLBACK_FUNCTION = void (*)(void* value);
inline constexpr DWORD FLS_OUT_OF_INDEXES = 0xFFFFFFFFU;

// A new index whose value is null in every thread; FLS_OUT_OF_INDEXES when all are taken.
// callback may be null.
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback);

// Runs the callback for every thread's non-null value, then frees the index. FALSE for
// an index not allocated.
BOOL FlsFree(DWORD index);

// The calling thread's value (null until set, or for an index not allocated).
void* FlsGetValue(DWORD index);

// Sets the calling thread's value. FALSE for an index not allocated.
BOOL FlsSetValue(DWORD index, void* value);

}  // namespace corvane
