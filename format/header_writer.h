// Writing one member header from an LHAHeader record, at the record's own level and with
// its whole path: the form each level gives a path (the name field at level 0, a 0x02
// directory header beside the name at levels 1 and 2), and every field the record
// carries (format/header.h says which). A link is written as "path|target".
#pragma once

#include "format/header.h"
#include "format/memory_file.h"

namespace corvane {

// Appends the header bytes for record at the sink's position. The record is not changed.
// Throws std::bad_alloc when the sink cannot grow.
void WriteHeader(MemoryFile& sink, const LHAHeader& record);

}  // namespace corvane
