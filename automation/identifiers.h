// The component's fixed identifiers: the type library, the two classes, their dual
// interfaces and the application. The type library, the registration, the class table
// and the error reporting all use these values.
#pragma once

#include "platform/types.h"

namespace corvane {

// {FD530916-098A-4B12-9A4B-F66DB7A60083}
inline constexpr GUID LIBID_CorvaneLib = {
    0xFD530916, 0x098A, 0x4B12, {0x9A, 0x4B, 0xF6, 0x6D, 0xB7, 0xA6, 0x00, 0x83}};
// {BFB2BD82-46C8-4449-97A4-2834028EE996}
inline constexpr GUID CLSID_LHAArchive = {
    0xBFB2BD82, 0x46C8, 0x4449, {0x97, 0xA4, 0x28, 0x34, 0x02, 0x8E, 0xE9, 0x96}};
// {32841BA3-1F4B-47F4-924A-F753A5BE90E4}
inline constexpr GUID CLSID_LHAFile = {
    0x32841BA3, 0x1F4B, 0x47F4, {0x92, 0x4A, 0xF7, 0x53, 0xA5, 0xBE, 0x90, 0xE4}};
// {49E48293-0C15-4377-8790-9A277196397D}
inline constexpr GUID IID_ILHAArchive = {
    0x49E48293, 0x0C15, 0x4377, {0x87, 0x90, 0x9A, 0x27, 0x71, 0x96, 0x39, 0x7D}};
// {0B39E31F-3B25-4338-A743-7C619EACFB56}
inline constexpr GUID IID_ILHAFile = {
    0x0B39E31F, 0x3B25, 0x4338, {0xA7, 0x43, 0x7C, 0x61, 0x9E, 0xAC, 0xFB, 0x56}};
// {A2C87622-F9B7-43B9-A729-7D2E91419389}
inline constexpr GUID APPID_Corvane = {
    0xA2C87622, 0xF9B7, 0x43B9, {0xA7, 0x29, 0x7D, 0x2E, 0x91, 0x41, 0x93, 0x89}};

inline constexpr char kArchiveProgId[] = "Corvane.LHAArchive.1";
inline constexpr char kFileProgId[] = "Corvane.LHAFile.1";

}  // namespace corvane
