// Members unpacked into the tool's own streams: the sinks' members answer as an
// ISequentialStream that cannot be read.
#include "cli/member_stream.h"

#include "os/file_system.h"

namespace corvane::cli {

namespace {

// A sink answers for its two interfaces only; any other request clears the caller's pointer before
// failing. No AddRef goes with the pointer handed out, because the sinks keep no count: theirs is
// always 1.
HRESULT AnswerAsStream(ISequentialStream* self, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream) {
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

// member.file2 must not be null, so a caller has to make sure that the module offers ILHAFile2
// before coming here.
bool StreamMember(const MemberInfo& member, ISequentialStream& sink, std::string& error) {
    Variant stream;
    stream.vt = VT_UNKNOWN;
    stream.punkVal = &sink;
    // The variant counts as one more holder of the sink, so COM's rules want a reference for it,
    // whatever kind of stream is passed.
    sink.AddRef();
    const HRESULT hr = member.file2->UnpackTo(&stream);
    if (SUCCEEDED(hr)) return true;
    error = TakeErrorDescription(hr, "not enough memory to unpack it");
    return false;
}

HRESULT CountingSink::QueryInterface(REFIID iid, void** object) {
    return AnswerAsStream(this, iid, object);
}

HRESULT CountingSink::Read(void*, ULONG, ULONG* read) {
    if (read != nullptr) *read = 0;
    return STG_E_ACCESSDENIED;
}

HRESULT CountingSink::Write(const void*, ULONG count, ULONG* written) {
    // The sum is 64 bits wide while each count is 32, so a member above 4 GiB is still counted
    // right over many calls.
    taken += count;
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT StandardOutputSink::QueryInterface(REFIID iid, void** object) {
    return AnswerAsStream(this, iid, object);
}

HRESULT StandardOutputSink::Read(void*, ULONG, ULONG* read) {
    if (read != nullptr) *read = 0;
    return STG_E_ACCESSDENIED;
}

HRESULT StandardOutputSink::Write(const void* bytes, ULONG count, ULONG* written) {
    // Cleared first, so that a caller looking at it after a failure is told that nothing was
    // taken.
    if (written != nullptr) *written = 0;
    FileError error;
    if (!WriteStandardOutput(static_cast<const uint8_t*>(bytes), count, error)) {
        if (failure.empty()) failure = error.text;
        return STG_E_WRITEFAULT;
    }
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT FileSink::QueryInterface(REFIID iid, void** object) {
    return AnswerAsStream(this, iid, object);
}

HRESULT FileSink::Read(void*, ULONG, ULONG* read) {
    if (read != nullptr) *read = 0;
    return STG_E_ACCESSDENIED;
}

HRESULT FileSink::Write(const void* bytes, ULONG count, ULONG* written) {
    if (written != nullptr) *written = 0;
    FileError error;
    // file_ is a reference to the caller's handle, which must stay open and outlive the sink.
    if (!WriteToFile(file_, static_cast<const uint8_t*>(bytes), count, error)) {
        if (failure.empty()) failure = error.text;
        return STG_E_WRITEFAULT;
    }
    if (written != nullptr) *written = count;
    return S_OK;
}

}  // namespace corvane::cli
