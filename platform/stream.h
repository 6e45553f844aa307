// Byte streams, in the platform's method order: ISequentialStream (Read, Write) and
// IStream (Seek, size, copying, transactions, locks, Stat, Clone). The object model takes
// a stream from its caller to unpack into, pack from, or load and save an archive over,
// so that a member or an archive of any size passes in pieces. The layouts are the
// system's, so that on Windows any host's stream (a file's, a script's) is one of these.
//
// Two makers of streams for clients and tests: one over a file (on Windows the shell's
// SHCreateStreamOnFileEx) and one over growing memory (on Windows CreateStreamOnHGlobal).
// A read past the end delivers fewer bytes (or none) and succeeds; a seek before the
// start fails with STG_E_INVALIDFUNCTION.
#pragma once

#include <string_view>

#include "platform/types.h"
#include "platform/unknown.h"

namespace corvane {

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001U);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002U);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005U);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009U);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001DU);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001EU);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070U);

// 64-bit positions and sizes as the stream members pass them (by value: eight bytes,
// as the system's unions of the same names).
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
    ULONGLONG QuadPart;
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// What Stat reports. The name (STATFLAG_DEFAULT) is the caller's to free; the
// platform's own streams have none and leave it null.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STGTY_STREAM = 2;

// Access modes of CreateStreamOnFile (the system's STGM values).
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_CREATE = 0x1000;

class ISequentialStream : public IUnknown {
  public:
    // Reads up to count bytes; *read (may be null) receives how many. At the end: S_OK
    // (or S_FALSE) with fewer bytes than asked, 0 once nothing is left.
    virtual HRESULT CORVANE_STDCALL Read(void* into, ULONG count, ULONG* read) = 0;
    // Writes count bytes; *written (may be null) receives how many were taken.
    virtual HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) = 0;

  protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
  public:
    virtual HRESULT CORVANE_STDCALL Seek(LARGE_INTEGER move, DWORD origin,
                                         ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT CORVANE_STDCALL SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CORVANE_STDCALL CopyTo(IStream* destination, ULARGE_INTEGER count,
                                           ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT CORVANE_STDCALL Commit(DWORD flags) = 0;
    virtual HRESULT CORVANE_STDCALL Revert() = 0;
    virtual HRESULT CORVANE_STDCALL LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                               DWORD lockType) = 0;
    virtual HRESULT CORVANE_STDCALL UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                                 DWORD lockType) = 0;
    virtual HRESULT CORVANE_STDCALL Stat(STATSTG* statistics, DWORD flags) = 0;
    virtual HRESULT CORVANE_STDCALL Clone(IStream** copy) = 0;

  protected:
    ~IStream() = default;
};

// Opens the file at path (UTF-8) as a stream: STGM_READ to read an existing file;
// STGM_CREATE | STGM_READWRITE (or STGM_WRITE) to create it, or empty it when it exists.
// STG_E_FILENOTFOUND, STG_E_ACCESSDENIED or another failure leave *stream null.
HRESULT CreateStreamOnFile(std::string_view path, DWORD mode, IStream** stream);

// A new empty stream over memory that grows as it is written.
HRESULT CreateMemoryStream(IStream** stream);

}  // namespace corvane
