// A thread's context lives in a per-thread slot of the platform rather than in a
// thread_local object with a destructor: a module with such objects could not be
// unloaded while any thread that used it lives. The slot releases the context when its
// thread ends, or, for every thread still running, when the module unloads
// (ReleaseEngineContexts).
#include "format/engine_context.h"

#include <memory>
#include <new>

#include "os/thread_storage.h"
#include "platform/scalar_types.h"

namespace corvane {

namespace {

void DeleteContext(void* context) {
    delete static_cast<LHAEngineContext*>(context);
}

DWORD ContextSlot() {
    static const DWORD slot = FlsAlloc(DeleteContext);
    return slot;
}

}  // namespace

LHAEngineContext& ThreadEngineContext() {
    const DWORD slot = ContextSlot();
    if (auto* context = static_cast<LHAEngineContext*>(FlsGetValue(slot))) return *context;
    auto made = std::make_unique<LHAEngineContext>();
    if (!FlsSetValue(slot, made.get())) throw std::bad_alloc();  // no slot to keep it in
    return *made.release();
}

void ReleaseEngineContexts() {
    FlsFree(ContextSlot());
}

}  // namespace corvane
