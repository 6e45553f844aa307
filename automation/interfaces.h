// The two dual interfaces of the component, in virtual-table order after IDispatch.
// Property gets carry the get_ prefix of the platform's convention; every member
// returns an HRESULT.
#pragma once

#include "automation/identifiers.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane {

class ILHAArchive : public IDispatch {
  public:
    virtual HRESULT LoadFromMemory(VARIANT* ByteArray) = 0;                             // dispid 1
    virtual HRESULT Reset() = 0;                                                        // dispid 2
    virtual HRESULT get_Count(VARIANT* pVal) = 0;                                       // dispid 3
    virtual HRESULT get_File(VARIANT* Index, VARIANT* pVal) = 0;                        // dispid 4
    virtual HRESULT get__NewEnum(IUnknown** retval) = 0;                                // dispid -4
    virtual HRESULT get_LastError(VARIANT* pVal) = 0;                                   // dispid 5
    virtual HRESULT Pack(VARIANT* FileName, VARIANT* ByteArray, VARIANT* NewFile) = 0;  // 6
    virtual HRESULT SaveToMemory(VARIANT* DestinationByteArray) = 0;                    // dispid 7
    virtual HRESULT Delete(LONG FileIndex) = 0;                                         // dispid 8
    virtual HRESULT get_FindFile(VARIANT* FileName, VARIANT* pVal) = 0;                 // dispid 9

  protected:
    ~ILHAArchive() = default;
};

class ILHAFile : public IDispatch {
  public:
    virtual HRESULT get_FileName(VARIANT* pVal) = 0;                         // dispid 1
    virtual HRESULT get_PackMethod(VARIANT* pVal) = 0;                       // dispid 2
    virtual HRESULT get_PackedSize(VARIANT* pVal) = 0;                       // dispid 3
    virtual HRESULT get_OriginalSize(VARIANT* pVal) = 0;                     // dispid 4
    virtual HRESULT get_DateStamp(VARIANT* pVal) = 0;                        // dispid 5
    virtual HRESULT Unpack(VARIANT* ByteArray) = 0;                          // dispid 6
    virtual HRESULT Pack(VARIANT* ByteArray, VARIANT* PackedByteArray) = 0;  // dispid 7
    virtual HRESULT SaveToMemory(VARIANT* DestinationByteArray) = 0;         // dispid 8

  protected:
    ~ILHAFile() = default;
};

}  // namespace corvane
