// Reading one member header (levels 0 to 3, with extended headers) from a memory file
// into an LHAHeader, and the name and time conversions that go with it. The reader keeps
// no state between calls: each header is read into a buffer of its own.
#pragma once

#include <cstdint>

#include "format/header.h"
#include "format/memory_file.h"

namespace corvane {

// Reads the header at the source's position. True: the record is filled and the source
// stands on the first packed byte. False: no member; headerSize is kEndOfArchiveMark
// when the end-of-archive byte was read, anything else means a bad header.
bool ReadHeader(MemoryFile& source, LHAHeader& record);

// MS-DOS date-time to Unix seconds, fields taken as they stand (no time zone).
int64_t DosTimeToUnix(uint32_t dosTime);

// Replaces every '/', '\\' and 0xFF character of a NUL-terminated name in place. In a
// double-byte code page the second byte of a character is left alone.
void ReplaceSeparators(char* name, char replacement);

// The name rules, applied in place to a whole NUL-terminated name. Letters are ASCII
// letters; in the calling thread's code page, only bytes that are characters of their
// own are folded or turned into separators (see header_reader.cpp).
void NormaliseMsDosName(char* name);
void NormaliseOtherName(char* name);

}  // namespace corvane
