// The tool's view of the component: it loads archives and reads members only through
// the LHAArchive and LHAFile interfaces, as any client does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "platform/safearray.h"
#include "platform/unknown.h"

namespace corvane::cli {

// A member's properties, as ILHAFile and ILHAFile2 give them (ILHAFile2's left unset
// when the module offers only ILHAFile).
struct MemberInfo {
    std::u16string name;
    std::string method;
    uint64_t packedSize = 0;
    uint64_t originalSize = 0;
    DATE date = 0;
    int level = -1;  // the header level, -1 when not told
    bool hasUnixTime = false;
    int64_t unixTime = 0;  // seconds since 1970 UTC
    bool hasMode = false;
    uint32_t mode = 0;  // st_mode as stored, type bits included
    bool hasIds = false;
    uint32_t userId = 0, groupId = 0;
    std::u16string userName, groupName;  // empty when none
    bool isLink = false;
    std::u16string linkTarget;
    bool isFolder = false;  // a -lhd- member that is not a link
    uint8_t osId = 0;
    bool hasCrc = false;
    uint16_t crc = 0;
    uint8_t attributes = 0;  // MS-DOS attribute byte
    ComPtr<ILHAFile> file;
    ComPtr<ILHAFile2> file2;  // null when the module offers only ILHAFile
};

// A new archive object; null only when the component cannot create one.
ComPtr<ILHAArchive> NewArchive();

enum class LoadOutcome {
    kLoaded,
    kUnreadable,  // the file could not be read: nothing was loaded
    kNotArchive,  // the file holds no archive (nor is it an empty one): nothing was loaded
    kLoadFailed,  // the component's load failed: the members before the failure are kept
};

// Reads the file at path and loads it, from the archive inside it when it is a
// self-extracting program. error says what went wrong unless the outcome is kLoaded. A
// file that is neither empty, nor the end byte alone, nor holds any member is no
// archive; one whose first header is damaged is a failed load.
struct LoadOptions {
    // Set the calling thread's code page to the one the names are in
    // (cli/name_code_page.h): the archive is loaded in 1252, whose names keep every byte
    // as stored, and loaded again in the code page they tell when that is another (the
    // component applies its name rules while it loads, character by character).
    bool guessCodePage = false;
    // A path of "-" is standard input.
    bool dashIsStandardInput = false;
    // Read the file whole into a byte array even when it is large: it is to be replaced
    // while the archive is loaded, and a stream over it would hold it open (on Windows,
    // where a file open for reading cannot be renamed over).
    bool readWhole = false;
};

LoadOutcome ReadAndLoadArchive(ILHAArchive* archive, const std::string& path, std::string& error,
                               const LoadOptions& options);

// ReadAndLoadArchive, true only when the outcome is kLoaded.
bool LoadArchiveFile(ILHAArchive* archive, const std::string& path, std::string& error,
                     const LoadOptions& options);

// The archive's members in order, with their properties.
std::vector<MemberInfo> ListMembers(ILHAArchive* archive);

// The position (0-based) in members of the member that FindFile gives for name (the
// last one of that name, in any case); false with error set when there is none.
bool FindMember(ILHAArchive* archive, const std::vector<MemberInfo>& members,
                const std::string& utf8Name, size_t& position, std::string& error);

// Unpacks the member into bytes; false with the component's message in error. With
// dataForkOnly, a member whose bytes a MacBinary header leads gives its data fork alone.
bool UnpackMember(ILHAFile* file, Variant& bytes, std::string& error);
bool UnpackMember(const MemberInfo& member, bool dataForkOnly, Variant& bytes, std::string& error);

// The bytes of a byte array the component made, locked for the view's lifetime.
class ByteArrayView {
  public:
    explicit ByteArrayView(const VARIANT& value);
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    SafeArrayData lock_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The description of the calling thread's error object (taking it), or a fallback text
// built from the HRESULT when none was posted. The component reports a failure it has no
// message of its own for (memory that cannot be had, above all) as "Unhandled Exception";
// with `unhandled` given, that text is replaced by it, which says what could not be done.
std::string TakeErrorDescription(HRESULT hr, const char* unhandled = nullptr);

}  // namespace corvane::cli
