/*
 * Creates folders and files below one root folder and sets their times, going from one open folder
 * handle to the next instead of handing whole paths to the system. Open must succeed first,
 * because the other methods start from root_. They share OpenPath, which walks the folders and
 * creates them when asked; WriteFile then fills a temporary file beside the target and renames it.
 * A failure returns false or null, with the reason in error.
 */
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

bool OutputFolder::WriteFile(const MemberPath& path, const uint8_t* data, size_t size, bool replace,
                             const timespec* modified, std::string& error) {
    // The path needs at least one component, or this subtraction wraps. For a/b/c.txt last is 2: a
    // and b are opened as folders and c.txt is the file.
    const size_t last = path.components.size() - 1;
    std::vector<FileHandle> chain;
    // Folders are created before the file's own checks, so a refusal further down can leave them
    // behind.
    const FileHandle* folder = OpenPath(path, last, true, chain, error);
    if (folder == nullptr) return false;
    const std::string& name = path.components[last];
    const std::string shown = Shown(path, last + 1);
    if (!FitsAFileName(name, error)) return false;

    // Checking first gives a precise message before any data is written. It does not replace the
    // rename's own refusal, which covers a file that appears in the meantime.
    switch (KindBelow(*folder, name)) {
        case EntryKind::kMissing:
            break;
        case EntryKind::kLink:
            error = shown + " is a symbolic link; not replaced";
            return false;
        case EntryKind::kFile:
            if (replace) break;
            error = shown + " already exists (-f replaces it)";
            return false;
        default:
            error = shown + " exists and is not a file";
            return false;
    }

    std::string temporary;
    FileHandle file;
    FileError failure;
    if (!CreateTemporary(*folder, temporary, file, failure)) {
        error = "cannot create a file beside " + shown + ": " + failure.text;
        return false;
    }
    bool written = WriteToFile(file, data, size, failure);
    // The time is set through the open handle, before the rename, so the file already carries it
    // when it appears under its final name.
    if (written && modified != nullptr) {
        FileError ignored;  // a time that cannot be set is not worth losing the file
        SetModifiedTime(file, *modified, ignored);
    }
    FileError closing;
    // The file is closed even after a failed write. A close can report a late write error, which
    // counts as a failure, but it must not overwrite the text of an earlier one.
    if (!CloseFile(file, closing) && written) {
        written = false;
        failure = closing;
    }
    if (written && RenameBelow(*folder, temporary, name, replace, failure)) return true;
    // Every failure since the temporary file was created ends up here, so none leaves without
    // trying to remove it.
    RemoveBelow(*folder, temporary);
    error = failure.exists ? shown + " already exists (-f replaces it)"
                           : "cannot write " + shown + ": " + failure.text;
    return false;
}

bool OutputFolder::SetFolderTime(const MemberPath& path, const timespec& modified,
                                 std::string& error) {
    std::vector<FileHandle> chain;
    // With create false a missing folder is an error. Adding entries to a folder changes its time,
    // so call this once its contents are written.
    const FileHandle* folder = OpenPath(path, path.components.size(), false, chain, error);
    if (folder == nullptr) return false;
    FileError failure;
    if (SetModifiedTime(*folder, modified, failure)) return true;
    error = "cannot set the time of " + Shown(path, path.components.size()) + ": " + failure.text;
    return false;
}

}  // namespace corvane::cli
