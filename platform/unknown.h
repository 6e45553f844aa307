// The base interfaces of the object model, in the platform's method order: IUnknown
// (identity and reference counting), IDispatch (calls by name), IEnumVARIANT (walking a
// collection), with the call records DISPPARAMS and EXCEPINFO. Interfaces are abstract
// classes with protected destructors: an object is destroyed only by its last Release.
//
// ComPtr<T> holds one reference to an interface or object: AddRef on copy, Release on
// destruction or reassignment.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/types.h"
#include "platform/variant.h"

namespace corvane {

class ITypeInfo;  // type information is described by the automation layer

class IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG CORVANE_STDCALL AddRef() = 0;
    virtual ULONG CORVANE_STDCALL Release() = 0;

  protected:
    ~IUnknown() = default;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

// Arguments of an Invoke call, last argument first in rgvarg.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// What a failing Invoke tells its caller (returned with DISP_E_EXCEPTION).
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    ULONG dwHelpContext;
    void* pvReserved;
    HRESULT(CORVANE_STDCALL* pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

class IDispatch : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT CORVANE_STDCALL GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT CORVANE_STDCALL GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                                  LCID lcid, DISPID* ids) = 0;
    virtual HRESULT CORVANE_STDCALL Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                           DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* exception, UINT* argError) = 0;

  protected:
    ~IDispatch() = default;
};

class IEnumVARIANT : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT CORVANE_STDCALL Skip(ULONG count) = 0;
    virtual HRESULT CORVANE_STDCALL Reset() = 0;
    virtual HRESULT CORVANE_STDCALL Clone(IEnumVARIANT** copy) = 0;

  protected:
    ~IEnumVARIANT() = default;
};

// Makes new objects of one class (a class object). CreateInstance with an outer object
// makes an aggregated object and then only IID_IUnknown may be asked for (its
// non-delegating IUnknown); LockServer(TRUE) keeps the module loaded until
// LockServer(FALSE).
class IClassFactory : public IUnknown {
  public:
    virtual HRESULT CORVANE_STDCALL CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT CORVANE_STDCALL LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    ComPtr(T* p) noexcept : p_(p) { AddRefHeld(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { AddRefHeld(); }
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : p_(other.Get()) {
        AddRefHeld();
    }
    ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept { return *this = other.p_; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != std::addressof(other)) Attach(other.Detach());
        return *this;
    }
    // The new reference is taken before the old one is dropped, so p may be held already.
    ComPtr& operator=(T* p) noexcept {
        if (p != nullptr) p->AddRef();
        Attach(p);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out parameters: drops the current reference and hands out the slot, which the
    // callee fills with a reference the pointer then owns.
    T** operator&() noexcept {
        Reset();
        return &p_;
    }
    T** GetAddressOf() noexcept { return &p_; }

    // Takes ownership of a reference the caller already holds (no AddRef).
    void Attach(T* p) noexcept {
        T* old = p_;
        p_ = p;
        if (old != nullptr) old->Release();
    }
    // Gives the held reference to the caller.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
    // Releases the held reference.
    void Reset() noexcept { Attach(nullptr); }

    // Queries the held object for another interface into out.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const noexcept {
        if (out == nullptr) return E_POINTER;
        if (p_ == nullptr) return E_POINTER;
        return p_->QueryInterface(iid, reinterpret_cast<void**>(&*out));
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
    friend bool operator==(const ComPtr& a, const T* b) noexcept { return a.p_ == b; }

  private:
    void AddRefHeld() noexcept {
        if (p_ != nullptr) p_->AddRef();
    }

    T* p_ = nullptr;
};

}  // namespace corvane
