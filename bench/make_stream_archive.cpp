// Writes an archive of one member of SIZE bytes of a repeating pattern (text lines that
// vary slowly, so that -lh5- packs it to a small fraction), made by the component's
// PackFrom from a stream that generates the bytes and saved by SaveToStream into a
// file stream: neither the member nor the archive is ever held whole in memory. The
// member benchmark (bench/member_stream_bench.sh) measures the tool on it.
//   make_stream_archive OUTPUT SIZE [NAME]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/interfaces.h"
#include "automation/object_creation.h"
#include "platform/automation.h"

using namespace corvane;

namespace {

// SIZE bytes of numbered lines, generated as they are read.
class PatternStream final : public ISequentialStream {
  public:
    explicit PatternStream(uint64_t size) : left_(size) {}
    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISequentialStream) {
            *object = static_cast<ISequentialStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG CORVANE_STDCALL AddRef() override { return 1; }
    ULONG CORVANE_STDCALL Release() override { return 1; }
    HRESULT CORVANE_STDCALL Read(void* into, ULONG count, ULONG* read) override {
        uint8_t* out = static_cast<uint8_t*>(into);
        ULONG done = 0;
        while (done < count && left_ != 0) {
            if (at_ == line_.size()) {
                line_ = "line " + std::to_string(number_++ / 64) + " of the repeating pattern\n";
                at_ = 0;
            }
            const size_t n = static_cast<size_t>(
                std::min<uint64_t>({uint64_t{line_.size() - at_}, uint64_t{count - done}, left_}));
            std::memcpy(out + done, line_.data() + at_, n);
            at_ += n;
            done += static_cast<ULONG>(n);
            left_ -= n;
        }
        *read = done;
        return S_OK;
    }
    HRESULT CORVANE_STDCALL Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  private:
    uint64_t left_;
    uint64_t number_ = 0;
    std::string line_;
    size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_stream_archive OUTPUT SIZE [NAME]\n");
        return 2;
    }
    const uint64_t size = std::strtoull(argv[2], nullptr, 10);
    ComPtr<ILHAArchive2> archive;
    if (FAILED(CreateLHAArchive(IID_ILHAArchive2, reinterpret_cast<void**>(&archive)))) return 1;
    PatternStream pattern(size);
    Variant name, input, added, output;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocStringFromNarrow(argc > 3 ? argv[3] : "pattern.txt");
    input.vt = VT_UNKNOWN;
    input.punkVal = &pattern;
    HRESULT hr = archive->PackFrom(&name, &input, nullptr, nullptr, &added);
    input.vt = VT_EMPTY;  // the pattern lives on the stack
    ComPtr<IStream> file;
    if (SUCCEEDED(hr)) hr = CreateStreamOnFile(argv[1], STGM_CREATE | STGM_WRITE, &file);
    if (SUCCEEDED(hr)) {
        output.vt = VT_UNKNOWN;
        output.punkVal = file.Detach();
        hr = archive->SaveToStream(&output);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "make_stream_archive: failed with 0x%08X\n",
                     static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
