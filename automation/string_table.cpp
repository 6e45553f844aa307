/*
 * Turns a message identifier into its fixed English text by walking a small constant table, with
 * null for an identifier that has no row.
 */
#include "automation/string_table.h"

namespace corvane {

namespace {

struct Entry {
    uint32_t id;
    const char* text;
};

// Adjacent literals join with nothing between them, so a split text carries its own space at the
// break.
constexpr Entry kStringTable[] = {
    {kMsgNeedsByteArray, "Operation requires SAFEARRAY of type BYTE/VT_UI1"},
    {kMsgArrayAccessFailed, "Access to SAFEARRAY failed"},
    {kMsgScanFailed, "LHA Scan failed"},
    {kMsgUnhandledException, "Unhandled Exception"},
    {kMsgCrcError, "CRC error on compressed data"},
    {kMsgInvalidIndex, "Invalid index value"},
    {kMsgFileNotFound, "File not found in archive"},
    {kMsgMemberDamaged,
     "Member %s is damaged: its packed data runs past the end of the archive it was loaded "
     "from"},
    {kMsgSaveTooLarge,
     "The saved archive would be larger than 2 GiB, more than a byte array "
     "holds"},
    {kMsgOutOfMemory, "Not enough memory to save the archive"},
};

}  // namespace

// Returns the literal itself: callers must not free it, and a %s in it is still unfilled.
const char* LoadMessageString(uint32_t id) {
    for (const Entry& entry : kStringTable) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}

}  // namespace corvane
