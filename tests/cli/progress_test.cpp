// The progress line: on a terminal only (here a pseudo-terminal that `script` makes),
// never in a pipe, and not with -q. CORVANE_PROGRESS_DELAY=0 shows it from the first
// member on, so that the tests need no long work.
#include <gtest/gtest.h>

#include "cli/tool_run.h"
#include "support/corpus.h"
#include "support/peers.h"

namespace corvane {
namespace {

using namespace test;

// Runs the tool with its standard streams on a pseudo-terminal; what the terminal showed.
ToolRun OnATerminal(const std::string& arguments) {
    const std::string inner =
        "CORVANE_PROGRESS_DELAY=0 " + std::string(CORVANE_TOOL) + " " + arguments;
    return RunCaptured("script -qec " + Quoted(inner) + " /dev/null");
}

TEST(Progress, ATerminalShowsHowFarTheWorkIs) {
    CORVANE_NEED_PEER("script");
    const std::string archive = Quoted(CorpusPath("regression/multiple.lzh"));
    const ToolRun t = OnATerminal("t " + archive);
    EXPECT_EQ(t.exitCode, 0) << t.out;
    EXPECT_NE(t.out.find("corvane: testing 1 of 5 members, 11 B of 64 B, "), std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("corvane: testing 4 of 5 members, 52 B of 64 B, "), std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("B/s"), std::string::npos) << t.out;
    // Each member's line, and the summary, take the place of the erased progress line.
    EXPECT_NE(t.out.find("\rfile2-1.txt\tOK"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("\n5 members OK"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("corvane: testing 5 of 5"), std::string::npos) << t.out;

    const ToolRun quiet = OnATerminal("t -q " + archive);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("corvane: testing"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("5 members OK"), std::string::npos) << quiet.out;

    const ScratchDirectory scratch;
    const ToolRun x = OnATerminal("x -C " + Quoted(scratch.Path().string()) + " " + archive);
    EXPECT_EQ(x.exitCode, 0) << x.out;
    // Redrawn at most ten times a second: the first member is shown at once.
    EXPECT_NE(x.out.find("corvane: extracting 1 of 5 members, 11 B of 64 B"), std::string::npos)
        << x.out;
}

TEST(Progress, APipeNeverShowsIt) {
    const std::string archive = Quoted(CorpusPath("regression/multiple.lzh"));
    for (const char* command : {"t ", "p "}) {
        const ToolRun run = RunCaptured("CORVANE_PROGRESS_DELAY=0 " + std::string(CORVANE_TOOL) +
                                        " " + command + archive + " 2>&1 | cat");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find("corvane:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
    }
    // Standard error a file, standard output a terminal: no line either.
    CORVANE_NEED_PEER("script");
    const ToolRun run = OnATerminal("t " + archive + " 2>/dev/null");
    EXPECT_EQ(run.out.find("corvane: testing"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corvane
