#include "cli/output_folder.h"

#include "cli/text_output.h"
#include "platform/code_page.h"

namespace corvane::cli {

namespace {

// A component path as messages show it: quoted, control characters escaped, a long one
// cut short.
std::string Shown(const MemberPath& path, size_t count) {
    return "'" +
           DisplayNameInMessage(NarrowToWide(JoinComponents(path.components, count), CP_UTF8)) +
           "'";
}

// The longest name of one file or folder: 255 bytes on Linux's file systems, 255 UTF-16
// units on Windows. A longer one is refused before the system is asked, which would only
// answer with a less telling error (or, for a name it cannot look at, none).
constexpr size_t kLongestFileName = 255;

#ifdef _WIN32
constexpr const char* kNameUnits = " characters";
// The limit is in UTF-16 units here, so the UTF-8 name is widened before counting: "é" is two
// bytes but one unit.
size_t FileNameLength(const std::string& name) {
    return NarrowToWide(name, CP_UTF8).size();
}
#else
constexpr const char* kNameUnits = " bytes";
size_t FileNameLength(const std::string& name) {
    return name.size();
}
#endif

bool FitsAFileName(const std::string& name, std::string& error) {
    const size_t length = FileNameLength(name);
    if (length <= kLongestFileName) return true;
    error = "a part of its path is " + std::to_string(length) + kNameUnits +
            " long, more than a file or folder name may be (" + std::to_string(kLongestFileName) +
            kNameUnits + ")";
    return false;
}

// Why the entry name in folder could not be used as a folder.
std::string Refusal(const FileHandle& folder, const std::string& name, const std::string& shown,
                    const FileError& error) {
    // The entry is looked at only after opening it has failed, to word the message. Kinds not
    // named here keep the system's own error text.
    switch (KindBelow(folder, name)) {
        case EntryKind::kLink:
            return shown + " is a symbolic link; not followed";
        case EntryKind::kFile:
        case EntryKind::kOther:
            return shown + " exists and is not a folder";
        default:
            return shown + ": " + error.text;
    }
}

// Creates a new file under a temporary name in folder.
bool CreateTemporary(const FileHandle& folder, std::string& name, FileHandle& file,
                     FileError& error) {
    // The counter lives across calls, so no two attempts in a run share a name, and the process id
    // keeps apart runs going on at the same time.
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".corvane-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++made);
        // Only a name already taken is worth another attempt. Success or any other error ends the
        // loop, and IsOpen tells the two apart.
        if (CreateFileBelow(folder, name, file, error) || !error.exists) return file.IsOpen();
    }
    return false;
}

}  // namespace

bool OutputFolder::Open(const std::string& path, std::string& error) {
    FileError failure;
    if (corvane::OpenFolder(path, root_, failure)) return true;
    error = "cannot use " + path + " as the output folder: " + failure.text;
    return false;
}

const FileHandle* OutputFolder::OpenPath(const MemberPath& path, size_t count, bool create,
                                         std::vector<FileHandle>& chain, std::string& error) {
    // folder points into chain, so the vector must not reallocate while it grows; room for count
    // handles ensures that. The caller owns chain and must keep it alive as long as it uses the
    // returned pointer.
    chain.reserve(count);
    const FileHandle* folder = &root_;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = path.components[i];
        if (!FitsAFileName(name, error)) return nullptr;
        FileError failure;
        if (create && !MakeFolderBelow(*folder, name, failure)) {
            error = "cannot create " + Shown(path, i + 1) + ": " + failure.text;
            return nullptr;
        }
        FileHandle next;
        // The handle comes from this open, whether or not the folder was just created, so an entry
        // that cannot be opened as a folder is refused here.
        if (!OpenFolderBelow(*folder, name, next, failure)) {
            error = Refusal(*folder, name, Shown(path, i + 1), failure);
            return nullptr;
        }
        chain.push_back(std::move(next));
        folder = &chain.back();
    }
    return folder;
}

bool OutputFolder::MakeFolder(const MemberPath& path, std::string& error) {
    std::vector<FileHandle> chain;
    // A path without components yields the output folder itself, so the call succeeds and creates
    // nothing.
    return OpenPath(path, path.components.size(), true, chain, error) != nullptr;
}

const FileHandle* OutputFolder::OpenParentFor(const MemberPath& path, bool replace,
                                              bool linkReplaceable, std::vector<FileHandle>& chain,
                                              std::string& error) {
    const size_t last = path.components.size() - 1;
    const FileHandle* folder = OpenPath(path, last, true, chain, error);
    if (folder == nullptr) return nullptr;
    const std::string& name = path.components[last];
    const std::string shown = Shown(path, last + 1);
    if (!FitsAFileName(name, error)) return nullptr;
    switch (KindBelow(*folder, name)) {
        case EntryKind::kMissing:
            return folder;
        case EntryKind::kLink:
            if (replace && linkReplaceable) return folder;
            error = shown + (linkReplaceable ? " already exists (-f replaces it)"
                                             : " is a symbolic link; not replaced");
            return nullptr;
        case EntryKind::kFile:
            if (replace) return folder;
            error = shown + " already exists (-f replaces it)";
            return nullptr;
        default:
            error = shown + " exists and is not a file";
            return nullptr;
    }
}

