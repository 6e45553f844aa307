/*
 * Builds a COM error object from a message and makes it the calling thread's current one. The
 * overload taking an identifier only finds the text and hands it to the other; neither returns a
 * result, so a report that cannot be created is dropped silently.
 */
#include "archive/error_report.h"

#include <cstdio>
#include <string>

#include "automation/string_table.h"
#include "platform/code_page.h"
#include "platform/error_info.h"
#include "platform/registry.h"

namespace corvane {

void ReportError(REFCLSID source, uint32_t messageId) {
    // Messages are loaded into a narrow buffer of 1024 characters, as resource strings are.
    char text[1024];
    const char* message = LoadMessageString(messageId);
    // Text past 1023 characters is cut, which leaves room for the terminating NUL.
    std::snprintf(text, sizeof text, "%s", message != nullptr ? message : "Unknown Error");
    ReportError(source, text);
}

void ReportError(REFCLSID source, const char* text) {
    std::u16string description = NarrowToWide(text);

    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(GUID_NULL);

    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(source, &progId)) && progId != nullptr) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    create->SetDescription(description.data());

    ComPtr<IErrorInfo> info;
    // SetErrorInfo takes its own reference, so info can release its one on return.
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
        SetErrorInfo(0, info.Get());
}

}  // namespace corvane
