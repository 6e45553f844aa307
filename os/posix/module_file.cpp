// The loaded object that holds an address is found among the program headers of every
// loaded object; the main program's entry carries no name, so /proc/self/exe stands in
// for it.
#include "os/module_file.h"

#include <elf.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

namespace corvane {

namespace {

struct Search {
    uintptr_t address = 0;
    bool found = false;
    std::string name;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address < start + segment.p_memsz) {
            search->found = true;
            search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
        }
    }
    return 0;
}

}  // namespace

std::string GetModuleFileName(const void* address) {
    Search search;
    search.address = reinterpret_cast<uintptr_t>(address);
    dl_iterate_phdr(FindObject, &search);
    if (!search.found) return {};
    char buffer[PATH_MAX];
    if (!search.name.empty()) {
        if (realpath(search.name.c_str(), buffer) != nullptr) return buffer;
        return search.name;
    }
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace corvane
