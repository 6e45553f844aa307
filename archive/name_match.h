// Comparing member names as FindFile does: whole characters of the narrow multibyte
// encoding, ASCII letters matching their other case. A double-byte character's trail
// byte is never case-folded, so two different Shift-JIS characters never match.
#pragma once

#include <cstdint>

namespace corvane {

bool NamesMatch(const char* stored, const char* wanted, uint32_t codePage);

}  // namespace corvane
