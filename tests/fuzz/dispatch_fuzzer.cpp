// libFuzzer target: calls by name, as any script or late-bound client may make them.
//
// The input is a script of calls on the objects the harness holds: an LHAArchive loaded
// with a small archive of its own (a stored, an -lh5- and an empty member), a stand-alone
// LHAFile, and every object a call hands back (entries from File, FindFile, Pack, PackWith,
// AddFolder and AddLink, enumerators from _NewEnum, their clones and what their Next
// yields). A call is one of:
//   - Invoke: a dispatch id (a member's own, a reserved one, any 32-bit value, or what
//     GetIDsOfNames gave for a member name in any letter case or for fuzzed text, with
//     parameter names after it whose ids become the named arguments), flags, locale,
//     interface id, and 0 to 6 arguments, some named; the result, EXCEPINFO and
//     argument-error pointers each present or null, and now and then a DISPPARAMS that
//     does not hold together (null arrays, more named arguments than arguments) or none;
//   - GetIDsOfNames alone, GetTypeInfoCount and GetTypeInfo with any index, and
//     QueryInterface for any interface id (and InterfaceSupportsErrorInfo);
//   - Next (with or without its fetched pointer), Skip, Reset or Clone on an enumerator.
// An argument is any variant: empty, null, every scalar type with any bits (decimals with
// any scale and sign byte, NaNs, dates far out), strings (null, empty, embedded NULs,
// unpaired surrogates), byte arrays of fuzzed bytes with any lower bound (sometimes
// locked, sometimes an archive), arrays of other element types, of two dimensions and
// without elements, null arrays, the harness's objects and a dispatch object of its own,
// type codes no variant may carry, and the VT_BYREF form of each (a null reference too),
// VT_BYREF | VT_VARIANT to another argument up to two levels deep.
//
// Nothing may crash, leak or touch memory it does not own; every call returns, and a
// DISP_E_EXCEPTION filled into an EXCEPINFO carries a failing scode. The harness owns
// every variant of a call and every value a VT_BYREF variant refers to, and frees them
// after the call whatever it left there (a variant the call cleared is empty; a value
// it replaced is the harness's to free). Objects whose members declare more than 16 KiB
// are dropped before the next call (an archive is Reset): a few fuzzed bytes can declare
// gigabytes, which Unpack or SaveToMemory would allocate and decode in earnest, and
// unpack_fuzzer decodes large members already. An archive of more than 64 members is
// Reset too, and a script ends after 256 calls.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "automation/module.h"
#include "fuzz/fuzz_support.h"
#include "platform/type_info.h"

using namespace corvane;
using namespace corvane::fuzz;

