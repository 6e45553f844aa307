// On Windows the per-thread slots are the system's fiber-local storage (kernel32), which
// runs a slot's callback when a thread ends, as the POSIX form does.
// clang-format off
#include "os/thread_storage.h"
#include <windows.h>
// clang-format on

namespace corvane {

uint32_t FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
    return ::FlsAlloc(reinterpret_cast<::PFLS_CALLBACK_FUNCTION>(callback));
}
int32_t FlsFree(uint32_t index) {
    return ::FlsFree(index);
}
void* FlsGetValue(uint32_t index) {
    return ::FlsGetValue(index);
}
int32_t FlsSetValue(uint32_t index, void* value) {
    return ::FlsSetValue(index, value);
}

}  // namespace corvane
