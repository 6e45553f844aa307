#include "cli/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "automation/byte_array.h"
#include "cli/file_descriptor.h"
#include "platform/safearray.h"

namespace corvane::cli {

namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string TooLarge(uint64_t size) {
    return "too large for one byte array (" + std::to_string(size) + " bytes; at most " +
           std::to_string(kMaxArchiveBytes) + ")";
}

// Reads exactly count bytes unless the file ends first; returns the count read or -1.
int64_t ReadFully(int fd, uint8_t* into, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        const uint64_t chunk = count - done < (1u << 30) ? count - done : (1u << 30);
        const ssize_t got = read(fd, into + done, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

// A regular file of known size: read straight into a new array of that size.
bool ReadSizedFile(int fd, uint64_t size, VARIANT* result, std::string& error) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(size));
    if (array == nullptr) {
        error = "out of memory for " + std::to_string(size) + " bytes";
        return false;
    }
    result->vt = VT_ARRAY | VT_UI1;
    result->parray = array;
    int64_t got;
    {
        SafeArrayData data(array);
        got = ReadFully(fd, static_cast<uint8_t*>(data.Get()), size);
    }
    if (got < 0) {
        error = SystemError("cannot read");
    } else if (static_cast<uint64_t>(got) != size) {
        error = "the file became shorter while it was read";
    } else {
        uint8_t probe;  // a file that grew would be cut short silently
        if (ReadFully(fd, &probe, 1) == 0) return true;
        error = "the file became longer while it was read";
    }
    VariantClear(result);
    return false;
}

// A pipe, a device or a file whose size the system does not report (files under /proc):
// read to the end, then make the array.
bool ReadStream(int fd, VARIANT* result, std::string& error) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const int64_t got = ReadFully(fd, buffer, sizeof buffer);
        if (got < 0) {
            error = SystemError("cannot read");
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > kMaxArchiveBytes) {
            error = TooLarge(bytes.size());
            return false;
        }
        if (got < static_cast<int64_t>(sizeof buffer)) break;
    }
    if (FAILED(MakeByteArray(result, bytes.data(), static_cast<uint32_t>(bytes.size())))) {
        error = "out of memory";
        return false;
    }
    return true;
}

}  // namespace

bool ReadFileIntoByteArray(const std::string& path, VARIANT* result, std::string& error) {
    VariantClear(result);
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        error = SystemError("cannot open");
        return false;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        error = SystemError("cannot read");
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a folder, not an archive";
        return false;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        if (size > kMaxArchiveBytes) {
            error = TooLarge(size);
            return false;
        }
        return ReadSizedFile(file.Get(), size, result, error);
    }
    return ReadStream(file.Get(), result, error);
}

}  // namespace corvane::cli
