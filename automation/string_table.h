// The module's string table: the component's messages by identifier, in English
// (United States). The texts are part of the component's interface; callers match them.
#pragma once

#include <cstdint>

namespace corvane {

enum MessageId : uint32_t {
    kMsgNeedsByteArray = 1000,      // "Operation requires SAFEARRAY of type BYTE/VT_UI1"
    kMsgArrayAccessFailed = 1001,   // "Access to SAFEARRAY failed"
    kMsgScanFailed = 1002,          // "LHA Scan failed"
    kMsgUnhandledException = 1003,  // "Unhandled Exception"
    kMsgCrcError = 1004,            // "CRC error on compressed data"
    kMsgInvalidIndex = 1005,        // "Invalid index value"
    kMsgFileNotFound = 1006,        // "File not found in archive"
    kMsgMemberDamaged = 1007,       // "Member %s is damaged: ..." (the member's name)
    kMsgSaveTooLarge = 1008,        // "The saved archive would be larger than ..."
    kMsgOutOfMemory = 1009,         // "Not enough memory to save the archive"
};

// The text of a message, or nullptr when the table has no string with that identifier.
const char* LoadMessageString(uint32_t id);

}  // namespace corvane
