// CLHAArchive, the LHAArchive object: an archive held in memory as an ordered list of
// member entries. Loading scans the bytes header by header and copies each member's
// packed bytes, undecoded, into a new entry; nothing is decompressed until an entry's
// Unpack. The list holds one reference per entry; clients may keep entries beyond
// Delete, Reset or the archive's release.
#pragma once

#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "automation/dual_interface.h"
#include "automation/interfaces.h"
#include "component/com_object.h"
#include "format/memory_file.h"
#include "platform/error_info.h"

namespace corvane {

class CLHAArchive : public DualInterface<ILHAArchive2>, public ISupportErrorInfo {
  public:
    CLHAArchive() = default;
    virtual ~CLHAArchive() = default;

    HRESULT InternalQueryInterface(REFIID iid, void** object);
    void FinalRelease();

    // ILHAArchive
    HRESULT CORVANE_STDCALL LoadFromMemory(VARIANT* ByteArray) override;
    HRESULT CORVANE_STDCALL Reset() override;
    HRESULT CORVANE_STDCALL get_Count(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_File(VARIANT* Index, VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get__NewEnum(IUnknown** retval) override;
    HRESULT CORVANE_STDCALL get_LastError(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL Pack(VARIANT* FileName, VARIANT* ByteArray, VARIANT* NewFile) override;
    HRESULT CORVANE_STDCALL SaveToMemory(VARIANT* DestinationByteArray) override;
    HRESULT CORVANE_STDCALL Delete(LONG FileIndex) override;
    HRESULT CORVANE_STDCALL get_FindFile(VARIANT* FileName, VARIANT* pVal) override;

    // ILHAArchive2 (archive/archive_pack.cpp). New members go to the end of the list,
    // named as given with '\\' turned into '/'; a name with folders is saved with a
    // level-2 header. PackWith packs with a chosen method and level (CLHAFile::PackWith
    // says what they take); Pack is PackWith with both missing. AddFolder and AddLink add
    // a -lhd- member (level 2, OS id 'U', mode 040755 or 0120777, time stamp now); a
    // folder's name ends in '/', as a loaded one reads.
    HRESULT CORVANE_STDCALL AddFolder(VARIANT* Name, VARIANT* NewFile) override;
    HRESULT CORVANE_STDCALL AddLink(VARIANT* Name, VARIANT* Target, VARIANT* NewFile) override;
    HRESULT CORVANE_STDCALL PackWith(VARIANT* FileName, VARIANT* ByteArray, VARIANT* Method,
                                     VARIANT* Level, VARIANT* NewFile) override;
    // PackWith over the bytes a stream gives, to its end (CLHAFile::PackFromStream); the
    // name and the stream are the caller's still.
    HRESULT CORVANE_STDCALL PackFrom(VARIANT* FileName, VARIANT* Stream, VARIANT* Method,
                                     VARIANT* Level, VARIANT* NewFile) override;
    // An archive over a seekable stream (archive/archive_stream.cpp): loading reads the
    // headers from the stream's position on and leaves every member's packed bytes where
    // they lie; saving writes every member in pieces, copied from wherever it lies.
    HRESULT CORVANE_STDCALL LoadFromStream(VARIANT* Stream) override;
    HRESULT CORVANE_STDCALL SaveToStream(VARIANT* Stream) override;

    // ISupportErrorInfo
    HRESULT CORVANE_STDCALL InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    // Records and reports a scan failure (under the entry-list lock).
    HRESULT ScanFailed(uint32_t messageId);
    // Appends the entries a load found; reports failure (a message, 0 for none) after them.
    HRESULT AppendLoaded(std::vector<ComPtr<LHAFileObject>>& found, uint32_t failure);
    // Appends the new entry and hands the caller its IDispatch in NewFile.
    HRESULT Append(ComPtr<LHAFileObject> entry, VARIANT* NewFile);

    std::string lastErrorText;
    std::vector<ComPtr<LHAFileObject>> entries;
};

using LHAArchiveObject = ComObject<CLHAArchive>;

}  // namespace corvane
