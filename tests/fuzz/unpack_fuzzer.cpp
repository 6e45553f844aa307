// libFuzzer target: hostile bytes as a whole archive and as one member's packed data.
//
// The first byte picks the path. Even: the rest is an archive, loaded through
// LHAArchive; every property of every member is read (name, method, sizes, date), each
// name is looked up with FindFile, and the members are unpacked while their declared
// original sizes add up to at most 4 MiB (a damaged stream stops a few bytes past its
// packed data, but a member whose packed size claims more than the archive holds reads
// zeros up to its whole original size, and under the sanitizers and the coverage
// instrumentation -lh1- and -lh2- decode less than 1 MiB a second). Bits 1 and 2 pick the
// code page the archive is read in: 1252, 932, 437 or 65001, so the name rules and the
// name conversions meet double-byte characters and UTF-8 too. Odd: byte 1 picks a
// method, bytes 2..3 an original size up to 64 KiB, and the rest is that member's packed
// data, unpacked through the codec driver. Either way nothing may crash, hang or touch
// memory outside an array, and in the single-byte code pages, whose names go to text and
// back unchanged, FindFile finds every name the archive lists.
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
#include "platform/code_page.h"

using namespace corvane;

namespace {

constexpr uint32_t kCodePages[4] = {1252, 932, 437, CP_UTF8};
constexpr uint64_t kUnpackBudget = 4u << 20;

void FuzzArchive(const uint8_t* data, size_t size, uint32_t codePage) {
    ComPtr<ILHAArchive> archive;
    CreateLHAArchive(IID_ILHAArchive, reinterpret_cast<void**>(&archive));
    Variant input;
    MakeByteArray(&input, data, static_cast<uint32_t>(size));
    archive->LoadFromMemory(&input);

    Variant count;
    archive->get_Count(&count);
    uint64_t budget = kUnpackBudget;
    for (LONG i = 1; i <= count.lVal; ++i) {
        Variant index, item, original, content;
        index.vt = VT_I4;
        index.lVal = i;
        if (archive->get_File(&index, &item) != S_OK) std::abort();
        ComPtr<ILHAFile> file;
        item.pdispVal->QueryInterface(IID_ILHAFile, reinterpret_cast<void**>(&file));
        Variant name, method, packed, date, found;
        if (file->get_FileName(&name) != S_OK || file->get_PackMethod(&method) != S_OK ||
            file->get_PackedSize(&packed) != S_OK || file->get_DateStamp(&date) != S_OK)
            std::abort();
        const HRESULT lookedUp = archive->get_FindFile(&name, &found);
        if (lookedUp != S_OK && (codePage == 1252 || codePage == 437)) std::abort();
        file->get_OriginalSize(&original);
        const uint32_t originalSize = static_cast<uint32_t>(original.lVal);
        if (originalSize > budget) continue;
        budget -= originalSize;
        file->Unpack(&content);
        SetErrorInfo(0, nullptr);
    }
    Variant lastError;
    archive->get_LastError(&lastError);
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
        const uint32_t codePage = kCodePages[data[0] >> 1 & 3];
        SetThreadCodePage(codePage);
        FuzzArchive(data + 1, size - 1, codePage);
    } else {
        FuzzMember(data, size);
    }
    return 0;
}
