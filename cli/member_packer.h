// The new members of c, a and u added to the archive in their order, the small files
// among them packed several at once. Each worker thread packs a file into an archive
// object of its own (the class is free-threaded) and saves it, which makes a one-member
// archive; the calling thread appends those to the archive being written in order, by
// loading them into it (a load appends the members it reads), so the archive holds the
// very members, byte for byte, that adding them one after another makes.
// - Small: a file of at most kSmallFileBytes. A larger one is packed alone, by the
//   calling thread, when its turn comes: the component packs a member of more than one
//   piece on every processor itself. Folders and links are added in turn as well.
// - Memory: workers run at most 16 files and 4 MiB of files per thread ahead of the one
//   appended next, so that much packed waits at most (a packed file is no larger than
//   about its file), beside one file read per worker.
// - Failure: the first member in order that fails is reported, with the message adding
//   it alone would give; what was packed beyond it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "cli/new_member.h"
#include "cli/tree_walk.h"

namespace corvane::cli {

// The largest file packed beside others: one piece of the component's packer.
inline constexpr uint64_t kSmallFileBytes = uint64_t{1} << 20;

// What --threads gives when it is not given: the processors, up to this many.
inline constexpr uint32_t kDefaultPackThreadsLimit = 8;
uint32_t DefaultPackThreads();

struct MemberToAdd {
    const TreeEntry* entry;
    const std::u16string* wideName;  // its member path in UTF-16
};

struct MemberPacking {
    PackChoice choice;
    uint32_t threads = 1;  // 1: every member added in turn on the calling thread
    // Adds members[index] to the archive on the calling thread (a folder, a link, a large
    // file, or every member with one thread); false with error set.
    std::function<bool(size_t index, std::string& error)> addInTurn;
    // Called on the calling thread after each member is added, in order.
    std::function<void(size_t index)> memberAdded;
};

// Adds every member to archive in order. false when one failed: failedAt is its index
// and error the reason; the members before it are in the archive, none after it.
bool AddMembers(ILHAArchive2* archive, const std::vector<MemberToAdd>& members,
                const MemberPacking& packing, size_t& failedAt, std::string& error);

}  // namespace corvane::cli