namespace {

constexpr uint32_t kLargestMember = 16u << 10;
constexpr size_t kMaxObjects = 8;
constexpr size_t kMaxCalls = 256;
constexpr LONG kMaxMembers = 64;
constexpr UINT kMaxArgs = 6;
constexpr size_t kMaxArrayElements = 512;

const char16_t* const kNames[] = {
    u"LoadFromMemory", u"Reset",           u"Count",
    u"File",           u"_NewEnum",        u"LastError",
    u"Pack",           u"SaveToMemory",    u"Delete",
    u"FindFile",       u"FileName",        u"PackMethod",
    u"PackedSize",     u"OriginalSize",    u"DateStamp",
    u"Unpack",         u"ByteArray",       u"Index",
    u"pVal",           u"FileIndex",       u"NewFile",
    u"retval",         u"PackedByteArray", u"DestinationByteArray",
    u"QueryInterface", u"Invoke",          u"GetIDsOfNames",
    // Type library 1.1
    u"UnixTime",       u"Attributes",      u"UnixMode",
    u"UnixUserId",     u"UnixGroupId",     u"UnixUserName",
    u"UnixGroupName",  u"IsFolder",        u"LinkTarget",
    u"HeaderLevel",    u"OSId",            u"CRC",
    u"PackWith",       u"IsMacBinary",     u"MacBinaryDataFork",
    u"AddFolder",      u"AddLink",         u"Method",
    u"Level",          u"Name",            u"Target",
    u"newVal",
    // streams
    u"UnpackTo",       u"PackFrom",        u"LoadFromStream",
    u"SaveToStream",   u"Stream",
};

const DISPID kIds[] = {1,          2,
                       3,          4,
                       5,          6,
                       7,          8,
                       9,          10,
                       0,          -1,
                       -3,         DISPID_NEWENUM,
                       -5,         -8,
                       0x7FFFFFFF, static_cast<DISPID>(0x80000000),
                       // type library 1.1: the header's fields, packing, member facts
                       100,        101,
                       102,        103,
                       104,        105,
                       106,        107,
                       108,        109,
                       110,        111,
                       112,        150,
                       200,        201,
                       250,        251,
                       // streams
                       151,        152,
                       153,        199};

const WORD kFlags[] = {DISPATCH_METHOD,
                       DISPATCH_PROPERTYGET,
                       DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       DISPATCH_PROPERTYPUT,
                       DISPATCH_PROPERTYPUTREF,
                       DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
                       0};

const LCID kLocales[] = {0, 0x409, 0x411, 0x800};

// Element types of the arrays the harness makes.
const VARTYPE kArrayTypes[] = {VT_UI1,     VT_I1,       VT_I2,   VT_UI2,  VT_I4,
                               VT_UI4,     VT_R4,       VT_R8,   VT_BSTR, VT_VARIANT,
                               VT_UNKNOWN, VT_DISPATCH, VT_BOOL, VT_DATE};

// Type codes outside the valid set (with the payload left zero).
const VARTYPE kInvalidTypes[] = {15,
                                 24,
                                 25,
                                 26,
                                 30,
                                 31,
                                 36,
                                 64,
                                 72,
                                 0x0FFF,
                                 VT_VARIANT,
                                 VT_ARRAY,
                                 VT_ARRAY | 15,
                                 VT_ARRAY | VT_ARRAY,
                                 0x1000 | VT_I4,
                                 0x8000 | VT_I4,
                                 VT_BYREF | 15,
                                 VT_BYREF | VT_ARRAY | VT_BYREF};

// A dispatch object of the harness's own: answers nothing, and counts its references so
// that one the component keeps or drops too many shows as a leak or a use after free.
class OwnDispatch final : public IDispatch {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
    ~OwnDispatch() = default;
    ULONG references_ = 1;
};

// The input, read from the front only, so that a piece of one input spliced into another
// by libFuzzer's mutations still reads as calls of the same kinds. Past the end every
// value is 0.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining_bytes() const { return size_ - at_; }

    template <class T>
    T ConsumeIntegral() {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(Byte()) << (8 * i);
        return static_cast<T>(value);
    }

    // As many bytes as the range needs, taken modulo its size.
    template <class T>
    T ConsumeIntegralInRange(T low, T high) {
        const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        uint64_t value = 0;
        for (uint64_t left = range; left != 0; left >>= 8) value = value << 8 | Byte();
        if (range != UINT64_MAX) value %= range + 1;
        return static_cast<T>(static_cast<uint64_t>(low) + value);
    }

    bool ConsumeBool() { return (Byte() & 1) != 0; }

    template <class T>
    std::vector<T> ConsumeBytes(size_t count) {
        static_assert(sizeof(T) == 1);
        if (count > remaining_bytes()) count = remaining_bytes();
        std::vector<T> bytes(data_ + at_, data_ + at_ + count);
        at_ += count;
        return bytes;
    }

    template <class T, size_t N>
    T PickValueInArray(const T (&values)[N]) {
        return values[ConsumeIntegralInRange<size_t>(0, N - 1)];
    }

  private:
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What the harness holds across the calls of one input.
struct Objects {
    std::vector<ComPtr<IDispatch>> dispatches;  // [0] the archive, [1] the stand-alone file
    std::vector<ComPtr<IEnumVARIANT>> enumerators;
    ComPtr<IDispatch> own;

    void Keep(IDispatch* object) {
        if (object != nullptr && dispatches.size() < kMaxObjects) dispatches.emplace_back(object);
    }
    void KeepEnumerator(IEnumVARIANT* object) {
        if (object != nullptr && enumerators.size() < kMaxObjects) enumerators.emplace_back(object);
    }
    // Keeps what a result variant refers to.
    void KeepResult(const VARIANT& value) {
        if (value.vt == VT_DISPATCH) {
            Keep(value.pdispVal);
        } else if (value.vt == VT_UNKNOWN && value.punkVal != nullptr) {
            ComPtr<IEnumVARIANT> items;
            if (SUCCEEDED(value.punkVal->QueryInterface(IID_IEnumVARIANT,
                                                        reinterpret_cast<void**>(&items))))
                KeepEnumerator(items.Get());
            ComPtr<IDispatch> dispatch;
            if (SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch,
                                                        reinterpret_cast<void**>(&dispatch))))
                Keep(dispatch.Get());
        }
    }
};

