// corvane p: the unpacked bytes of the chosen members on standard output, in archive
// order. Each member is unpacked into one byte array and written from it in one go; a
// member that fails writes nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/file_descriptor.h"
#include "cli/member_choice.h"
#include "cli/text_output.h"

namespace corvane::cli {

int RunPrint(const CommandLine& line) {
    OpenedArchive opened;
    if (!OpenArchive(line, opened)) return 1;
    bool ok = true;
    const std::vector<size_t> chosen = ChooseMembers(line, opened, ok);
    for (const size_t position : chosen) {
        const MemberInfo& member = opened.members[position];
        Variant bytes;
        std::string error;
        if (!UnpackMember(member.file.Get(), bytes, error)) {
            PrintMemberError(line.archivePath, member.name, error);
            ok = false;
            continue;
        }
        const ByteArrayView view(bytes);
        if (!WriteAll(STDOUT_FILENO, view.Data(), view.Size())) {
            PrintArchiveError(line.archivePath, std::string("cannot write to standard output: ") +
                                                    std::strerror(errno));
            return 1;
        }
    }
    if (ReportLoadFailure(line, opened)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace corvane::cli
