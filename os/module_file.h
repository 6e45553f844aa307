// The file a piece of code was loaded from: the module's full path for %MODULE% in its
// registration and for its type-library resource.
#pragma once

#include <string>

namespace corvane {

// How module files end on this platform ("Corvane.so", "Corvane.dll").
#ifdef _WIN32
inline constexpr char kModuleFileSuffix[] = ".dll";
#else
inline constexpr char kModuleFileSuffix[] = ".so";
#endif

// The absolute, resolved path of the shared library or executable that holds address
// (any function or object of the module); empty when it cannot be found.
std::string GetModuleFileName(const void* address);

}  // namespace corvane
