// The registry scripts of the module: its application identifier and its two classes.
#include <string_view>

#include "automation/module.h"

namespace corvane {

namespace {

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

constexpr std::string_view kArchive = R"(HKCR
{
    Corvane.LHAArchive.1 = s 'LHAArchive Class'
    {
        CLSID = s '{BFB2BD82-46C8-4449-97A4-2834028EE996}'
    }
    Corvane.LHAArchive = s 'LHAArchive Class'
    {
        CLSID = s '{BFB2BD82-46C8-4449-97A4-2834028EE996}'
        CurVer = s 'Corvane.LHAArchive.1'
    }
    NoRemove CLSID
    {
        ForceRemove {BFB2BD82-46C8-4449-97A4-2834028EE996} = s 'LHAArchive Class'
        {
            ProgID = s 'Corvane.LHAArchive.1'
            VersionIndependentProgID = s 'Corvane.LHAArchive'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            'TypeLib' = s '{FD530916-098A-4B12-9A4B-F66DB7A60083}'
        }
    }
}
)";

constexpr std::string_view kFile = R"(HKCR
{
    Corvane.LHAFile.1 = s 'LHAFile Class'
    {
        CLSID = s '{32841BA3-1F4B-47F4-924A-F753A5BE90E4}'
    }
    Corvane.LHAFile = s 'LHAFile Class'
    {
        CLSID = s '{32841BA3-1F4B-47F4-924A-F753A5BE90E4}'
        CurVer = s 'Corvane.LHAFile.1'
    }
    NoRemove CLSID
    {
        ForceRemove {32841BA3-1F4B-47F4-924A-F753A5BE90E4} = s 'LHAFile Class'
        {
            ProgID = s 'Corvane.LHAFile.1'
            VersionIndependentProgID = s 'Corvane.LHAFile'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            val AppID = s '%APPID%'
            'TypeLib' = s '{FD530916-098A-4B12-9A4B-F66DB7A60083}'
        }
    }
}
)";

}  // namespace

std::string_view RegistryScript(int id) {
    switch (id) {
        case kAppIdScript:
            return kAppId;
        case kArchiveScript:
            return kArchive;
        case kFileScript:
            return kFile;
        default:
            return {};
    }
}

}  // namespace corvane
