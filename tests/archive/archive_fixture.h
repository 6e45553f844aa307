// Helpers for tests that drive the objects through their interfaces, as a client does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "platform/automation.h"
#include "support/corpus.h"

namespace corvane::test {

// A byte-array variant holding bytes, with the given lower bound.
inline void MakeInput(Variant& input, const Bytes& bytes, LONG lowerBound = 0) {
    VariantClear(&input);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    {
        SafeArrayData data(array);
        if (!bytes.empty()) std::memcpy(data.Get(), bytes.data(), bytes.size());
    }
    input.vt = VT_ARRAY | VT_UI1;
    input.parray = array;
}

inline ComPtr<ILHAArchive> NewArchive() {
    ComPtr<ILHAArchive> archive;
    EXPECT_EQ(CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive)), S_OK);
    return archive;
}

inline HRESULT Load(ILHAArchive* archive, const Bytes& bytes) {
    Variant input;
    MakeInput(input, bytes);
    return archive->LoadFromMemory(&input);
}

inline LONG CountOf(ILHAArchive* archive) {
    Variant count;
    EXPECT_EQ(archive->get_Count(&count), S_OK);
    EXPECT_EQ(count.vt, VT_I4);
    return count.lVal;
}

// The entry at 1-based position index, or null when File fails.
inline ComPtr<ILHAFile> EntryAt(ILHAArchive* archive, LONG index) {
    Variant position, item;
    position.vt = VT_I4;
    position.lVal = index;
    ComPtr<ILHAFile> file;
    if (archive->get_File(&position, &item) != S_OK || item.vt != VT_DISPATCH) return file;
    item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
    return file;
}

inline std::string Utf8(BSTR text) {
    return text == nullptr ? std::string()
                           : WideToNarrow(std::u16string(text, SysStringLen(text)), 65001);
}

inline std::string NameOf(ILHAFile* file) {
    Variant name;
    EXPECT_EQ(file->get_FileName(&name), S_OK);
    return Utf8(name.bstrVal);
}

inline std::string MethodOf(ILHAFile* file) {
    Variant method;
    EXPECT_EQ(file->get_PackMethod(&method), S_OK);
    return Utf8(method.bstrVal);
}

inline LONG PackedSizeOf(ILHAFile* file) {
    Variant size;
    EXPECT_EQ(file->get_PackedSize(&size), S_OK);
    return size.lVal;
}

inline LONG OriginalSizeOf(ILHAFile* file) {
    Variant size;
    EXPECT_EQ(file->get_OriginalSize(&size), S_OK);
    return size.lVal;
}

inline std::string LastErrorOf(ILHAArchive* archive) {
    Variant text;
    EXPECT_EQ(archive->get_LastError(&text), S_OK);
    EXPECT_EQ(text.vt, VT_BSTR);
    return Utf8(text.bstrVal);
}

// The calling thread's error object, taken.
struct PostedError {
    bool posted = false;
    std::string description;
    std::string source;
    GUID guid{};
};

inline PostedError TakeError() {
    PostedError error;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return error;
    error.posted = true;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text))) error.description = Utf8(text);
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text))) error.source = Utf8(text);
    SysFreeString(text);
    info->GetGUID(&error.guid);
    return error;
}

// The bytes of a byte array the component made (lower bound 1); empty for any other value.
inline Bytes ArrayBytes(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1)) return {};
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    EXPECT_EQ(lower, 1);
    SafeArrayData data(value.parray);
    const auto* p = static_cast<const uint8_t*>(data.Get());
    return Bytes(p, p + (upper - lower + 1));
}

// Unpacks an entry; result holds the bytes on S_OK.
inline HRESULT UnpackOf(ILHAFile* file, Bytes& result) {
    Variant bytes;
    const HRESULT hr = file->Unpack(&bytes);
    result = hr == S_OK ? ArrayBytes(bytes) : Bytes();
    return hr;
}

// Registers the programmatic identifiers of both classes, as the module's registration
// does, so that error objects carry their source.
inline void RegisterProgIds() {
    RegistrySetValue("CLSID\\" + GuidToString(CLSID_LHAArchive) + "\\ProgID", "",
                     "Corvane.LHAArchive.1");
    RegistrySetValue("CLSID\\" + GuidToString(CLSID_LHAFile) + "\\ProgID", "", "Corvane.LHAFile.1");
}

}  // namespace corvane::test
