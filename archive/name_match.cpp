#include "archive/name_match.h"

#include "platform/code_page.h"

namespace corvane {

namespace {

uint8_t FoldCase(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

}  // namespace

bool NamesMatch(const char* stored, const char* wanted, uint32_t codePage) {
    const auto* a = reinterpret_cast<const uint8_t*>(stored);
    const auto* b = reinterpret_cast<const uint8_t*>(wanted);
    while (*a != 0 && *b != 0) {
        if (IsDBCSLeadByteEx(codePage, *a)) {
            // A whole double-byte character compares exactly; a lone lead byte at the end
            // compares as itself.
            if (a[0] != b[0]) return false;
            if (a[1] == 0 || b[1] == 0) return a[1] == b[1];
            if (a[1] != b[1]) return false;
            a += 2;
            b += 2;
            continue;
        }
        if (FoldCase(*a) != FoldCase(*b)) return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace corvane
