#include "format/engine_context.h"

#include <memory>

namespace corvane {

namespace {

thread_local std::unique_ptr<LHAEngineContext> threadContext;

}  // namespace

LHAEngineContext& ThreadEngineContext() {
    if (!threadContext) threadContext.reset(new LHAEngineContext{});
    return *threadContext;
}

}  // namespace corvane
