// The platform's own streams (Linux): one over a file descriptor, read and written at a
// position of its own (pread, pwrite), and one over memory. Both keep a 64-bit position;
// a stream is used by one thread at a time, as the system's are.
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Serves IStream over two backings, a file descriptor and a growing byte vector, each made by its
// own factory function. The shared base builds seeking, copying and size reports on the Read and
// Size that each backing supplies. All of them work from one position: Read and Write advance it,
// Seek sets it, and SetSize leaves it alone, even when it ends up past the new end. A stream is
// born with one reference, which the factory hands to its caller, and the last Release destroys
// it. This constant caps a position because seeks are computed in signed 64-bit arithmetic.
constexpr int64_t kMaxPosition = INT64_MAX;

// What every stream shares: identity, references, the position and the members built
// on Read, Write, the size and Seek.
class StreamBase : public IStream {
  public:
    virtual ~StreamBase() = default;

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG CORVANE_STDCALL AddRef() override { return ++references_; }
    ULONG CORVANE_STDCALL Release() override {
        // The new count is kept in a local because the object may be gone when it is returned;
        // reading references_ again would touch freed memory.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // The position changes only when the whole move is valid. Landing past the end is allowed and
    // does not alter the size.
    HRESULT CORVANE_STDCALL Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* newPosition) override {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<int64_t>(position_);
        } else if (origin == STREAM_SEEK_END) {
            uint64_t size = 0;
            const HRESULT hr = Size(size);
            if (FAILED(hr)) return hr;
            base = static_cast<int64_t>(size);
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        const int64_t offset = move.QuadPart;
        // base is not negative, so adding a negative offset cannot overflow; the upper bound is
        // tested by subtraction because the sum could. From base 10, an offset of -10 gives 0 and
        // is accepted, while -11 is refused.
        if ((offset < 0 && base + offset < 0) || (offset > 0 && base > kMaxPosition - offset))
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(base + offset);
        if (newPosition != nullptr) newPosition->QuadPart = position_;
        return S_OK;
    }

    // Moves the data through a stack buffer, so count may exceed memory: the copy also ends at the
    // first read that yields nothing. A count of 150000 goes in pieces of 65536, 65536 and 18928
    // bytes.
    HRESULT CORVANE_STDCALL CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
        if (destination == nullptr) return STG_E_INVALIDPOINTER;
        uint8_t piece[64 * 1024];
        uint64_t left = count.QuadPart, in = 0, out = 0;
        HRESULT hr = S_OK;
        while (left != 0) {
            ULONG got = 0;
            hr = Read(piece, static_cast<ULONG>(std::min<uint64_t>(left, sizeof piece)), &got);
            if (FAILED(hr) || got == 0) break;
            in += got;
            left -= got;
            ULONG put = 0;
            hr = destination->Write(piece, got, &put);
            out += put;
            if (FAILED(hr)) break;
        }
        if (read != nullptr) read->QuadPart = in;
        if (written != nullptr) written->QuadPart = out;
        // Folds a success code such as S_FALSE from the last Read or Write into plain S_OK.
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT CORVANE_STDCALL Commit(DWORD) override { return S_OK; }
    HRESULT CORVANE_STDCALL Revert() override { return S_OK; }
    HRESULT CORVANE_STDCALL LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT CORVANE_STDCALL UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT CORVANE_STDCALL Stat(STATSTG* statistics, DWORD) override {
        if (statistics == nullptr) return STG_E_INVALIDPOINTER;
        uint64_t size = 0;
        // Asked for before the caller's structure is touched, so a failure leaves that as it was.
        // The memset then leaves the times, the class and the name zero, whichever flag was
        // passed.
        const HRESULT hr = Size(size);
        if (FAILED(hr)) return hr;
        std::memset(statistics, 0, sizeof *statistics);
        statistics->type = STGTY_STREAM;
        statistics->cbSize.QuadPart = size;
        statistics->grfMode = mode_;
        return S_OK;
    }
    HRESULT CORVANE_STDCALL Clone(IStream** copy) override {
        if (copy != nullptr) *copy = nullptr;
        return E_NOTIMPL;
    }

  protected:
    explicit StreamBase(DWORD mode) : mode_(mode) {}
    virtual HRESULT Size(uint64_t& size) = 0;

    uint64_t position_ = 0;

  private:
    std::atomic<ULONG> references_{1};
    DWORD mode_;
};

// Takes over the descriptor: the destructor closes it, so whoever constructs one must not close it
// as well.
class FileStream final : public StreamBase {
  public:
    FileStream(int descriptor, DWORD mode) : StreamBase(mode), descriptor_(descriptor) {}
    ~FileStream() override { ::close(descriptor_); }

    HRESULT CORVANE_STDCALL Read(void* into, ULONG count, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (into == nullptr) return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        // pread may deliver less than asked, so the loop goes on until count is met or the end is
        // reached. Position and *read are updated after each piece, so a failure midway still
        // reports what was delivered.
        while (done < count) {
            const ssize_t n = ::pread(descriptor_, static_cast<uint8_t*>(into) + done, count - done,
                                      static_cast<off_t>(position_));
            // A signal interrupted the call before anything was transferred, so the same piece is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return STG_E_READFAULT;
            if (n == 0) break;
            done += static_cast<ULONG>(n);
            position_ += static_cast<uint64_t>(n);
            if (read != nullptr) *read = done;
        }
        return S_OK;
    }

    HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (bytes == nullptr) return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(descriptor_, static_cast<const uint8_t*>(bytes) + done,
                                       count - done, static_cast<off_t>(position_));
            if (n < 0 && errno == EINTR) continue;
            // A full disk is told apart from other write failures. The pieces already written stay
            // counted in *written and in the position.
            if (n < 0) return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            done += static_cast<ULONG>(n);
            position_ += static_cast<uint64_t>(n);
            if (written != nullptr) *written = done;
        }
        return S_OK;
    }

    HRESULT CORVANE_STDCALL SetSize(ULARGE_INTEGER newSize) override {
        // A larger value would turn negative in the cast to the signed off_t.
        if (newSize.QuadPart > static_cast<uint64_t>(kMaxPosition)) return STG_E_INVALIDFUNCTION;
        if (::ftruncate(descriptor_, static_cast<off_t>(newSize.QuadPart)) != 0)
            return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL Commit(DWORD) override {
        // fsync gives EINVAL for a descriptor that does not support synchronising, which counts as
        // success here. The || binds tighter than the ?:, so both tests choose S_OK.
        return ::fsync(descriptor_) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT;
    }

  private:
    HRESULT Size(uint64_t& size) override {
        struct stat info {};
        if (::fstat(descriptor_, &info) != 0) return STG_E_READFAULT;
        size = static_cast<uint64_t>(info.st_size);
        return S_OK;
    }

    int descriptor_;
};

class MemoryStream final : public StreamBase {
  public:
    MemoryStream() : StreamBase(STGM_READWRITE) {}

    HRESULT CORVANE_STDCALL Read(void* into, ULONG count, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (into == nullptr) return STG_E_INVALIDPOINTER;
        // The position may lie past the end after a seek or a shrinking SetSize; without this test
        // the unsigned subtraction below would wrap.
        if (position_ >= bytes_.size()) return S_OK;
        const ULONG n = static_cast<ULONG>(std::min<uint64_t>(count, bytes_.size() - position_));
        std::memcpy(into, bytes_.data() + position_, n);
        position_ += n;
        if (read != nullptr) *read = n;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL Write(const void* bytes, ULONG count, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (bytes == nullptr) return STG_E_INVALIDPOINTER;
        // Must come before the resize: an empty write at a position past the end would otherwise
        // grow the buffer.
        if (count == 0) return S_OK;
        const uint64_t end = position_ + count;
        // Tested first because a resize beyond max_size throws length_error, which the handler
        // below does not catch.
        if (end > bytes_.max_size()) return STG_E_MEDIUMFULL;
        try {
            // The resize zero-fills any gap before the position. With 10 bytes held and position
            // 16, writing 4 bytes makes the size 20, and bytes 10 to 15 read as zero.
            if (end > bytes_.size()) bytes_.resize(static_cast<size_t>(end));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(bytes_.data() + position_, bytes, count);
        position_ = end;
        if (written != nullptr) *written = count;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL SetSize(ULARGE_INTEGER newSize) override {
        if (newSize.QuadPart > bytes_.max_size()) return STG_E_MEDIUMFULL;
        try {
            bytes_.resize(static_cast<size_t>(newSize.QuadPart));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

  private:
    HRESULT Size(uint64_t& size) override {
        size = bytes_.size();
        return S_OK;
    }

    std::vector<uint8_t> bytes_;
};

}  // namespace

HRESULT CreateStreamOnFile(std::string_view path, DWORD mode, IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    int flags = O_CLOEXEC;
    // The low two bits select the access; the value 3 matches no mode and is refused before a file
    // is opened.
    const DWORD access = mode & 0x3;
    if (access == STGM_READ)
        flags |= O_RDONLY;
    else if (access == STGM_WRITE)
        flags |= O_WRONLY;
    else if (access == STGM_READWRITE)
        flags |= O_RDWR;
    else
        return STG_E_INVALIDFUNCTION;
    if ((mode & STGM_CREATE) != 0) flags |= O_CREAT | O_TRUNC;
    std::string name;
    try {
        name.assign(path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // c_str() would end at an embedded null, and open would then act on a shorter, different path.
    if (name.find('\0') != std::string::npos) return STG_E_FILENOTFOUND;
    int descriptor;
    do {
        descriptor = ::open(name.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return STG_E_FILENOTFOUND;
        if (errno == EACCES || errno == EPERM || errno == EISDIR) return STG_E_ACCESSDENIED;
        return E_FAIL;
    }
    // Once constructed, the stream owns the descriptor. If the allocation fails nobody does, so it
    // is closed by hand below.
    FileStream* made = new (std::nothrow) FileStream(descriptor, mode);
    if (made == nullptr) {
        ::close(descriptor);
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

HRESULT CreateMemoryStream(IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = new (std::nothrow) MemoryStream();
    return *stream == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace corvane
