// The archive's SaveToMemory: every entry written as its header and its packed bytes, in
// archive order, ending with the end-of-archive byte (archive/member_writer.h); an archive
// it cannot save (a damaged member, too large a whole) is refused with the reason. (Pack
// and the other members that add entries are in archive/archive_pack.cpp.)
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
    std::string problem;
    try {
        std::vector<CLHAFile*> members;
        members.reserve(entries.size());
        for (const auto& entry : entries) members.push_back(entry.Get());
        if (SUCCEEDED(SaveMembers(DestinationByteArray, members.data(), members.size(),
                                  SaveEnd::kEndOfArchive, &problem)))
            return S_OK;
    } catch (const std::bad_alloc&) {
        problem.clear();
    }
    if (problem.empty())
        ReportError(CLSID_LHAArchive, kMsgOutOfMemory);
    else
        ReportError(CLSID_LHAArchive, problem.c_str());
    return E_FAIL;
}

}  // namespace corvane
