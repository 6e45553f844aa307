#include "archive/name_match.h"

namespace corvane {

namespace {

// Lead bytes of the double-byte code pages the component knows (932: Shift-JIS).
bool IsLeadByte(uint32_t codePage, uint8_t byte) {
    return codePage == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

uint8_t FoldCase(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

}  // namespace

bool NamesMatch(const char* stored, const char* wanted, uint32_t codePage) {
    const auto* a = reinterpret_cast<const uint8_t*>(stored);
    const auto* b = reinterpret_cast<const uint8_t*>(wanted);
    while (*a != 0 && *b != 0) {
        if (IsLeadByte(codePage, *a)) {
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
