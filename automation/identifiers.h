// The component's fixed identifiers: the type library, the classes, their dual interfaces
// (all from the table in automation/interfaces.inc) and the application. The type
// library, the registration, the class table and the error reporting all use these
// values.
#pragma once

#include "platform/types.h"

namespace corvane {

// A GUID from its registry text without braces ("49E48293-0C15-4377-8790-9A277196397D"),
// at compile time; text of any other form does not compile.
consteval GUID GuidFromText(const char (&text)[37]) {
    auto digit = [&](int at) -> uint32_t {
        const char c = text[at];
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
        throw "a GUID's text holds hexadecimal digits";
    };
    auto number = [&](int at, int digits) {
        uint32_t value = 0;
        for (int i = 0; i < digits; ++i) value = value * 16 + digit(at + i);
        return value;
    };
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "a GUID's text has its hyphens at 8, 13, 18 and 23";
    GUID guid{number(0, 8),
              static_cast<uint16_t>(number(9, 4)),
              static_cast<uint16_t>(number(14, 4)),
              {}};
    for (int i = 0; i < 8; ++i) {
        const int at = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
        guid.Data4[i] = static_cast<uint8_t>(number(at, 2));
    }
    return guid;
}

#define CORVANE_LIBRARY(name, libid, major, minor, lcid, help) \
    inline constexpr GUID LIBID_##name = GuidFromText(libid);
#define CORVANE_INTERFACE(name, base, iid, help) \
    inline constexpr IID IID_##name = GuidFromText(iid);
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading) \
    inline constexpr CLSID CLSID_##name = GuidFromText(clsid);         \
    inline constexpr char k##name##ProgId[] = progid ".1";
#include "automation/interfaces.inc"

inline constexpr const auto& kArchiveProgId = kLHAArchiveProgId;  // "Corvane.LHAArchive.1"
inline constexpr const auto& kFileProgId = kLHAFileProgId;        // "Corvane.LHAFile.1"

inline constexpr GUID APPID_Corvane = GuidFromText("A2C87622-F9B7-43B9-A729-7D2E91419389");

}  // namespace corvane
