// corvane p: the unpacked bytes of the chosen members on standard output, in archive
// order. Each member is unpacked into one byte array and written from it in one go; a
// member that fails writes nothing. A member whose bytes a MacBinary header leads (as
// MacLHA stores a file with its resource fork) gives its data fork alone, as lhasa does,
// unless --keep-macbinary is given.
#include <cstdio>

#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/progress.h"
#include "cli/text_output.h"
#include "os/file_system.h"

namespace corvane::cli {

int RunPrint(const CommandLine& line) {
    OpenedArchive opened;
    if (!OpenArchive(line, opened)) return 1;
    bool ok = true;
    const std::vector<size_t> chosen = ChooseMembers(line, opened, ok);
    uint64_t total = 0;
    for (const size_t position : chosen) total += opened.members[position].originalSize;
    Progress progress("printing", chosen.size(), total, line.quiet);
    for (const size_t position : chosen) {
        const MemberInfo& member = opened.members[position];
        Variant bytes;
        std::string error;
        if (!UnpackMember(member, !line.keepMacBinary, bytes, error)) {
            PrintMemberError(line.archivePath, member.name, error);
            ok = false;
            progress.MemberDone(member.originalSize);
            continue;
        }
        const ByteArrayView view(bytes);
        ClearProgressLine();  // the bytes may go to the same terminal
        FileError failure;
        if (!WriteStandardOutput(view.Data(), view.Size(), failure)) {
            PrintArchiveError(line.archivePath, "cannot write to standard output: " + failure.text);
            return 1;
        }
        progress.MemberDone(member.originalSize);
    }
    if (ReportLoadFailure(line, opened)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace corvane::cli
