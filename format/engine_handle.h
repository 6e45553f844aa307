// The engine context as the engine's clients hold it: an opaque record, one per thread,
// that every driver call takes and works on. What it holds (engine_context.h) is the
// engine's own business; a client only asks for its thread's context and hands it on.
#pragma once

namespace corvane {

struct LHAEngineContext;

// The calling thread's context, made on its first use. Throws std::bad_alloc when that
// first use finds no memory for it.
LHAEngineContext& ThreadEngineContext();

// Releases the context of every thread, when the module that holds the engine unloads.
void ReleaseEngineContexts();

}  // namespace corvane
