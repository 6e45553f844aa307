// Writing one member header from an LHAHeader record. Only the last component of the
// record's name is written: the part after its last separator ('/', '\\' or 0xFF; in a
// double-byte code page a 0x5C that is the second byte of a character is not one).
#pragma once

#include "format/header.h"
#include "format/memory_file.h"

namespace corvane {

// Appends the header bytes for record at the sink's position. As a side effect, every
// separator of the record's name becomes '/'. Throws std::bad_alloc when the sink cannot
// grow.
void WriteHeader(MemoryFile& sink, LHAHeader& record);

}  // namespace corvane
