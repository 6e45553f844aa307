// libFuzzer target: hostile bytes as a whole archive and as one member's packed data.
//
// The first byte picks the path. Even: the rest is an archive, loaded through
// LHAArchive and every member unpacked (a damaged stream stops a few bytes past its
// packed data, so even members declaring gigabytes cost little); bit 1 loads it in code page 932
// instead of 1252, so the name rules also meet double-byte characters. Odd: byte 1 picks a method,
// bytes 2..3 an original size up to 64 KiB, and the rest is that member's packed data, unpacked
// through the codec driver. Either way nothing may crash, hang or touch memory outside
// an array.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "automation/byte_array.h"
#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/memory_file.h"
#include "platform/automation.h"

using namespace corvane;

namespace {

void FuzzArchive(const uint8_t* data, size_t size) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input;
    MakeByteArray(&input, data, static_cast<uint32_t>(size));
    archive->LoadFromMemory(&input);

    Variant count;
    archive->get_Count(&count);
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item, original, content;
        index.vt = VT_I4;
        index.lVal = i;
        if (archive->get_File(&index, &item) != S_OK) std::abort();
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        file->get_OriginalSize(&original);
        file->Unpack(&content);
        SetErrorInfo(0, nullptr);
    }
}

void FuzzMember(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const int32_t method = data[1] % kMethodCount;
    const uint32_t originalSize = static_cast<uint32_t>(data[2] | data[3] << 8);
    const uint32_t packedSize = static_cast<uint32_t>(size - 4);
    std::vector<uint8_t> output(originalSize);
    PrepareCrc16Table();
    uint16_t crc = 0;
    DecodeMember(ThreadEngineContext(), {data + 4, packedSize, packedSize}, output.data(),
                 originalSize, method, crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        SetThreadCodePage(data[0] & 2 ? 932 : 1252);
        FuzzArchive(data + 1, size - 1);
    } else {
        FuzzMember(data, size);
    }
    return 0;
}
