/*
 * Maps a message identifier to its English text by a linear search of one constant table; the
 * results point to string literals, so callers must not free them.
 */
#include "automation/string_table.h"

namespace corvane {

namespace {

struct Entry {
    uint32_t id;
    const char* text;
};

constexpr Entry kStringTable[] = {
    {kMsgNeedsByteArray, "Operation requires SAFEARRAY of type BYTE/VT_UI1"},
    {kMsgArrayAccessFailed, "Access to SAFEARRAY failed"},
    {kMsgScanFailed, "LHA Scan failed"},
    {kMsgUnhandledException, "Unhandled Exception"},
    {kMsgCrcError, "CRC error on compressed data"},
    {kMsgInvalidIndex, "Invalid index value"},
    {kMsgFileNotFound, "File not found in archive"},
};

}  // namespace

const char* LoadMessageString(uint32_t id) {
    for (const Entry& entry : kStringTable) {
        if (entry.id == id) return entry.text;
    }
    // Reached for identifiers outside 1000 to 1006.
    return nullptr;
}

}  // namespace corvane
