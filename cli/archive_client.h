// The tool's view of the component: it loads archives and reads members only through
// the LHAArchive and LHAFile interfaces, as any client does.
#pragma once

#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "platform/unknown.h"

namespace corvane::cli {

struct MemberInfo {
    std::u16string name;
    std::string method;
    LONG packedSize = 0;
    LONG originalSize = 0;
    DATE date = 0;
};

// A new archive object; null only when the component cannot create one.
ComPtr<ILHAArchive> NewArchive();

// Reads the file at path and loads it. On failure, error holds what went wrong (the
// component's own message when the load itself failed) and the archive keeps the
// members loaded before the failure.
bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error);

// The archive's members in order, with their properties.
std::vector<MemberInfo> ListMembers(ILHAArchive* archive);

// The description of the calling thread's error object (taking it), or a fallback text
// built from the HRESULT when none was posted.
std::string TakeErrorDescription(HRESULT hr);

}  // namespace corvane::cli
