// Test helpers for the LHA tools from Debian that interop tests run as black boxes
// (lhasa reads archives, jlha writes them), and a scratch directory for their files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.h"

namespace corvane::test {

// True when the suite was told that missing peers are a failure (scripts/test.sh does).
bool PeersRequired();

// True when the command is on the PATH.
bool HavePeer(const std::string& command);

// Output of a shell command, standard error discarded; empty if it could not run.
std::string CommandOutput(const std::string& command);

// One member row of `lhasa v`: the two size columns, the method, the CRC-16 (four hex
// digits) and the name (the last field of the row, so only names without blanks).
struct LhasaRow {
    std::string method;
    long packed;
    long original;
    std::string name;
    std::string crc = "";
};

// The member rows of `lhasa v PATH`, in archive order.
std::vector<LhasaRow> LhasaListing(const std::string& path);

// A fresh directory below the system's temporary directory, removed with its contents.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file below the directory, making the folders on its way.
    std::string Write(const std::string& relative, const Bytes& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace corvane::test

// Skips the calling test when the peer is missing, or fails it when peers are required.
#define CORVANE_NEED_PEER(command)                                                  \
    do {                                                                            \
        if (!::corvane::test::HavePeer(command)) {                                  \
            if (::corvane::test::PeersRequired()) FAIL() << command " is required"; \
            GTEST_SKIP() << command " is not installed";                            \
        }                                                                           \
    } while (false)
