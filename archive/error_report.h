// Reporting a failure to the caller: an error object posted for the calling thread,
// with the reporting class's programmatic identifier as its source (when registered)
// and the message as its description. The HRESULT a failing method returns is E_FAIL
// whatever the message; the report only carries the text.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace corvane {

// Posts the text of a string-table message ("Unknown Error" when there is none).
void ReportError(REFCLSID source, uint32_t messageId);

// Posts the given narrow text (calling thread's code page).
void ReportError(REFCLSID source, const char* text);

}  // namespace corvane
