// On Windows the per-thread slots are the system's fiber-local storage (kernel32), which
// runs a slot's callback when a thread ends, as the POSIX form does.
// clang-format off
// The platform's names first: the system's headers then define macros of the same
// names (TRUE, FALSE), which must not reach them.
#include "os/thread_storage.h"
#undef STDAPI
#include <windows.h>
// clang-format on

namespace corvane {

DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
    return ::FlsAlloc(reinterpret_cast<::PFLS_CALLBACK_FUNCTION>(callback));
}
BOOL FlsFree(DWORD index) {
    return ::FlsFree(index);
}
void* FlsGetValue(DWORD index) {
    return ::FlsGetValue(index);
}
BOOL FlsSetValue(DWORD index, void* value) {
    return ::FlsSetValue(index, value);
}

}  // namespace corvane
