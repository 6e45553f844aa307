// A small helper for the Windows script tests: "CorvaneTest.FileBytes" reads a file into
// a byte array (Read) and writes one to a file (Write), which Wine's script hosts cannot
// do by themselves (its ADODB.Stream has no registered type library). Wine's JScript
// cannot hold a byte array at all (it converts only arrays of variants), so for it
// LoadFile(object, path) calls object.LoadFromMemory with the file's bytes and
// UnpackTo(object, path) writes what object.Unpack returns, both by name through
// IDispatch as a script would. OpenStream(path, create) hands a script the system's
// stream over a file (SHCreateStreamOnFileEx; create: a new file to write, else the file
// to read), an object a script can only pass on, as it would an ADODB.Stream's, to the
// component's stream members. Plain Win32: it uses nothing of the component. Registered
// by tests/windows/run.sh with a .reg file.
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <shlwapi.h>
// clang-format on

#include <atomic>
#include <cwchar>

namespace {

// {6D1C7A52-3E0B-4C8F-9A51-2B7E1D4C9F10}
const CLSID kClsid = {0x6d1c7a52, 0x3e0b, 0x4c8f, {0x9a, 0x51, 0x2b, 0x7e, 0x1d, 0x4c, 0x9f, 0x10}};
// Count of live FileBytes objects, raised in the constructor and lowered in the destructor;
// DllCanUnloadNow answers from it.
std::atomic<long> objects{0};

// The ids are positive because 0 and the negative ids have meanings of their own in automation (0
// is the default member, -1 is DISPID_UNKNOWN).
enum : DISPID { kRead = 1, kWrite = 2, kLoadFile = 3, kUnpackTo = 4, kOpenStream = 5 };

// One script-callable member: GetIDsOfNames turns the name into the id, and Invoke requires
// exactly this number of arguments.
struct Member {
    const wchar_t* name;
    DISPID id;
    UINT arguments;
};
// A new member needs a row here and a case in Invoke's switch, and its path must stand where
// Invoke looks for it. The argument count must not be 0, since Invoke reads 0 as "no such member".
constexpr Member kMembers[] = {{L"Read", kRead, 1},
                               {L"Write", kWrite, 2},
                               {L"LoadFile", kLoadFile, 2},
                               {L"UnpackTo", kUnpackTo, 2},
                               {L"OpenStream", kOpenStream, 2}};

// Calls target's method `name` by name with the given arguments (last first).
HRESULT CallByName(VARIANT* target, const wchar_t* name, VARIANT* arguments, UINT count,
                   VARIANT* result) {
    while (V_VT(target) == (VT_BYREF | VT_VARIANT)) target = V_VARIANTREF(target);
    // The loop above is needed because a script engine may pass a variable as a reference to a
    // variant, which hides the object's real type.
    if (V_VT(target) != VT_DISPATCH || V_DISPATCH(target) == nullptr) return DISP_E_TYPEMISMATCH;
    IDispatch* object = V_DISPATCH(target);
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // All arguments are positional: there are no named ones, so the array is simply in reverse
    // order of the call.
    DISPPARAMS params{arguments, nullptr, count, 0};
    EXCEPINFO exception{};
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                        &exception, nullptr);
    // Invoke's caller owns these strings. The record starts zeroed and SysFreeString accepts null,
    // so this is right whether or not an exception was filled in.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // DISP_E_EXCEPTION only says that details are in the record, so a failing scode is returned in
    // its place and the script sees the target's own error. Without one, the general code stays.
    return hr == DISP_E_EXCEPTION && FAILED(exception.scode) ? exception.scode : hr;
}

// Reads the whole file into a new one-dimensional byte array. On success the caller owns the array
// through `result`; on failure `result` is left untouched, so callers pass an initialised variant
// that they can clear either way.
HRESULT ReadFileBytes(BSTR path, VARIANT* result) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size.QuadPart));
    void* data = nullptr;
    DWORD read = 0;
    // The checks run in order and stop at the first failure, so ReadFile never gets a null array's
    // data. The last one compares with the full 64-bit size: a file of 4 GiB plus 1 byte would be
    // cast to 1, read 1 byte, and fail here instead of coming back cut short.
    const bool ok = array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data)) &&
                    ReadFile(file, data, static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
                    read == size.QuadPart;
    // The access lock must be given up before the array is destroyed below, because
    // SafeArrayDestroy refuses a locked array.
    if (data != nullptr) SafeArrayUnaccessData(array);
    CloseHandle(file);
    if (!ok) {
        SafeArrayDestroy(array);
        return E_FAIL;
    }
    V_VT(result) = VT_ARRAY | VT_UI1;
    V_ARRAY(result) = array;
    return S_OK;
}

