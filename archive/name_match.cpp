#include "archive/name_match.h"

#include "platform/code_page.h"

namespace corvane {

namespace {

uint8_t FoldCase(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

}  // namespace

bool NamesMatch(const char* stored, const char* wanted, uint32_t codePage) {
    while (*stored != '\0' && *wanted != '\0') {
        if (CharNextExA(codePage, stored) == stored + 2) {
            // A double-byte character compares exactly: its second byte may look like an
            // ASCII letter but is no letter. wanted[1] is at worst its terminating NUL.
            if (stored[0] != wanted[0] || stored[1] != wanted[1]) return false;
            stored += 2;
            wanted += 2;
            continue;
        }
        if (FoldCase(static_cast<uint8_t>(*stored)) != FoldCase(static_cast<uint8_t>(*wanted)))
            return false;
        ++stored;
        ++wanted;
    }
    return *stored == *wanted;
}

}  // namespace corvane
