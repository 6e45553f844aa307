/*
 * Turns names relative to CORVANE_CORPUS_DIR, which is fixed at compile time, into paths and
 * bytes: a name listed by CorpusFiles goes through CorpusPath to ReadFileBytes.
 */
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvane::test {

std::string CorpusPath(const std::string& relative) {
    return std::string(CORVANE_CORPUS_DIR) + "/" + relative;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> CorpusFiles() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const fs::path root(CORVANE_CORPUS_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    }
    // Directory iteration has no set order; sorting gives each machine the same one.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace corvane::test
