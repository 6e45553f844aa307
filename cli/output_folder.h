// The folder that x writes into, and the only code that touches the file system for it.
// Every path is walked one component at a time from the folder's handle, each folder
// opened below the last without following a link (os/file_system.h): no symbolic
// link (or, on Windows, reparse point) in the folder can redirect a write, whoever planted
// it and whenever, a link the archive itself made included. A file is made under a
// temporary name in its own folder, given its mode, owner and time there, and renamed
// into place once complete, so a failed write never leaves a file under the member's
// name; without replace the rename refuses to take the place of anything that exists.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/member_path.h"
#include "os/file_attributes.h"
#include "os/file_system.h"

namespace corvane::cli {

// Who a file is to belong to: by name where the system knows it, else by number.
struct Owner {
    std::string userName, groupName;
    uint32_t userId = 0, groupId = 0;
};

// What a file, folder or link is given beyond its contents.
struct EntryFacts {
    const timespec* modified = nullptr;  // null: the time of writing
    bool setMode = false;                // false: the mode a new file gets
    uint32_t mode = 0;                   // the permission bits, as they are to be
    const Owner* owner = nullptr;        // null: whoever writes it
};

class OutputFolder {
  public:
    OutputFolder() = default;
    ~OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the folder (following a link the user gave as DIR), creating it when only
    // its last component is missing.
    bool Open(const std::string& path, std::string& error);

    // Creates the member's folders below this one; false with error on a refusal.
    bool MakeFolder(const MemberPath& path, std::string& error);

    // Writes a file of size bytes at path, creating the folders on its way, with the
    // facts given (a time or an owner that cannot be set is not worth losing the file
    // for). An existing regular file is replaced only when replace is set; a symbolic
    // link, folder or other file there is never replaced.
    bool WriteFile(const MemberPath& path, const uint8_t* data, size_t size, bool replace,
                   const EntryFacts& facts, std::string& error);

    // WriteFile with contents that fill writes into the open temporary file, in any number
    // of pieces. When fill fails (its error says why: a member whose CRC failed after its
    // bytes were written, above all), the temporary file is removed, nothing takes the
    // member's name, and error is fill's.
    using Fill = std::function<bool(const FileHandle& file, std::string& error)>;
    bool WriteFileFrom(const MemberPath& path, const Fill& fill, bool replace,
                       const EntryFacts& facts, std::string& error);

    // Creates a symbolic link at path to target, exactly as given, creating the folders
    // on its way; its mode is the system's, its time and owner as facts give them. An
    // existing file or link is replaced only when replace is set. refused is set when
    // the system lets this user create no links at all.
    bool MakeLink(const MemberPath& path, const std::string& target, bool replace,
                  const EntryFacts& facts, bool& refused, std::string& error);

    // Gives an existing folder below this one its owner, mode and time, in that order
    // (a new mode may take away the right to change the rest).
    bool FinishFolder(const MemberPath& path, const EntryFacts& facts, std::string& error);

  private:
    // Opens the folders made of the first count components (creating them first when
    // create is set) into chain, each held open while the next is opened below it; the
    // last (or the output folder itself when count is 0), or null with error.
    const FileHandle* OpenPath(const MemberPath& path, size_t count, bool create,
                               std::vector<FileHandle>& chain, std::string& error);

    // The folder that is to hold path's last component, opened with the folders on its
    // way (created), after checking that the component is a fitting name and that what
    // has it now may be replaced: nothing, or a file (a link too when linkReplaceable)
    // with replace set. Null with error otherwise.
    const FileHandle* OpenParentFor(const MemberPath& path, bool replace, bool linkReplaceable,
                                    std::vector<FileHandle>& chain, std::string& error);

    FileHandle root_;
};

}  // namespace corvane::cli
