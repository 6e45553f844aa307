// The crew of workers behind AddMembers. Small files are numbered in member order; a
// worker takes the next number while it is less than `window` ahead of the one the
// calling thread takes next (and the files taken ahead stay within a byte budget), so a
// ring of `window` slots holds every result that waits: slot k % window is free when
// number k is taken, as number k - window was taken before the worker could take k. One lock guards
// the counters and the slots; the packing itself runs outside it, each worker in an archive object
// of its own, on the calling thread's code page (names are converted in the thread's code page, by
// the packer and by the load that appends the result).
#include "cli/member_packer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/archive_client.h"
#include "platform/code_page.h"
#include "platform/variant.h"

namespace corvane::cli {

namespace {

// How far workers may run ahead of the member appended next, per thread: in files, and
// in the bytes of those files (about what their packed forms hold at most). A tree's
// files differ in size by thousands of times: with a window of a few files per thread,
// workers wait behind one larger file; with 16 (timed on /usr/include) they do not.
constexpr size_t kSlotsPerThread = 16;
constexpr uint64_t kBytesPerThread = uint64_t{4} << 20;
constexpr const char* kNoMemory = "not enough memory to pack it";

bool IsSmallFile(const TreeEntry& entry) {
    return entry.metadata.type == EntryType::kFile && entry.metadata.size <= kSmallFileBytes;
}

// One small file packed: a one-member archive's bytes, or why it could not be made.
struct PackedFile {
    bool ok = false;
    Variant saved;
    std::string error;
};

PackedFile PackAlone(ILHAArchive2* own, const MemberToAdd& member, const PackChoice& choice) {
    PackedFile packed;
    try {
        if (AddTreeEntry(own, *member.entry, *member.wideName, choice, packed.error)) {
            const HRESULT hr = own->SaveToMemory(&packed.saved);
            packed.ok = SUCCEEDED(hr);
            if (!packed.ok) packed.error = TakeErrorDescription(hr, kNoMemory);
        }
    } catch (const std::bad_alloc&) {
        packed.ok = false;
        packed.error = kNoMemory;
    }
    own->Reset();
    return packed;
}

class PackingCrew {
  public:
    PackingCrew(const std::vector<MemberToAdd>& members, const std::vector<size_t>& small,
                const PackChoice& choice, uint32_t threads)
        : members_(members),
          small_(small),
          choice_(choice),
          codePage_(GetThreadCodePage()),
          window_(kSlotsPerThread * size_t{threads}),
          budget_(kBytesPerThread * threads),
          slots_(window_) {
        for (uint32_t i = 0; i < threads; ++i) {
            ComPtr<ILHAArchive> archive = NewArchive();
            ComPtr<ILHAArchive2> own;
            if (archive) archive->QueryInterface(IID_ILHAArchive2, reinterpret_cast<void**>(&own));
            if (!own) break;
            ILHAArchive2* const ownArchive = own.Get();
            archives_.push_back(std::move(own));
            try {
                workers_.emplace_back([this, ownArchive] { Work(ownArchive); });
            } catch (const std::system_error&) {
                break;  // the crew works with the threads it has
            }
        }
    }

    ~PackingCrew() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    PackingCrew(const PackingCrew&) = delete;
    PackingCrew& operator=(const PackingCrew&) = delete;

    bool Running() const { return !workers_.empty(); }

    // The result of small file number k, once it is packed; k is one more each call.
    PackedFile Take(size_t k) {
        std::unique_lock<std::mutex> hold(lock_);
        Slot& slot = slots_[k % window_];
        waitingFor_ = k;
        done_.wait(hold, [&] { return slot.ready; });
        waitingFor_ = kNobody;
        PackedFile packed = std::move(slot.packed);
        slot.ready = false;
        taken_ = k + 1;
        aheadBytes_ -= SizeOf(k);
        const bool wake = idle_ > 0;
        hold.unlock();
        if (wake) room_.notify_one();  // one more number may be taken now
        return packed;
    }

