// What the round-trip fuzz targets share: byte arrays in and out of variants, a member's
// properties and Unpack outcome read through the virtual table, and the abort that
// turns a broken round trip into a crash libFuzzer keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "platform/automation.h"

namespace corvane::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

inline ComPtr<ILHAArchive> NewArchive() {
    ComPtr<ILHAArchive> archive;
    if (FAILED(CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive))))
        Fail("cannot create an LHAArchive");
    return archive;
}

// A new byte array of count bytes with the given lower bound, in value (which must own
// nothing).
inline void PutBytes(VARIANT* value, const uint8_t* bytes, size_t count, LONG lowerBound = 1) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(count));
    if (array == nullptr) Fail("cannot make a byte array");
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) Fail("cannot lock a new byte array");
    if (count != 0) std::memcpy(data, bytes, count);
    SafeArrayUnaccessData(array);
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array;
}

// The bytes of a byte-array variant; absent (false) for any other variant.
inline bool GetBytes(const VARIANT& value, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return false;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
        return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &data))) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.assign(p, p + (static_cast<int64_t>(upper) - lower + 1));
    SafeArrayUnaccessData(value.parray);
    return true;
}

inline std::u16string TextOf(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

// The description of the calling thread's error object, which is taken ("" for none).
inline std::u16string TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string description = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
    SysFreeString(text);
    return description;
}

inline ComPtr<ILHAFile> FileAt(ILHAArchive* archive, LONG index) {
    Variant position, item;
    position.vt = VT_I4;
    position.lVal = index;
    if (archive->get_File(&position, &item) != S_OK || item.vt != VT_DISPATCH ||
        item.pdispVal == nullptr)
        Fail("File(index) of a listed member failed");
    ComPtr<ILHAFile> file;
    if (FAILED(item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file))))
        Fail("a member is not an ILHAFile");
    return file;
}

inline LONG CountOf(ILHAArchive* archive) {
    Variant count;
    if (archive->get_Count(&count) != S_OK || count.vt != VT_I4) Fail("Count failed");
    return count.lVal;
}

// Everything a client sees of one member.
struct MemberView {
    std::u16string name;
    std::u16string method;
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    DATE date = 0;
    bool unpacked = false;  // false: Unpack was not called (the member is too large)
    HRESULT unpackResult = S_OK;
    std::u16string unpackError;  // the error description of a failed Unpack
    std::vector<uint8_t> bytes;  // what a successful Unpack gave
};

inline MemberView Describe(ILHAFile* file, uint32_t largestUnpack) {
    MemberView view;
    Variant name, method, packed, original, date;
    if (file->get_FileName(&name) != S_OK || file->get_PackMethod(&method) != S_OK ||
        file->get_PackedSize(&packed) != S_OK || file->get_OriginalSize(&original) != S_OK ||
        file->get_DateStamp(&date) != S_OK)
        Fail("a property of a member failed");
    view.name = TextOf(name);
    view.method = TextOf(method);
    view.packedSize = static_cast<uint32_t>(packed.lVal);
    view.originalSize = static_cast<uint32_t>(original.lVal);
    view.date = date.date;
    if (view.originalSize <= largestUnpack) {
        Variant content;
        view.unpacked = true;
        view.unpackResult = file->Unpack(&content);
        if (SUCCEEDED(view.unpackResult)) {
            if (!GetBytes(content, view.bytes)) Fail("Unpack succeeded without a byte array");
        } else {
            view.unpackError = TakeErrorDescription();
        }
    }
    SetErrorInfo(0, nullptr);
    return view;
}

inline bool SameDate(DATE a, DATE b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace corvane::fuzz
