// corvane p: the unpacked bytes of the chosen members on standard output, in archive
// order. A member of up to kWholeMemberBytes is unpacked into one byte array and written
// from it in one go, so that a member that fails writes nothing; a larger one is
// unpacked through UnpackTo straight onto standard output in the component's chunks, in
// constant memory, and when it fails its CRC that is reported after its bytes were
// written (as lhasa does for every member). A member whose bytes a MacBinary header leads
// (as MacLHA stores a file with its resource fork) gives its data fork alone, as lhasa
// does, unless --keep-macbinary is given.
#include <cstdio>

#include "cli/commands.h"
#include "cli/member_choice.h"
#include "cli/member_stream.h"
#include "cli/progress.h"
#include "cli/text_output.h"
#include "os/file_system.h"

namespace corvane::cli {

namespace {

constexpr uint64_t kWholeMemberBytes = 1u << 20;

// Whether the member's bytes could begin with a MacBinary header (then its data fork is
// cut out of the whole bytes): a MacLHA member ('m') of level 1 or 2 of at least the
// header's 128 bytes.
bool MayBeMacBinary(const MemberInfo& member) {
    return member.osId == 'm' && member.level >= 1 && member.originalSize >= 128;
}

}  // namespace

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
        std::string error;
        if (member.file2 && member.originalSize > kWholeMemberBytes &&
            (line.keepMacBinary || !MayBeMacBinary(member))) {
            ClearProgressLine();  // the bytes may go to the same terminal
            StandardOutputSink sink;
            if (!StreamMember(member, sink, error)) {
                if (!sink.failure.empty()) {
                    PrintArchiveError(line.archivePath,
                                      "cannot write to standard output: " + sink.failure);
                    return 1;
                }
                PrintMemberError(line.archivePath, member.name, error);
                ok = false;
            }
            progress.MemberDone(member.originalSize);
            continue;
        }
        Variant bytes;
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
