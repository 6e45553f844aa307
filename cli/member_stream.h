// Members unpacked through ILHAFile2.UnpackTo into streams of the tool's own, so that a
// member of any size passes in the component's chunks instead of one byte array: a sink
// that only counts what it is given (t: the component checks the CRC), and standard
// output (p). A module that offers only ILHAFile is unpacked into a byte array instead.
#pragma once

#include <cstdint>
#include <string>

#include "cli/archive_client.h"
#include "os/file_system.h"
#include "platform/stream.h"

namespace corvane::cli {

// Unpacks the member into sink with UnpackTo. False with the component's message in
// error when the member fails (its CRC after the bytes were written), or the sink's.
bool StreamMember(const MemberInfo& member, ISequentialStream& sink, std::string& error);

// A stream that takes every byte and keeps only their count (taken).
class CountingSink final : public ISequentialStream {
  public:
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override;
    ULONG CORVANE_STDCALL AddRef() override { return 1; }  // lives on the caller's stack
    ULONG CORVANE_STDCALL Release() override { return 1; }
    HRESULT CORVANE_STDCALL Read(void*, ULONG, ULONG* read) override;
    HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) override;

    uint64_t taken = 0;
};

// Standard output as a stream; the first failure's text is kept in failure.
class StandardOutputSink final : public ISequentialStream {
  public:
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override;
    ULONG CORVANE_STDCALL AddRef() override { return 1; }
    ULONG CORVANE_STDCALL Release() override { return 1; }
    HRESULT CORVANE_STDCALL Read(void*, ULONG, ULONG* read) override;
    HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) override;

    std::string failure;
};

// An open file as a stream; the first failure's text is kept in failure.
class FileSink final : public ISequentialStream {
  public:
    explicit FileSink(const FileHandle& file) : file_(file) {}
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override;
    ULONG CORVANE_STDCALL AddRef() override { return 1; }
    ULONG CORVANE_STDCALL Release() override { return 1; }
    HRESULT CORVANE_STDCALL Read(void*, ULONG, ULONG* read) override;
    HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) override;

    std::string failure;

  private:
    const FileHandle& file_;
};

}  // namespace corvane::cli
