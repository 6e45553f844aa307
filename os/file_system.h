// The files and folders the command-line tool reads and writes, over the system's own
// calls: POSIX descriptors (os/posix/file_system.cpp) or Win32 handles
// (os/windows/file_system.cpp). Only what the tool needs, with the guarantees its safe
// extraction rests on:
// - a folder below another is opened and a file below one is created without following a
//   symbolic link (on Windows: any reparse point, so junctions too); a folder below the
//   output folder is never reached by a path the file system resolves again later;
// - a new file is created only where nothing exists under its name;
// - a rename without replace fails rather than take the place of what exists.
// On POSIX a folder handle is a descriptor and names below it are opened relative to it
// (openat). On Windows a folder handle keeps the folder open without letting it be
// renamed or deleted (no FILE_SHARE_DELETE), so the full path of a name below it names
// that same folder for as long as the handle is held.
// Paths and names are UTF-8.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// An open file or folder; closes itself.
class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;

    bool IsOpen() const { return native_ != kClosed; }

    // The descriptor or HANDLE, and (Windows) the folder's full path.
    static constexpr intptr_t kClosed = -1;
    intptr_t native_ = kClosed;
    std::string path_;
};

// Why a call failed: the system's description, and whether it was that the name was
// already taken.
struct FileError {
    bool exists = false;
    std::string text;
};

enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

struct FileInfo {
    bool folder = false;
    bool sizeKnown = false;  // a regular file; pipes and devices report no size
    uint64_t size = 0;
};

// Opens path for reading (following links: the user named it) and tells what it is.
bool OpenFileForReading(const std::string& path, FileHandle& file, FileInfo& info,
                        FileError& error);

// Reads count bytes unless the file ends first; the count read, or -1 on an error.
int64_t ReadFromFile(const FileHandle& file, uint8_t* into, uint64_t count, FileError& error);

// Opens the folder path (following links: the user named it), creating it first when only
// its last component is missing.
bool OpenFolder(const std::string& path, FileHandle& folder, FileError& error);

// Creates the folder name below folder; one that exists already is not an error.
bool MakeFolderBelow(const FileHandle& folder, const std::string& name, FileError& error);

// Opens the folder name below folder, refusing a link in its place.
bool OpenFolderBelow(const FileHandle& folder, const std::string& name, FileHandle& opened,
                     FileError& error);

// What name below folder is, without following a link.
EntryKind KindBelow(const FileHandle& folder, const std::string& name);

// Creates the new file name below folder for writing; fails (error.exists) when anything,
// a link included, already has that name.
bool CreateFileBelow(const FileHandle& folder, const std::string& name, FileHandle& file,
                     FileError& error);

// Writes all size bytes.
bool WriteToFile(const FileHandle& file, const uint8_t* data, size_t size, FileError& error);

// Sets the modification (and access) time of an open file or folder.
bool SetModifiedTime(const FileHandle& file, const timespec& modified, FileError& error);

// Closes the handle, reporting what the system could not finish.
bool CloseFile(FileHandle& file, FileError& error);

// Renames from to to, both below folder. Without replace it fails (error.exists) when to
// exists; with replace it takes the place of a file there.
bool RenameBelow(const FileHandle& folder, const std::string& from, const std::string& to,
                 bool replace, FileError& error);

// Removes the file name below folder (a cleanup: failures are ignored).
void RemoveBelow(const FileHandle& folder, const std::string& name);

// This process's number, for names no other process picks.
uint32_t CurrentProcessId();

// Makes standard output and standard error carry bytes exactly as written (Windows would
// otherwise turn each line feed into a carriage return and a line feed).
void UseBinaryStandardStreams();

// The program's arguments in UTF-8 (on Windows, main is given them in the ANSI code page,
// which cannot hold every name).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Writes all size bytes to standard output.
bool WriteStandardOutput(const uint8_t* data, size_t size, FileError& error);

// Reads count bytes of standard input (as bytes, whatever the console) unless it ends
// first; the count read, or -1 on an error.
int64_t ReadStandardInput(uint8_t* into, uint64_t count, FileError& error);

// Whether standard error is a terminal (a console on Windows), not a file or a pipe.
bool StandardErrorIsTerminal();

// A date and time in the local time zone: the system's (on Windows never the TZ variable,
// whose Unix zone names the C runtime cannot read).
struct LocalTime {
    int year, month, day;  // month 1-12, day 1-31
    int hour, minute, second;
};

// The Unix seconds of local date fields, as the zone's rule for that day gives them;
// false when the system cannot convert them.
bool LocalTimeToUnixTime(const LocalTime& local, int64_t& seconds);

// The local date fields of Unix seconds; false outside what the system converts.
bool UnixTimeToLocalTime(int64_t seconds, LocalTime& local);

}  // namespace corvane