namespace {

// Gives an open file or folder its owner and mode, in that order: a new owner takes the
// set-id bits away. An owner that cannot be given is left (only the superuser may give
// any, and an unknown name falls back to its number already).
bool GiveOwnerAndMode(const FileHandle& file, const EntryFacts& facts, FileError& failure) {
    if (facts.owner != nullptr) {
        FileError ignored;
        SetFileOwner(file, facts.owner->userName, facts.owner->userId, facts.owner->groupName,
                     facts.owner->groupId, ignored);
    }
    return !facts.setMode || SetFileMode(file, facts.mode, failure);
}

}  // namespace

bool OutputFolder::WriteFile(const MemberPath& path, const uint8_t* data, size_t size, bool replace,
                             const EntryFacts& facts, std::string& error) {
    const Fill fill = [data, size](const FileHandle& file, std::string& why) {
        FileError failure;
        if (WriteToFile(file, data, size, failure)) return true;
        why = failure.text;
        return false;
    };
    return WriteFileFrom(path, fill, replace, facts, error);
}

bool OutputFolder::WriteFileFrom(const MemberPath& path, const Fill& fill, bool replace,
                                 const EntryFacts& facts, std::string& error) {
    std::vector<FileHandle> chain;
    const FileHandle* folder = OpenParentFor(path, replace, false, chain, error);
    if (folder == nullptr) return false;
    const std::string& name = path.components.back();
    const std::string shown = Shown(path, path.components.size());

    std::string temporary;
    FileHandle file;
    FileError failure;
    if (!CreateTemporary(*folder, temporary, file, failure)) {
        error = "cannot create a file beside " + shown + ": " + failure.text;
        return false;
    }
    std::string filling;
    if (!fill(file, filling)) {
        FileError ignored;
        CloseFile(file, ignored);
        RemoveBelow(*folder, temporary);
        error = filling;
        return false;
    }
    bool written = GiveOwnerAndMode(file, facts, failure);
    if (written && facts.modified != nullptr) {
        FileError ignored;  // a time that cannot be set is not worth losing the file
        SetModifiedTime(file, *facts.modified, ignored);
    }
    FileError closing;
    if (!CloseFile(file, closing) && written) {
        written = false;
        failure = closing;
    }
    if (written && RenameBelow(*folder, temporary, name, replace, failure)) return true;
    RemoveBelow(*folder, temporary);
    error = failure.exists ? shown + " already exists (-f replaces it)"
                           : "cannot write " + shown + ": " + failure.text;
    return false;
}

bool OutputFolder::MakeLink(const MemberPath& path, const std::string& target, bool replace,
                            const EntryFacts& facts, bool& refused, std::string& error) {
    refused = false;
    std::vector<FileHandle> chain;
    const FileHandle* folder = OpenParentFor(path, replace, true, chain, error);
    if (folder == nullptr) return false;
    const std::string& name = path.components.back();
    const std::string shown = Shown(path, path.components.size());

    // A link has no contents to be left half-written, so it is made under its own name:
    // what has the name now (a file or a link, never followed) goes first. Whatever takes
    // the name meanwhile makes the creation fail rather than be written through.
    FileError failure;
    if (KindBelow(*folder, name) != EntryKind::kMissing && !RemoveEntryBelow(*folder, name, failure)) {
        error = "cannot replace " + shown + ": " + failure.text;
        return false;
    }
    LinkError creating;
    if (!CreateLinkBelow(*folder, name, target, creating)) {
        refused = creating.linkRefused;
        error = creating.exists ? shown + " already exists (-f replaces it)"
                                : "cannot create " + shown + ": " + creating.text;
        return false;
    }
    FileError ignored;  // the link is worth more than its owner or time
    if (facts.owner != nullptr)
        SetLinkOwnerBelow(*folder, name, facts.owner->userName, facts.owner->userId,
                          facts.owner->groupName, facts.owner->groupId, ignored);
    if (facts.modified != nullptr) SetLinkTimeBelow(*folder, name, *facts.modified, ignored);
    return true;
}

bool OutputFolder::FinishFolder(const MemberPath& path, const EntryFacts& facts,
                                std::string& error) {
    std::vector<FileHandle> chain;
    const FileHandle* folder = OpenPath(path, path.components.size(), false, chain, error);
    if (folder == nullptr) return false;
    FileError failure;
    const std::string shown = Shown(path, path.components.size());
    if (!GiveOwnerAndMode(*folder, facts, failure)) {
        error = "cannot set the mode of " + shown + ": " + failure.text;
        return false;
    }
    if (facts.modified == nullptr || SetModifiedTime(*folder, *facts.modified, failure)) return true;
    error = "cannot set the time of " + shown + ": " + failure.text;
    return false;
}

}  // namespace corvane::cli
