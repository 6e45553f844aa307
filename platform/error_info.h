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
    virtual HRESULT GetGUID(GUID* guid) = 0;
    // The getters return a new string the caller frees; null for a field never set.
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(ULONG* helpContext) = 0;

  protected:
    ~IErrorInfo() = default;
};

class ICreateErrorInfo : public IUnknown {
  public:
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    // The setters copy a NUL-terminated string; null clears the field.
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(ULONG helpContext) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};

class ISupportErrorInfo : public IUnknown {
  public:
    // S_OK when the interface posts error objects on failure, S_FALSE otherwise.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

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
