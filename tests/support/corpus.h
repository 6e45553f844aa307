// Test helpers: the corpus of real archives kept beside the tests, and small byte
// helpers shared by the test folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

// Path of a file below the corpus directory, e.g. CorpusPath("jlha-1/lh5_h0.lzh").
std::string CorpusPath(const std::string& relative);

// Whole contents of a file; fails the calling test (and returns empty) if unreadable.
Bytes ReadFileBytes(const std::string& path);

// Every regular file below the corpus directory, relative paths, sorted.
std::vector<std::string> CorpusFiles();

}  // namespace corvane::test
