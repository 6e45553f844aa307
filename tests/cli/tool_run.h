// Running the corvane tool as a user runs it, for the CLI tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line with its output captured.
inline ToolRun RunCaptured(const std::string& commandLine) {
    // Tests run in parallel processes: every run gets files of its own.
    static int runs = 0;
    const auto dir = std::filesystem::temp_directory_path();
    const std::string stem =
        "corvane_cli_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const std::string out = (dir / (stem + ".out")).string();
    const std::string err = (dir / (stem + ".err")).string();
    const std::string command = "(" + commandLine + ") >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

inline ToolRun Corvane(const std::string& arguments) {
    return RunCaptured(std::string(CORVANE_TOOL) + " " + arguments);
}

inline std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace corvane::test
