// CLHAFile, the LHAFile object: one member of an archive, its parsed header and its
// packed bytes exactly as they follow the header. It reports the header's fields and
// unpacks the member on request; nothing is decoded before that.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/stream_source.h"
#include "automation/dual_interface.h"
#include "automation/interfaces.h"
#include "component/com_object.h"
#include "format/codec_driver.h"
#include "format/header.h"
#include "platform/error_info.h"

namespace corvane {

class CLHAFile : public DualInterface<ILHAFile2>, public ISupportErrorInfo {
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
    // A member of an archive loaded from a stream holds none of its packed bytes
    // (packedData is null): they lie in packedSource at packedOffset, sourceHeld of them
    // (fewer than packedLength where the stream ended first), read when they are needed.
    std::shared_ptr<StreamSource> packedSource;
    uint64_t packedOffset = 0;
    uint64_t sourceHeld = 0;

    // Where the packed bytes lie, for reading them in order (under the entry-list lock).
    PackedCursor PackedBytesLocked() const;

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

    // ILHAFile2 (archive/file_entry_header.cpp, but PackWith). A put that cannot take its
    // value (of a type that does not convert, DISP_E_TYPEMISMATCH; out of range or not
    // for this member, E_INVALIDARG with a message) changes nothing.
    HRESULT CORVANE_STDCALL put_DateStamp(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixTime(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixTime(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_Attributes(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_Attributes(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixMode(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixMode(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixUserId(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixUserId(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixGroupId(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixGroupId(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixUserName(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixUserName(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_UnixGroupName(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_UnixGroupName(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_IsFolder(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_LinkTarget(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_LinkTarget(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_HeaderLevel(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL put_HeaderLevel(VARIANT* newVal) override;
    HRESULT CORVANE_STDCALL get_OSId(VARIANT* pVal) override;
    HRESULT CORVANE_STDCALL get_CRC(VARIANT* pVal) override;
    // Pack with a chosen method and level, in the form an interface member takes: Method
    // is a number (5, 6 or 7) or an identifier ("-lh5-", "-lh6-", "-lh7-", any case);
    // Level a number 0 to 9 (codec/encode/pack_level.h). Either may be missing (VT_EMPTY,
    // VT_ERROR or a null pointer): -lh5-, and the method's default level. A method or
    // level outside those gives E_INVALIDARG with nothing consumed or changed.
    HRESULT CORVANE_STDCALL PackWith(VARIANT* ByteArray, VARIANT* Method, VARIANT* Level,
                                     VARIANT* PackedByteArray) override;
    // Whether the member's bytes begin with a MacBinary header (format/macbinary.h);
    // only a member that can be one is unpacked to tell.
    HRESULT CORVANE_STDCALL get_IsMacBinary(VARIANT* pVal) override;
    // Unpack, then the data fork alone when a MacBinary header leads the bytes.
    HRESULT CORVANE_STDCALL MacBinaryDataFork(VARIANT* ByteArray) override;
    // The member decoded into a stream (an ISequentialStream) in chunks, its CRC checked
    // at the end (archive/file_entry_stream.cpp).
    HRESULT CORVANE_STDCALL UnpackTo(VARIANT* Stream) override;

    // ISupportErrorInfo
    HRESULT CORVANE_STDCALL InterfaceSupportsErrorInfo(REFIID iid) override;

    // Packs the bytes the stream gives, to its end, into the entry with the streaming
    // encoder (archive/file_entry_stream.cpp). A member that does not pack smaller is
    // stored when the stream can seek back to where it began (it is an IStream), and
    // kept packed otherwise. Fails, with the entry as it was, on a stream that fails to
    // read or a packed form of 4 GiB or more.
    HRESULT PackFromStream(ISequentialStream* stream, const LHAPackRequest& request);

    // Sets the entry to a packed member (under the entry-list lock): the header's method,
    // sizes, CRC and time stamp of packing, and the packed bytes it now owns.
    void CommitPacked(const char* methodId, uint16_t crc, uint64_t originalSize,
                      uint64_t packedSize, std::unique_ptr<uint8_t[]> packed, int64_t now);

  private:
    HRESULT UnpackLocked(VARIANT* ByteArray);
    // Unpack of a member whose packed bytes lie in a stream: decoded in pieces into the
    // array, with Unpack's bounds and checks.
    HRESULT UnpackFromSource(const LHAHeader& member, PackedCursor cursor, VARIANT* ByteArray);
    HRESULT PackLocked(const uint8_t* bytes, uint32_t count, const LHAPackRequest& request,
                       VARIANT* PackedByteArray);
};

using LHAFileObject = ComObject<CLHAFile>;

// The request that PackWith's Method and Level stand for; false for one outside those.
bool PackRequestOf(const VARIANT* Method, const VARIANT* Level, LHAPackRequest& request);

// Reports that a member of originalSize bytes cannot be unpacked into one byte array,
// naming its size, and returns E_FAIL.
HRESULT TooLargeForByteArray(uint64_t originalSize);

// The most bytes a member of the method (a method number) can unpack to, from the held
// bytes of its packed data that the archive has and its declared packed size: Unpack
// takes a member that declares more for damaged before it allocates anything.
uint64_t MostOutput(int32_t method, uint64_t held, uint64_t declared);

// Unix seconds now (time() of the C library: UTC on every system).
int64_t CurrentUnixTime();

// The time stamp fields of a record set to the moment `seconds` (Unix, UTC) at the
// record's level: level 2's time field, or at levels 0 and 1 the MS-DOS date-time of
// that moment in local time (held to 1980-2107), and the Unix time (0x54) when the
// record carries one or `withUnixTime`.
void SetRecordTime(LHAHeader& header, int64_t seconds, bool withUnixTime);

}  // namespace corvane