// Copies what the input gave, which may be nothing when it has run out.
void CopyBytes(void* to, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
}

bool TooLarge(ILHAFile* file) {
    Variant packed, original;
    file->get_PackedSize(&packed);
    file->get_OriginalSize(&original);
    return static_cast<uint32_t>(packed.lVal) > kLargestMember ||
           static_cast<uint32_t>(original.lVal) > kLargestMember;
}

void DropLargeMembers(Objects& objects) {
    for (size_t k = 0; k < objects.dispatches.size();) {
        IDispatch* object = objects.dispatches[k].Get();
        ComPtr<ILHAFile> file;
        ComPtr<ILHAArchive> archive;
        if (SUCCEEDED(object->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file))) &&
            TooLarge(file.Get()) && k > 1) {
            objects.dispatches.erase(objects.dispatches.begin() + static_cast<long>(k));
            continue;
        }
        if (file && TooLarge(file.Get())) {
            // The stand-alone file stays, refilled with nothing.
            Variant empty, packed;
            PutBytes(&empty, nullptr, 0);
            file->Pack(&empty, &packed);
        }
        if (SUCCEEDED(
                object->QueryInterface(IID_ILHAArchive, reinterpret_cast<void**>(&archive)))) {
            const LONG count = CountOf(archive.Get());
            bool reset = count > kMaxMembers;  // keeps every call's walks short
            for (LONG i = 1; i <= count && !reset; ++i)
                reset = TooLarge(FileAt(archive.Get(), i).Get());
            if (reset) archive->Reset();
        }
        ++k;
    }
    // What an enumerator yields is checked here once it is kept.
    SetErrorInfo(0, nullptr);
}

// Everything one call's arguments own or refer to. Values that VT_BYREF variants refer
// to live in deques, whose elements never move.
class CallStorage {
  public:
    ~CallStorage() {
        for (SAFEARRAY* array : locked_) SafeArrayUnlock(array);
        for (Variant& v : arguments) v.Clear();
        for (auto it = inner_.rbegin(); it != inner_.rend(); ++it) it->Clear();
        for (BSTR text : strings_) SysFreeString(text);
        for (SAFEARRAY* array : arrays_) SafeArrayDestroy(array);
        for (IUnknown* object : objects_) {
            if (object != nullptr) object->Release();
        }
    }

    std::vector<Variant> arguments;

    VARIANT* NewInner() { return &inner_.emplace_back(); }
    void* NewScalar() {
        scalars_.emplace_back();
        return scalars_.back().data();
    }
    BSTR* NewString(BSTR text) { return &strings_.emplace_back(text); }
    SAFEARRAY** NewArray(SAFEARRAY* array) { return &arrays_.emplace_back(array); }
    IUnknown** NewObject(IUnknown* object) { return &objects_.emplace_back(object); }
    void Lock(SAFEARRAY* array) {
        if (SUCCEEDED(SafeArrayLock(array))) locked_.push_back(array);
    }

  private:
    struct alignas(16) Scalar : std::array<uint8_t, 16> {
        Scalar() : std::array<uint8_t, 16>{} {}
    };
    std::deque<Variant> inner_;
    std::deque<Scalar> scalars_;
    std::deque<BSTR> strings_;
    std::deque<SAFEARRAY*> arrays_;
    std::deque<IUnknown*> objects_;
    std::vector<SAFEARRAY*> locked_;
};

class Script {
  public:
    Script(const uint8_t* data, size_t size, Objects& objects)
        : in_(data, size), objects_(objects) {}

