// The folder that x writes into, and the only code that touches the file system for it.
// Every path is walked one component at a time from the folder's handle, each folder
// opened below the last without following a link (os/file_system.h): no symbolic
// link (or, on Windows, reparse point) in the folder can redirect a write, whoever planted
// it and whenever. A file is written under a temporary
// name in its own folder and renamed into place once complete, so a failed write never
// leaves a file under the member's name; without replace the rename refuses to take the
// place of anything that exists.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "cli/member_path.h"
#include "os/file_system.h"

namespace corvane::cli {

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

    // Writes a file of size bytes at path, creating the folders on its way. modified is
    // its modification time (null: now). An existing regular file is replaced only when
    // replace is set; a symbolic link, folder or other file there is never replaced.
    bool WriteFile(const MemberPath& path, const uint8_t* data, size_t size, bool replace,
                   const timespec* modified, std::string& error);

    // Sets the modification time of an existing folder below this one.
    bool SetFolderTime(const MemberPath& path, const timespec& modified, std::string& error);

  private:
    // Opens the folders made of the first count components (creating them first when
    // create is set) into chain, each held open while the next is opened below it; the
    // last (or the output folder itself when count is 0), or null with error.
    const FileHandle* OpenPath(const MemberPath& path, size_t count, bool create,
                               std::vector<FileHandle>& chain, std::string& error);

    FileHandle root_;
};

}  // namespace corvane::cli
