// The error object and the per-thread slot for the current one. The object counts its
// references itself (it must not lock the module, so it is not a ComObject) and lives
// on the platform heap like every other platform object.
#include "platform/error_info.h"

#include <atomic>
#include <new>

#include "os/heap.h"
#include "platform/bstr.h"

namespace corvane {

namespace {

// Carries one failure's details from the code that reports it to the code that handles it, on the
// same thread. CreateErrorInfo hands out the writing interface; the setters fill the fields, and
// QueryInterface then gives the reading interface of the same object for SetErrorInfo to post.
// GetErrorInfo moves the reference out of the thread's slot to the reader, whose final Release
// destroys the object. Both interfaces share one reference count, so either pointer keeps the
// whole object alive.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
  public:
    // Being noexcept, a null return makes the new expression skip the constructor and yield null,
    // which CreateErrorInfo turns into E_OUTOFMEMORY.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        return PlatformAllocate(size);
    }
    static void operator delete(void* block) noexcept { PlatformFree(block); }

    // IUnknown, shared by both interfaces.
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Both bases derive from IUnknown, so the cast has to pick one; answering with the
        // IErrorInfo side every time gives the object a single COM identity.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG CORVANE_STDCALL AddRef() override {
        return static_cast<ULONG>(references_.fetch_add(1) + 1);
    }
    ULONG CORVANE_STDCALL Release() override {
        // The decremented value is kept in a local because the object may be gone by the return;
        // only the caller that takes the count to zero deletes.
        const LONG remaining = references_.fetch_sub(1) - 1;
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

    // IErrorInfo
    HRESULT CORVANE_STDCALL GetGUID(GUID* guid) override {
        if (guid == nullptr) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT CORVANE_STDCALL GetSource(BSTR* source) override { return CopyOut(source_, source); }
    HRESULT CORVANE_STDCALL GetDescription(BSTR* description) override {
        return CopyOut(description_, description);
    }
    HRESULT CORVANE_STDCALL GetHelpFile(BSTR* helpFile) override {
        return CopyOut(helpFile_, helpFile);
    }
    HRESULT CORVANE_STDCALL GetHelpContext(ULONG* helpContext) override {
        if (helpContext == nullptr) return E_INVALIDARG;
        *helpContext = helpContext_;
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT CORVANE_STDCALL SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT CORVANE_STDCALL SetSource(LPOLESTR source) override { return CopyIn(source, source_); }
    HRESULT CORVANE_STDCALL SetDescription(LPOLESTR description) override {
        return CopyIn(description, description_);
    }
    HRESULT CORVANE_STDCALL SetHelpFile(LPOLESTR helpFile) override {
        return CopyIn(helpFile, helpFile_);
    }
    HRESULT CORVANE_STDCALL SetHelpContext(ULONG helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

  private:
    ~ErrorObject() = default;

    static HRESULT CopyOut(const BStr& field, BSTR* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        // A field never set succeeds with null, while one set to an empty string yields a new
        // empty string, so callers can tell them apart.
        if (field.Get() == nullptr) return S_OK;
        *out = SysAllocStringLen(field.Get(), field.Length());
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    static HRESULT CopyIn(LPCOLESTR text, BStr& field) {
        if (text == nullptr) {
            field.Release();
            return S_OK;
        }
        // The copy is made before the field is touched, so running out of memory leaves the
        // previous text in place.
        BSTR copy = SysAllocString(text);
        if (copy == nullptr) return E_OUTOFMEMORY;
        field.Attach(copy);
        return S_OK;
    }

    std::atomic<LONG> references_{1};
    GUID guid_ = GUID_NULL;
    BStr source_;
    BStr description_;
    BStr helpFile_;
    ULONG helpContext_ = 0;
};

// The calling thread's current error object; released when the thread ends.
thread_local ComPtr<IErrorInfo> currentError;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** result) {
    if (result == nullptr) return E_INVALIDARG;
    auto* object = new (std::nothrow) ErrorObject();
    *result = object;  // already holds its first reference
    return object != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    // A rejected call leaves the thread's current error object as it was.
    if (reserved != 0) return E_INVALIDARG;
    currentError = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    // Checked after *info is nulled, so this failure also leaves the caller a null pointer, and
    // the current error stays in its slot.
    if (reserved != 0) return E_INVALIDARG;
    *info = currentError.Detach();
    return *info != nullptr ? S_OK : S_FALSE;
}

}  // namespace corvane