    void Run() {
        for (size_t calls = 0; calls < kMaxCalls && in_.remaining_bytes() > 0; ++calls) {
            DropLargeMembers(objects_);
            switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
                case 0:
                    Names();
                    break;
                case 1:
                    TypeInformation();
                    break;
                case 2:
                    Query();
                    break;
                case 3:
                    Enumerate();
                    break;
                default:
                    Call();
                    break;
            }
            SetErrorInfo(0, nullptr);
        }
    }

  private:
    IDispatch* Target() {
        auto& all = objects_.dispatches;
        return all[in_.ConsumeIntegralInRange<size_t>(0, all.size() - 1)].Get();
    }

    std::u16string Text(size_t longest) {
        const size_t length = in_.ConsumeIntegralInRange<size_t>(0, longest);
        std::u16string text;
        for (size_t i = 0; i < length && in_.remaining_bytes() > 0; ++i)
            text.push_back(static_cast<char16_t>(in_.ConsumeIntegral<uint16_t>()));
        return text;
    }

    // A member or parameter name in any letter case, or fuzzed text.
    std::u16string Name() {
        if (in_.ConsumeBool()) return Text(24);
        std::u16string name = kNames[in_.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
        const uint32_t cases = in_.ConsumeIntegral<uint32_t>();
        for (size_t i = 0; i < name.size() && i < 32; ++i) {
            if ((cases >> i & 1) == 0) continue;
            char16_t& c = name[i];
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
            else if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return name;
    }

    GUID Iid() {
        switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                return IID_ILHAArchive;
            case 1:
                return IID_ILHAFile;
            case 2:
                return IID_IDispatch;
            case 3:
                return IID_ISupportErrorInfo;
            case 4:
                return IID_IUnknown;
            case 6:
                return IID_ILHAArchive2;
            case 7:
                return IID_ILHAFile2;
            case 5: {
                GUID guid{};
                const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(sizeof guid);
                CopyBytes(&guid, bytes);
                return guid;
            }
            default:
                return IID_NULL;
        }
    }

    // GetIDsOfNames for 1 to 4 names (0 now and then); the ids go to ids.
    HRESULT Resolve(IDispatch* target, std::vector<DISPID>& ids) {
        const UINT count = in_.ConsumeIntegralInRange<UINT>(0, 4);
        std::vector<std::u16string> names;
        for (UINT i = 0; i < count; ++i) names.push_back(Name());
        std::vector<LPOLESTR> pointers;
        for (std::u16string& name : names) pointers.push_back(name.data());
        ids.assign(count, 0x5A5A);
        const GUID iid = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? Iid() : IID_NULL;
        const LCID lcid = in_.PickValueInArray(kLocales);
        return target->GetIDsOfNames(iid, pointers.empty() ? nullptr : pointers.data(), count, lcid,
                                     ids.empty() ? nullptr : ids.data());
    }

    void Names() {
        std::vector<DISPID> ids;
        Resolve(Target(), ids);
    }

    void TypeInformation() {
        IDispatch* target = Target();
        UINT count = 0;
        target->GetTypeInfoCount(in_.ConsumeBool() ? &count : nullptr);
        ITypeInfo* info = nullptr;
        const UINT index = in_.ConsumeBool() ? 0 : in_.ConsumeIntegral<UINT>();
        const HRESULT hr = target->GetTypeInfo(index, in_.PickValueInArray(kLocales),
                                               in_.ConsumeBool() ? &info : nullptr);
        if (SUCCEEDED(hr) && info != nullptr) info->Release();
    }

    // QueryInterface for any interface id; what answers ISupportErrorInfo is asked about
    // any interface id too.
    void Query() {
        IDispatch* target = Target();
        const GUID iid = Iid();
        IUnknown* object = nullptr;
        if (FAILED(target->QueryInterface(iid, reinterpret_cast<void**>(&object))) ||
            object == nullptr)
            return;
        if (iid == IID_ISupportErrorInfo)
            static_cast<ISupportErrorInfo*>(object)->InterfaceSupportsErrorInfo(Iid());
        object->Release();
    }

    void Enumerate() {
        auto& all = objects_.enumerators;
        if (all.empty()) return;
        IEnumVARIANT* items = all[in_.ConsumeIntegralInRange<size_t>(0, all.size() - 1)].Get();
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {
                const ULONG count = in_.ConsumeIntegralInRange<ULONG>(0, 4);
                std::vector<Variant> fetched(count);
                ULONG got = 0xA5A5;
                items->Next(count, fetched.empty() ? nullptr : fetched.data(),
                            in_.ConsumeBool() ? &got : nullptr);
                for (const Variant& v : fetched) objects_.KeepResult(v);
                break;
            }
            case 1:
                items->Skip(in_.ConsumeBool() ? in_.ConsumeIntegralInRange<ULONG>(0, 4)
                                              : in_.ConsumeIntegral<ULONG>());
                break;
            case 2:
                items->Reset();
                break;
            default: {
                IEnumVARIANT* copy = nullptr;
                if (SUCCEEDED(items->Clone(&copy)) && copy != nullptr) {
                    objects_.KeepEnumerator(copy);
                    copy->Release();
                }
                break;
            }
        }
    }

    // A byte array of fuzzed bytes, or of the archive the harness starts with.
    SAFEARRAY* ByteArray(const std::vector<uint8_t>& archive) {
        const LONG lower = in_.ConsumeBool() ? 1 : in_.ConsumeIntegralInRange<LONG>(-3, 3);
        std::vector<uint8_t> bytes;
        if (in_.ConsumeIntegralInRange<int>(0, 3) == 0) {
            bytes = archive;
        } else {
            bytes = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 4096));
        }
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
        if (array == nullptr) return nullptr;
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
            if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
            SafeArrayUnaccessData(array);
        }
        return array;
    }

    IUnknown* AnObject() {
        switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0:
                return nullptr;
            case 1:
                objects_.own->AddRef();
                return objects_.own.Get();
            default: {
                IDispatch* object = Target();
                object->AddRef();
                return object;
            }
        }
    }

    // A new array of some element type, one or two dimensions, perhaps without elements.
    SAFEARRAY* OtherArray(CallStorage& storage, int depth) {
        const VARTYPE type = in_.PickValueInArray(kArrayTypes);
        const UINT dims = in_.ConsumeIntegralInRange<UINT>(1, 2);
        SAFEARRAYBOUND bounds[2];
        size_t elements = 1;
        for (UINT d = 0; d < dims; ++d) {
            bounds[d].cElements = in_.ConsumeIntegralInRange<ULONG>(0, 8);
            bounds[d].lLbound = in_.ConsumeIntegralInRange<LONG>(-2, 2);
            elements *= bounds[d].cElements;
        }
        SAFEARRAY* array = SafeArrayCreate(type, dims, bounds);
        if (array == nullptr || elements == 0) return array;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) return array;
        auto* bytes = static_cast<uint8_t*>(data);
        for (size_t i = 0; i < elements && i < kMaxArrayElements; ++i) {
            uint8_t* element = bytes + i * array->cbElements;
            switch (type) {
                case VT_BSTR: {
                    const std::u16string text = Text(8);
                    *reinterpret_cast<BSTR*>(element) =
                        SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                    break;
                }
                case VT_VARIANT:
                    if (depth < 2)
                        Build(reinterpret_cast<VARIANT*>(element), storage, depth + 1, false);
                    break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    *reinterpret_cast<IUnknown**>(element) = AnObject();
                    break;
                default: {
                    const std::vector<uint8_t> fill = in_.ConsumeBytes<uint8_t>(array->cbElements);
                    CopyBytes(element, fill);
                    break;
                }
            }
        }
        SafeArrayUnaccessData(array);
        return array;
    }

    // Fills value (VT_EMPTY) with a scalar of type base from fuzzed bits.
    void Scalar(VARIANT* value, VARTYPE base) {
        value->vt = base;
        const std::vector<uint8_t> bits = in_.ConsumeBytes<uint8_t>(8);
        value->llVal = 0;
        CopyBytes(&value->llVal, bits);
        if (base == VT_DECIMAL) {
            DECIMAL d{};
            d.scale = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<BYTE>(0, 28)
                                        : in_.ConsumeIntegral<BYTE>();
            d.sign = in_.ConsumeBool() ? (in_.ConsumeBool() ? DECIMAL_NEG : 0)
                                       : in_.ConsumeIntegral<BYTE>();
            d.Hi32 = in_.ConsumeIntegral<ULONG>();
            d.Lo64 = in_.ConsumeIntegral<ULONGLONG>();
            VariantSetDecimal(value, d);
        }
    }

    // Fills value (VT_EMPTY) with one argument. A by-reference form points into storage.
    // byRef: whether by-reference forms may be made (not inside arrays, whose copies
    // could outlive the call's storage).
    void Build(VARIANT* value, CallStorage& storage, int depth, bool byRef) {
        static const std::vector<uint8_t> kNoArchive;
        const int kind = in_.ConsumeIntegralInRange<int>(0, 13);
        const bool reference = byRef && in_.ConsumeIntegralInRange<int>(0, 3) == 0;
        switch (kind) {
            case 0:
                return;  // VT_EMPTY
            case 1:
                value->vt = VT_NULL;
                return;
            case 2:
            case 3: {  // a number, a date, a boolean, an error code
                static const VARTYPE kScalars[] = {
                    VT_I1,   VT_UI1, VT_I2, VT_UI2, VT_I4,   VT_UI4,  VT_I8,    VT_UI8,    VT_INT,
                    VT_UINT, VT_R4,  VT_R8, VT_CY,  VT_DATE, VT_BOOL, VT_ERROR, VT_DECIMAL};
                const VARTYPE base = in_.PickValueInArray(kScalars);
                Scalar(value, base);
                if (reference) {
                    void* target = storage.NewScalar();
                    if (base == VT_DECIMAL) {
                        const DECIMAL d = VariantGetDecimal(*value);
                        std::memcpy(target, &d, sizeof d);
                    } else {
                        std::memcpy(target, &value->llVal, sizeof value->llVal);
                    }
                    value->vt = VT_BYREF | base;
                    value->byref = in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : target;
                }
                return;
            }
            case 4:
            case 5: {  // a string
                BSTR text = nullptr;
                if (in_.ConsumeIntegralInRange<int>(0, 7) != 0) {
                    const std::u16string t = kind == 4 ? Text(32) : Name();
                    text = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
                }
                if (reference) {
                    value->vt = VT_BYREF | VT_BSTR;
                    value->pbstrVal = storage.NewString(text);
                } else {
                    value->vt = VT_BSTR;
                    value->bstrVal = text;
                }
                return;
            }
            case 6:
            case 7:
            case 8: {  // a byte array
                SAFEARRAY* array = ByteArray(depth == 0 ? archive_ : kNoArchive);
                if (array != nullptr && in_.ConsumeIntegralInRange<int>(0, 7) == 0 && byRef)
                    storage.Lock(array);
                if (reference) {
                    value->vt = VT_BYREF | VT_ARRAY | VT_UI1;
                    value->pparray = storage.NewArray(array);
                } else {
                    value->vt = VT_ARRAY | VT_UI1;
                    value->parray = array;
                }
                return;
            }
            case 9: {  // another array, or a null one
                SAFEARRAY* array = in_.ConsumeIntegralInRange<int>(0, 3) == 0
                                       ? nullptr
                                       : OtherArray(storage, depth);
                VARTYPE type = VT_UI1;
                if (array != nullptr)
                    SafeArrayGetVartype(array, &type);
                else if (in_.ConsumeBool())
                    type = in_.PickValueInArray(kArrayTypes);
                if (reference) {
                    value->vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | type);
                    value->pparray = storage.NewArray(array);
                } else {
                    value->vt = static_cast<VARTYPE>(VT_ARRAY | type);
                    value->parray = array;
                }
                return;
            }
            case 10: {  // an object
                const bool dispatch = in_.ConsumeBool();
                IUnknown* object = AnObject();
                const VARTYPE type = dispatch ? VT_DISPATCH : VT_UNKNOWN;
                if (reference) {
                    value->vt = static_cast<VARTYPE>(VT_BYREF | type);
                    value->ppunkVal = storage.NewObject(object);
                } else {
                    value->vt = type;
                    value->punkVal = object;
                }
                return;
            }
            case 11:  // a type code no variant may carry; nothing to own
                value->vt = in_.PickValueInArray(kInvalidTypes);
                value->llVal = 0;
                return;
            default: {  // VT_BYREF | VT_VARIANT to another argument
                if (!byRef) return;
                VARIANT* inner = storage.NewInner();
                if (depth < 2) Build(inner, storage, depth + 1, true);
                value->vt = VT_BYREF | VT_VARIANT;
                value->pvarVal = in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : inner;
                return;
            }
        }
    }

    void Call() {
        IDispatch* target = Target();
        std::vector<DISPID> names;
        DISPID id;
        if (in_.ConsumeBool()) {
            Resolve(target, names);
            id = names.empty() ? DISPID_UNKNOWN : names[0];
        } else {
            id = in_.ConsumeIntegralInRange<int>(0, 3) == 0 ? in_.ConsumeIntegral<DISPID>()
                                                            : in_.PickValueInArray(kIds);
        }
        const WORD flags = in_.ConsumeIntegralInRange<int>(0, 7) == 0
                               ? in_.ConsumeIntegral<WORD>()
                               : in_.PickValueInArray(kFlags);
        const GUID iid = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? Iid() : IID_NULL;
        const LCID lcid = in_.PickValueInArray(kLocales);

        CallStorage storage;
        const UINT count = in_.ConsumeIntegralInRange<UINT>(0, kMaxArgs);
        storage.arguments.resize(count);
        for (Variant& argument : storage.arguments) Build(&argument, storage, 0, true);
        // Named arguments: the parameter ids GetIDsOfNames gave, or any.
        UINT namedCount = in_.ConsumeIntegralInRange<UINT>(0, count);
        std::vector<DISPID> named(namedCount);
        for (UINT i = 0; i < namedCount; ++i) {
            if (i + 1 < names.size() && in_.ConsumeBool())
                named[i] = names[i + 1];
            else
                named[i] = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<DISPID>(-4, 3)
                                             : in_.ConsumeIntegral<DISPID>();
        }
        DISPPARAMS params{storage.arguments.empty() ? nullptr : storage.arguments.data(),
                          named.empty() ? nullptr : named.data(), count, namedCount};
        DISPPARAMS* passed = &params;
        switch (in_.ConsumeIntegralInRange<int>(0, 31)) {
            case 0:
                passed = nullptr;
                break;
            case 1:
                params.rgvarg = nullptr;
                break;
            case 2:
                params.rgdispidNamedArgs = nullptr;
                break;
            case 3:  // more named arguments than arguments, each named id really there
                named.push_back(in_.ConsumeIntegral<DISPID>());
                params.rgdispidNamedArgs = named.data();
                params.cNamedArgs = static_cast<UINT>(named.size());
                break;
            default:
                break;
        }

        Variant result;
        EXCEPINFO exception{};
        UINT argError = 0xA5A5A5A5;
        const bool wantResult = in_.ConsumeIntegralInRange<int>(0, 7) != 0;
        const bool wantException = in_.ConsumeBool();
        const HRESULT hr = target->Invoke(
            id, iid, lcid, flags, passed, wantResult ? &result : nullptr,
            wantException ? &exception : nullptr, in_.ConsumeBool() ? &argError : nullptr);
        if (hr == DISP_E_EXCEPTION && wantException && exception.wCode == 0)
            Check(FAILED(exception.scode), "DISP_E_EXCEPTION with a succeeding scode");
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        objects_.KeepResult(result);
        for (const Variant& argument : storage.arguments) objects_.KeepResult(argument);
    }

  public:
    static std::vector<uint8_t> archive_;

  private:
    Input in_;
    Objects& objects_;
};

