// The archive's SaveToMemory: every entry written as its header and its packed bytes, in
// archive order, ending with the end-of-archive byte (archive/member_writer.h). (Pack and
// the other members that add entries are in archive/archive_pack.cpp.)
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/entry_list_lock.h"
#include "archive/error_report.h"
#include "archive/member_writer.h"
#include "automation/string_table.h"
#include "platform/code_page.h"

namespace corvane {

HRESULT CLHAArchive::SaveToMemory(VARIANT* DestinationByteArray) {
    if (DestinationByteArray == nullptr) return E_POINTER;
    EntryListLock lock;
    VariantClear(DestinationByteArray);
    if (entries.empty()) return S_OK;
    try {
        std::vector<CLHAFile*> members;
        members.reserve(entries.size());
        for (const auto& entry : entries) members.push_back(entry.Get());
        if (SUCCEEDED(SaveMembers(DestinationByteArray, members.data(), members.size())))
            return S_OK;
    } catch (const std::bad_alloc&) {
    }
    ReportError(CLSID_LHAArchive, kMsgUnhandledException);
    return E_FAIL;
}

}  // namespace corvane
