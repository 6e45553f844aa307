// Everything a client of the Corvane module needs: the two dual interfaces and the
// component's identifiers, the automation types (variants, safe arrays, strings, error
// objects, type information, the class registry) and the component runtime that opens
// the module and creates its objects.
//
//   HMODULE module = CoLoadLibrary(u"/usr/lib/Corvane.so", FALSE);
//   reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"))();
//   CLSID clsid;
//   CLSIDFromProgID(u"Corvane.LHAArchive", &clsid);
//   ComPtr<ILHAArchive> archive;
//   CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILHAArchive,
//                    reinterpret_cast<void**>(&archive));
#pragma once

#include "automation/identifiers.h"
#include "automation/interfaces.h"
#include "platform/automation.h"
#include "platform/com_runtime.h"
#include "platform/type_info.h"