std::vector<uint8_t> Script::archive_;

// The archive every input starts with: a stored member, an -lh5- member under a path,
// and an empty one.
std::vector<uint8_t> StartingArchive() {
    ComPtr<ILHAArchive> archive = NewArchive();
    const std::string text = "stored";
    std::string repeated;
    for (int i = 0; i < 40; ++i) repeated += "packed, packed again. ";
    const struct {
        const char16_t* name;
        const std::string& bytes;
    } members[] = {{u"a.txt", text}, {u"dir/B.TXT", repeated}, {u"empty", std::string()}};
    for (const auto& member : members) {
        Variant name, bytes, entry;
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(member.name);
        PutBytes(&bytes, reinterpret_cast<const uint8_t*>(member.bytes.data()),
                 member.bytes.size());
        if (archive->Pack(&name, &bytes, &entry) != S_OK) Fail("cannot pack the starting archive");
    }
    Variant saved;
    std::vector<uint8_t> bytes;
    if (archive->SaveToMemory(&saved) != S_OK || !GetBytes(saved, bytes))
        Fail("cannot save the starting archive");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Registrations stay in this process; the type library drives both objects' Invoke.
    setenv("CORVANE_REGISTRY", ":memory:", 1);
    if (DllRegisterServer() != S_OK) Fail("DllRegisterServer failed");
    Script::archive_ = StartingArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Objects objects;
    {
        ComPtr<ILHAArchive> archive = NewArchive();
        Variant bytes;
        PutBytes(&bytes, Script::archive_.data(), Script::archive_.size());
        if (archive->LoadFromMemory(&bytes) != S_OK) Fail("the starting archive does not load");
        ComPtr<ILHAFile> file;
        if (FAILED(CreateLHAFile(IID_ILHAFile, reinterpret_cast<void**>(&file))))
            Fail("cannot create an LHAFile");
        objects.dispatches.emplace_back(archive.Get());
        objects.dispatches.emplace_back(file.Get());
        objects.own.Attach(new OwnDispatch);
    }
    Script(data, size, objects).Run();
    SetErrorInfo(0, nullptr);
    return 0;
}
