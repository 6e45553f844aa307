// corvane t: unpacks every member and checks it against its CRC, one line per member
// ("NAME<tab>OK" or the component's message), then a summary line. A member is unpacked
// through UnpackTo into a sink that only counts, so that testing holds the decoder's
// window and a chunk, never the member (a module without ILHAFile2: a byte array).
#include <cstdio>

#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_stream.h"
#include "cli/progress.h"
#include "cli/text_output.h"

namespace corvane::cli {

int RunTest(const CommandLine& line) {
    OpenedArchive opened;
    if (!OpenArchive(line, opened)) return 1;
    size_t failed = 0;
    uint64_t total = 0;
    for (const MemberInfo& member : opened.members) total += member.originalSize;
    Progress progress("testing", opened.members.size(), total, line.quiet);
    for (const MemberInfo& member : opened.members) {
        std::string error;
        bool unpacked;
        if (member.file2) {
            CountingSink sink;
            unpacked = StreamMember(member, sink, error);
        } else {
            Variant bytes;
            unpacked = UnpackMember(member.file.Get(), bytes, error);
        }
        ClearProgressLine();
        if (unpacked) {
            std::printf("%s\tOK\n", DisplayName(member.name).c_str());
        } else {
            ++failed;
            std::printf("%s\t%s\n", DisplayName(member.name).c_str(), error.c_str());
            PrintMemberError(line.archivePath, member.name, error);
        }
        if (progress.Enabled()) std::fflush(stdout);
        progress.MemberDone(member.originalSize);
    }
    ClearProgressLine();
    // The summary never calls an archive OK that could not be read to its end.
    const size_t count = opened.members.size();
    const char* const rest = opened.loaded ? "" : "; the rest of the archive cannot be read";
    if (count == 0 && !opened.loaded)
        std::printf("no member can be read\n");
    else if (failed == 0)
        std::printf("%zu member%s OK%s\n", count, count == 1 ? "" : "s", rest);
    else
        std::printf("%zu of %zu member%s failed%s\n", failed, count, count == 1 ? "" : "s", rest);
    const bool loadFailed = ReportLoadFailure(line, opened);
    return failed == 0 && !loadFailed ? 0 : 1;
}

}  // namespace corvane::cli