// Accepts a byte array held directly or by reference, and only borrows it: the array stays the
// caller's. The type is checked before the file is opened, so a wrong argument does not empty an
// existing file.
HRESULT WriteFileBytes(BSTR path, VARIANT* bytes) {
    while (V_VT(bytes) == (VT_BYREF | VT_VARIANT)) bytes = V_VARIANTREF(bytes);
    SAFEARRAY* array = nullptr;
    if (V_VT(bytes) == (VT_ARRAY | VT_UI1)) array = V_ARRAY(bytes);
    if (V_VT(bytes) == (VT_BYREF | VT_ARRAY | VT_UI1)) array = *V_ARRAYREF(bytes);
    if (array == nullptr) return DISP_E_TYPEMISMATCH;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    void* data = nullptr;
    DWORD written = 0;
    // Both bounds are inclusive: 0 to 3999 gives 4000 bytes, and an empty array, 0 to -1, gives 0.
    const DWORD count = static_cast<DWORD>(high - low + 1);
    const bool ok = SUCCEEDED(SafeArrayAccessData(array, &data)) &&
                    WriteFile(file, data, count, &written, nullptr) && written == count;
    if (data != nullptr) SafeArrayUnaccessData(array);
    CloseHandle(file);
    return ok ? S_OK : E_FAIL;
}

// The scriptable object. It is reference counted, starts with one reference that belongs to its
// creator, and deletes itself when the last is released.
class FileBytes : public IDispatch {
  public:
    FileBytes() { ++objects; }
    virtual ~FileBytes() { --objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object may be gone by the time it is
        // returned.
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        // Reporting no type information leaves clients with GetIDsOfNames and Invoke.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // Ids start as unknown, so a name that matches no row is told apart below. Names compare
        // without regard to case, as VBScript needs. Further names would be named arguments, which
        // no member has, so a count other than 1 fails.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        for (const Member& member : kMembers)
            if (_wcsicmp(names[0], member.name) == 0) ids[0] = member.id;
        return ids[0] == DISPID_UNKNOWN || count != 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        UINT wanted = 0;
        for (const Member& member : kMembers)
            if (member.id == id) wanted = member.arguments;
        if (wanted == 0) return DISP_E_MEMBERNOTFOUND;
        if (params->cArgs != wanted) return DISP_E_BADPARAMCOUNT;
        VARIANT path;
        VariantInit(&path);
        // Arguments come last first: the path is Write's and OpenStream's first argument,
        // and the last of Read, LoadFile and UnpackTo.
        const bool pathFirst = id == kWrite || id == kOpenStream;
        // For Write("a.bin", bytes), rgvarg[0] is the bytes and rgvarg[1] the path; for
        // LoadFile(object, "a.bin"), rgvarg[0] is the path and rgvarg[1] the object.
        HRESULT hr = VariantChangeType(&path, &params->rgvarg[pathFirst ? 1 : 0], 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        VARIANT value;
        VariantInit(&value);
        switch (id) {
            case kRead:
                hr = ReadFileBytes(V_BSTR(&path), &value);
                break;
            case kWrite:
                hr = WriteFileBytes(V_BSTR(&path), &params->rgvarg[0]);
                break;
            case kLoadFile: {
                VARIANT bytes;
                VariantInit(&bytes);
                hr = ReadFileBytes(V_BSTR(&path), &bytes);
                if (SUCCEEDED(hr))
                    hr = CallByName(&params->rgvarg[1], L"LoadFromMemory", &bytes, 1, nullptr);
                // The call only lent the array to the target, so it is freed here; after a failed
                // read the variant is still empty and clearing it does nothing.
                VariantClear(&bytes);
                break;
            }
            case kOpenStream: {
                VARIANT create;
                VariantInit(&create);
                hr = VariantChangeType(&create, &params->rgvarg[0], 0, VT_BOOL);
                IStream* stream = nullptr;
                if (SUCCEEDED(hr)) {
                    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE. The same flag
                    // picks the mode and tells the system whether to create the file.
                    const bool write = V_BOOL(&create) != VARIANT_FALSE;
                    hr = SHCreateStreamOnFileEx(V_BSTR(&path),
                                                write ? STGM_CREATE | STGM_WRITE : STGM_READ,
                                                FILE_ATTRIBUTE_NORMAL, write, nullptr, &stream);
                }
                if (SUCCEEDED(hr)) {
                    // The stream's one reference moves into the variant, hence no AddRef or
                    // Release here.
                    V_VT(&value) = VT_UNKNOWN;
                    V_UNKNOWN(&value) = stream;
                }
                break;
            }
            case kUnpackTo: {
                VARIANT bytes;
                VariantInit(&bytes);
                hr = CallByName(&params->rgvarg[1], L"Unpack", nullptr, 0, &bytes);
                if (SUCCEEDED(hr)) hr = WriteFileBytes(V_BSTR(&path), &bytes);
                VariantClear(&bytes);
                break;
            }
        }
        VariantClear(&path);
        // The plain copy hands the array or stream over to the caller, so `value` must not be
        // cleared after it. If the call failed or the caller wants no result, it is cleared
        // instead. Members that return nothing hand over an empty variant.
        if (SUCCEEDED(hr) && result != nullptr)
            *result = value;
        else
            VariantClear(&value);
        return hr;
    }

  private:
    std::atomic<ULONG> count_{1};
};

// The class factory is a single static object, so its reference counts are fixed numbers and
// QueryInterface adds none.
class Factory : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        FileBytes* object = new (std::nothrow) FileBytes;
        if (object == nullptr) return E_OUTOFMEMORY;
        // The new object holds one reference. A successful query makes it two and the Release
        // below leaves the caller's one; a failed query leaves one, and the Release deletes the
        // object.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return objects == 0 ? S_OK : S_FALSE;
}
