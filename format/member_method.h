// Which decoder a member's packed data needs. Mostly that is the method identifier alone,
// but LHARK writes its own method under "-lh7-", the identifier of the standard one: a
// level-1 header with the OS id 0x20 (LHARK's mark) tells it apart. Nothing else does, so
// any other -lh7- member, at any other level or with any other OS id, is the standard
// method. The header keeps "-lh7-" (it is what PackMethod reports); only the decoder
// chosen differs.
#pragma once

#include <cstdint>

#include "format/header.h"

namespace corvane {

// The OS id byte LHARK writes.
inline constexpr uint8_t kLharkOsId = 0x20;

// The method number whose decoder reads the member's packed data: LookUpMethod of its
// identifier, but kMethodLk7 for LHARK's -lh7- members.
int32_t MemberMethod(const LHAHeader& header);

}  // namespace corvane
