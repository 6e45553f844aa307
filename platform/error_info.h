// Error objects: the rich error information a failing method leaves for its caller.
// A reporter makes one with CreateErrorInfo, fills it through ICreateErrorInfo and posts
// its IErrorInfo with SetErrorInfo. Each thread has at most one current error object;
// GetErrorInfo takes it (afterwards the thread has none). Objects that offer error
// information say so through ISupportErrorInfo.
//
// Error objects do not lock the module: a thread's last error may outlive every object
// of the component.
#pragma once

#include "platform/types.h"
#include "platform/unknown.h"

namespace corvane {

class IErrorInfo : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL GetGUID(GUID* guid) = 0;
    // The getters return a new string the caller frees; null for a field never set.
    virtual HRESULT CORVANE_STDCALL GetSource(BSTR* source) = 0;
    virtual HRESULT CORVANE_STDCALL GetDescription(BSTR* description) = 0;
    virtual HRESULT CORVANE_STDCALL GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT CORVANE_STDCALL GetHelpContext(ULONG* helpContext) = 0;

  protected:
    ~IErrorInfo() = default;
};

class ICreateErrorInfo : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL SetGUID(REFGUID guid) = 0;
    // The setters copy a NUL-terminated string; null clears the field.
    virtual HRESULT CORVANE_STDCALL SetSource(LPOLESTR source) = 0;
    virtual HRESULT CORVANE_STDCALL SetDescription(LPOLESTR description) = 0;
    virtual HRESULT CORVANE_STDCALL SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT CORVANE_STDCALL SetHelpContext(ULONG helpContext) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};

class ISupportErrorInfo : public IUnknown {
  public:
    // S_OK when the interface posts error objects on failure, S_FALSE otherwise.
    virtual HRESULT CORVANE_STDCALL InterfaceSupportsErrorInfo(REFIID iid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};

// A new, empty error object (GUID_NULL, no strings, help context 0) answering
// IErrorInfo and ICreateErrorInfo; *result holds one reference. E_INVALIDARG for a null
// result, E_OUTOFMEMORY when it cannot be made.
HRESULT CreateErrorInfo(ICreateErrorInfo** result);

// Makes info (null: none) the calling thread's current error object, replacing and
// releasing the previous one. reserved must be 0 (E_INVALIDARG otherwise).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);

// Takes the calling thread's current error object: S_OK with the reference moved to
// *info, or S_FALSE with *info null when there is none. E_INVALIDARG for a null info or
// reserved other than 0.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

}  // namespace corvane
