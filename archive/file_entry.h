// CLHAFile, the LHAFile object: one member of an archive, its parsed header and its
// packed bytes exactly as they follow the header. It reports the header's fields and
// unpacks the member on request; nothing is decoded before that.
#pragma once

#include <cstdint>
#include <memory>

#include "automation/dual_interface.h"
#include "automation/interfaces.h"
#include "component/com_object.h"
#include "format/codec_driver.h"
#include "format/header.h"
#include "platform/error_info.h"

namespace corvane {

class CLHAFile : public DualInterface<ILHAFile>, public ISupportErrorInfo {
  public:
    CLHAFile() = default;
    virtual ~CLHAFile() = default;

    // The member's header; all fields 0 in a new entry.
    LHAHeader header{};
    // The packed bytes the archive really held for this member. A damaged archive may end
    // before the declared packedLength; the missing tail reads as zero bytes. Entries of
    // one load share the loaded bytes: packedStore owns them, packedData points into them.
    std::shared_ptr<uint8_t[]> packedStore;
    const uint8_t* packedData = nullptr;
    uint32_t packedHeld = 0;
    uint64_t packedLength = 0;

    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // ILHAFile
    HRESULT CORVANE_STDCALL get_FileName(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_PackMethod(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_PackedSize(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_OriginalSize(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_DateStamp(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL Unpack(VARIANT* ByteArray) override;
    HRESULT CORVANE_STDCALL Pack(VARIANT* ByteArray, VARIANT* PackedByteArray) override;
    HRESULT CORVANE_STDCALL SaveToMemory(VARIANT* DestinationByteArray) override;

    // ISupportErrorInfo
    HRESULT CORVANE_STDCALL InterfaceSupportsErrorInfo(REFIID iid) override;

    // Pack with a chosen method and level, in the form an interface member takes: Method
    // is a number (5, 6 or 7) or an identifier ("-lh5-", "-lh6-", "-lh7-", any case);
    // Level a number 0 to 9 (codec/encode/pack_level.h). Either may be missing (VT_EMPTY,
    // VT_ERROR or a null pointer): -lh5-, and the method's default level. A method or
    // level outside those gives E_INVALIDARG with nothing consumed or changed.
    HRESULT PackWith(VARIANT* ByteArray, VARIANT* Method, VARIANT* Level, VARIANT* PackedByteArray);

  private:
    HRESULT UnpackLocked(VARIANT* ByteArray);
    HRESULT PackLocked(const uint8_t* bytes, uint32_t count, const LHAPackRequest& request,
                       VARIANT* PackedByteArray);
};

using LHAFileObject = ComObject<CLHAFile>;

// The request that PackWith's Method and Level stand for; false for one outside those.
bool PackRequestOf(const VARIANT* Method, const VARIANT* Level, LHAPackRequest& request);

// The most bytes a member of the method (a method number) can unpack to, from the held
// bytes of its packed data that the archive has and its declared packed size: Unpack
// takes a member that declares more for damaged before it allocates anything.
uint64_t MostOutput(int32_t method, uint64_t held, uint64_t declared);

}  // namespace corvane
