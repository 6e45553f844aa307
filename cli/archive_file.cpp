/*
 * Turns a file or the whole of standard input into a byte array for loading. A file whose size is
 * known is read straight into an array of that size, while other input gathers in a vector until
 * its end and is then copied. Both public functions clear result before they do anything else, and
 * both paths refuse more than kMaxArchiveBytes.
 */
#include "cli/archive_file.h"

#include <vector>

#include "automation/byte_array.h"
#include "os/file_system.h"
#include "platform/safearray.h"

namespace corvane::cli {

namespace {

std::string TooLarge(uint64_t size) {
    return "too large for one byte array (" + std::to_string(size) + " bytes; at most " +
           std::to_string(kMaxArchiveBytes) + ")";
}

// A regular file of known size: read straight into a new array of that size.
bool ReadSizedFile(const FileHandle& file, uint64_t size, VARIANT* result, std::string& error) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(size));
    if (array == nullptr) {
        error = "out of memory for " + std::to_string(size) + " bytes";
        return false;
    }
    // From here the variant owns the array, so the VariantClear at the end frees it on each
    // failure.
    result->vt = VT_ARRAY | VT_UI1;
    result->parray = array;
    int64_t got;
    FileError failure;
    {
        // The block ends this lock before VariantClear runs, because an array that is still locked
        // cannot be destroyed.
        SafeArrayData data(array);
        got = ReadFromFile(file, static_cast<uint8_t*>(data.Get()), size, failure);
    }
    if (got < 0) {
        error = "cannot read: " + failure.text;
    } else if (static_cast<uint64_t>(got) != size) {
        error = "the file became shorter while it was read";
    } else {
        uint8_t probe;  // a file that grew would be cut short silently
        if (ReadFromFile(file, &probe, 1, failure) == 0) return true;
        error = "the file became longer while it was read";
    }
    VariantClear(result);
    return false;
}

// A pipe, a device or a file whose size the system does not report (files under /proc):
// read to the end, then make the array. read is ReadFromFile or ReadStandardInput.
template <typename Read>
bool ReadStream(Read read, VARIANT* result, std::string& error) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        FileError failure;
        const int64_t got = read(buffer, sizeof buffer, failure);
        if (got < 0) {
            error = "cannot read: " + failure.text;
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Checked after each piece, so the vector passes the limit by one buffer at most and the
        // size below fits its 32-bit cast.
        if (bytes.size() > kMaxArchiveBytes) {
            error = TooLarge(bytes.size());
            return false;
        }
        // Less than a full buffer counts as the end, so read must itself go on over the short
        // pieces a pipe delivers. Input of exactly 65536 bytes takes a second read, which gets 0.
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
    FileHandle file;
    FileInfo info;
    FileError failure;
    if (!OpenFileForReading(path, file, info, failure)) {
        // A handle that is open despite the failure means that a step after the opening failed.
        error = (file.IsOpen() ? "cannot read: " : "cannot open: ") + failure.text;
        return false;
    }
    if (info.folder) {
        error = "is a folder, not an archive";
        return false;
    }
    if (info.sizeKnown) {
        if (info.size > kMaxArchiveBytes) {
            error = TooLarge(info.size);
            return false;
        }
        return ReadSizedFile(file, info.size, result, error);
    }
    return ReadStream([&file](uint8_t* into, uint64_t count,
                              FileError& why) { return ReadFromFile(file, into, count, why); },
                      result, error);
}

bool ReadStandardInputIntoByteArray(VARIANT* result, std::string& error) {
    VariantClear(result);
    return ReadStream(ReadStandardInput, result, error);
}

}  // namespace corvane::cli