  private:
    struct Slot {
        bool ready = false;
        PackedFile packed;
    };

    uint64_t SizeOf(size_t k) const { return members_[small_[k]].entry->metadata.size; }

    // Whether number next_ may be packed now: the one taken next always may; others while
    // they fit in the ring and in the byte budget with those packed ahead.
    bool Room() const {
        return next_ == taken_ ||
               (next_ < taken_ + window_ && aheadBytes_ + SizeOf(next_) <= budget_);
    }

    void Work(ILHAArchive2* own) {
        SetThreadCodePage(codePage_);
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock<std::mutex> hold(lock_);
                ++idle_;
                room_.wait(hold, [&] { return stop_ || next_ >= small_.size() || Room(); });
                --idle_;
                if (stop_ || next_ >= small_.size()) return;
                k = next_++;
                aheadBytes_ += SizeOf(k);
            }
            PackedFile packed = PackAlone(own, members_[small_[k]], choice_);
            bool wake = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                Slot& slot = slots_[k % window_];
                slot.packed = std::move(packed);
                slot.ready = true;
                wake = waitingFor_ == k;
            }
            if (wake) done_.notify_one();
        }
    }

    const std::vector<MemberToAdd>& members_;
    const std::vector<size_t>& small_;
    const PackChoice choice_;
    const uint32_t codePage_;
    const size_t window_;
    const uint64_t budget_;

    static constexpr size_t kNobody = SIZE_MAX;
    std::mutex lock_;
    // Each waiter is woken only when what it waits for may have come: the calling
    // thread (done_) when the number it waits for is packed, one idle worker (room_) when
    // a number is taken.
    std::condition_variable done_, room_;
    size_t next_ = 0;          // the next number a worker takes
    size_t taken_ = 0;         // the next number the calling thread takes
    uint64_t aheadBytes_ = 0;  // the files' sizes of numbers taken_ to next_ - 1
    size_t waitingFor_ = kNobody;
    uint32_t idle_ = 0;  // workers waiting for room
    bool stop_ = false;
    std::vector<Slot> slots_;

    std::vector<ComPtr<ILHAArchive2>> archives_;  // one per worker, outliving it
    std::vector<std::thread> workers_;
};

// Appends the member of a one-member archive's bytes (consumed) to archive.
bool Append(ILHAArchive2* archive, Variant& saved, std::string& error) {
    const HRESULT hr = archive->LoadFromMemory(&saved);
    if (SUCCEEDED(hr)) return true;
    error = TakeErrorDescription(hr, kNoMemory);
    return false;
}

}  // namespace

uint32_t DefaultPackThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kDefaultPackThreadsLimit);
}

bool AddMembers(ILHAArchive2* archive, const std::vector<MemberToAdd>& members,
                const MemberPacking& packing, size_t& failedAt, std::string& error) {
    const uint32_t asked = packing.threads == 0 ? DefaultPackThreads() : packing.threads;
    std::vector<size_t> small;
    if (asked > 1)
        for (size_t i = 0; i < members.size(); ++i)
            if (IsSmallFile(*members[i].entry)) small.push_back(i);
    const auto threads = static_cast<uint32_t>(std::min<size_t>(asked, small.size()));
    // Declared after small, which it reads: its workers are stopped before small goes.
    std::optional<PackingCrew> crew;
    if (threads > 1) crew.emplace(members, small, packing.choice, threads);
    if (!crew || !crew->Running()) small.clear();  // one after another, as with one thread

    size_t k = 0;  // the next small file
    for (size_t i = 0; i < members.size(); ++i) {
        bool added = false;
        if (k < small.size() && small[k] == i) {
            PackedFile packed = crew->Take(k++);
            if (packed.ok)
                added = Append(archive, packed.saved, error);
            else
                error = std::move(packed.error);
        } else {
            added = packing.addInTurn(i, error);
        }
        if (!added) {
            failedAt = i;
            return false;
        }
        if (packing.memberAdded) packing.memberAdded(i);
    }
    return true;
}

}  // namespace corvane::cli
