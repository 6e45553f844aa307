// The registry scripts of the module: its application identifier and, from the table in
// automation/interfaces.inc, its classes.
#include <string_view>

#include "automation/identifiers.h"
#include "automation/module.h"

namespace corvane {

namespace {

// NoRemove keeps the AppID key, which other components share, when the module is unregistered. The
// second subkey, named after the module file, carries the identifier as a value, so that it can be
// looked up from the file name.
constexpr std::string_view kAppId = R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Corvane'
        'Corvane.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// A class: its versioned and version-independent ProgIDs and its CLSID key, with the
// module as its in-process server and the type library (and its version) that describe
// it. %MODULE%, %APPID%, %LIBID% and %LIBVERSION% are the module's.
// clang-format off
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading)                  \
    constexpr std::string_view k##name##Script =                                       \
        "HKCR\n"                                                                       \
        "{\n"                                                                          \
        "    " progid ".1 = s '" help "'\n"                                            \
        "    {\n"                                                                      \
        "        CLSID = s '{" clsid "}'\n"                                            \
        "    }\n"                                                                      \
        "    " progid " = s '" help "'\n"                                              \
        "    {\n"                                                                      \
        "        CLSID = s '{" clsid "}'\n"                                            \
        "        CurVer = s '" progid ".1'\n"                                          \
        "    }\n"                                                                      \
        "    NoRemove CLSID\n"                                                         \
        "    {\n"                                                                      \
        "        ForceRemove {" clsid "} = s '" help "'\n"                             \
        "        {\n"                                                                  \
        "            ProgID = s '" progid ".1'\n"                                      \
        "            VersionIndependentProgID = s '" progid "'\n"                      \
        "            ForceRemove 'Programmable'\n"                                     \
        "            InprocServer32 = s '%MODULE%'\n"                                  \
        "            {\n"                                                              \
        "                val ThreadingModel = s '" threading "'\n"                     \
        "            }\n"                                                              \
        "            val AppID = s '%APPID%'\n"                                        \
        "            'TypeLib' = s '%LIBID%'\n"                                        \
        "            'Version' = s '%LIBVERSION%'\n"                                   \
        "        }\n"                                                                  \
        "    }\n"                                                                      \
        "}\n";
#include "automation/interfaces.inc"
// clang-format on

struct ClassScript {
    // An address is a constant expression, so the table can be constexpr without copying the
    // identifier.
    const CLSID* clsid;
    // Still holds its placeholders. ProgID, CLSID and help text are joined in by adjacent-literal
    // concatenation, so each has to be a string literal in the table: with progid "A.B", the piece
    // progid ".1 = s '" becomes A.B.1 = s '.
    std::string_view script;
};

// One row per class, from a second pass over the same table: a class named Foo gives {&CLSID_Foo,
// kFooScript}, so the pass that defines the scripts must come first. The include has to leave
// CORVANE_CLASS undefined, because the macro is defined twice here with different bodies and no
// #undef between.
constexpr ClassScript kClassScripts[] = {
#define CORVANE_CLASS(name, clsid, help, interface, progid, threading) \
    {&CLSID_##name, k##name##Script},
#include "automation/interfaces.inc"
};

}  // namespace

// The view is of a string literal, so it stays valid while the module is loaded. The caller still
// has to replace %APPID%.
std::string_view AppIdRegistryScript() {
    return kAppId;
}

std::string_view ClassRegistryScript(REFCLSID clsid) {
    // Compares identifiers by value, not by address, so a caller's own copy of a CLSID matches
    // too.
    for (const ClassScript& entry : kClassScripts)
        if (*entry.clsid == clsid) return entry.script;
    // An unknown class gives a view of length zero with a null data pointer; test it with empty().
    return {};
}

}  // namespace corvane
