// Calls by name through IDispatch, the way a script host makes them: names resolved
// with GetIDsOfNames, arguments handed over last first, results and exceptions taken
// from Invoke.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"
#include "platform/type_info.h"

namespace corvane::test {

inline Variant I4Arg(LONG value) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

inline Variant TextArg(std::u16string_view text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

inline Variant DecimalArg(uint64_t value) {
    DECIMAL d{};
    d.Lo64 = value;
    Variant v;
    VariantSetDecimal(&v, d);
    return v;
}

// A byte array (lower bound 0) holding a copy of bytes.
inline Variant BytesArg(const std::vector<uint8_t>& bytes) {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    SafeArrayData data(v.parray);
    if (!bytes.empty()) std::memcpy(data.Get(), bytes.data(), bytes.size());
    return v;
}

// The bytes of a byte-array result; empty for any other variant.
inline std::vector<uint8_t> BytesOf(const VARIANT& v) {
    if (v.vt != (VT_ARRAY | VT_UI1)) return {};
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    SafeArrayData data(v.parray);
    const auto* p = static_cast<const uint8_t*>(data.Get());
    return std::vector<uint8_t>(p, p + (upper - lower + 1));
}

// A VT_BYREF | VT_VARIANT argument referring to the caller's variable.
inline Variant RefArg(VARIANT& target) {
    Variant v;
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = &target;
    return v;
}

inline Variant Arg(VARTYPE vt, void* target) {
    Variant v;
    v.vt = vt;
    v.byref = target;
    return v;
}

inline std::string Text(BSTR text) {
    return text == nullptr ? std::string()
                           : WideToNarrow(std::u16string(text, SysStringLen(text)), CP_UTF8);
}

// One script call's outcome.
struct CallResult {
    HRESULT hr = E_UNEXPECTED;
    Variant value;
    SCODE scode = 0;
    WORD wCode = 0xFFFF;
    std::string source;
    std::string description;
    bool hasDescription = false;
    UINT argError = 0xFFFFFFFF;
};

class ScriptObject {
  public:
    explicit ScriptObject(IDispatch* target) : target_(target) {}

    DISPID Id(const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 12345;
        const HRESULT hr = target_->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
        return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
    }

    // Invokes the member with the given arguments (first argument first); the
    // arguments are owned by the call and cleared afterwards.
    CallResult Invoke(DISPID id, WORD flags, std::vector<Variant> args = {},
                      std::vector<std::pair<DISPID, Variant>> named = {}) {
        CallResult out;
        std::vector<Variant> all;  // named ones first, then positional last first
        std::vector<DISPID> ids;
        for (auto& [nameId, value] : named) {
            ids.push_back(nameId);
            all.push_back(std::move(value));
        }
        for (auto it = args.rbegin(); it != args.rend(); ++it) all.push_back(std::move(*it));
        DISPPARAMS params{all.empty() ? nullptr : all.data(), ids.empty() ? nullptr : ids.data(),
                          static_cast<UINT>(all.size()), static_cast<UINT>(ids.size())};
        EXCEPINFO exception{};
        out.hr = target_->Invoke(id, IID_NULL, 0x409, flags, &params, &out.value, &exception,
                                 &out.argError);
        if (out.hr == DISP_E_EXCEPTION) {
            out.scode = exception.scode;
            out.wCode = exception.wCode;
            out.source = Text(exception.bstrSource);
            out.hasDescription = exception.bstrDescription != nullptr;
            out.description = Text(exception.bstrDescription);
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
        }
        return out;
    }

    CallResult Call(const char16_t* name, std::vector<Variant> args = {}) {
        return Invoke(Id(name), DISPATCH_METHOD, std::move(args));
    }
    // A property read as scripts do it: method or property get.
    CallResult Get(const char16_t* name, std::vector<Variant> args = {}) {
        return Invoke(Id(name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
    }

  private:
    IDispatch* target_;
};

// The object a VT_DISPATCH result holds, as a script object.
inline IDispatch* ObjectOf(const CallResult& result) {
    EXPECT_EQ(result.value.vt, VT_DISPATCH);
    return result.value.vt == VT_DISPATCH ? result.value.pdispVal : nullptr;
}

}  // namespace corvane::test
