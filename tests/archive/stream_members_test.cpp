// The stream members against their byte-array twins: UnpackTo writes what Unpack returns
// (and reports the same failures, CRC ones after the bytes were written), PackFrom packs
// what Pack packs, an archive loaded from a stream lists, unpacks and saves as the same
// archive loaded from memory, and hostile archives over a stream fail cleanly.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/member_builder.h"
#include "support/test_streams.h"

namespace corvane {
namespace {

using namespace test;

ComPtr<ILHAArchive2> NewArchive2() {
    ComPtr<ILHAArchive2> archive;
    EXPECT_EQ(CreateLHAArchive(IID_ILHAArchive2, reinterpret_cast<void**>(&archive)), S_OK);
    return archive;
}

ComPtr<ILHAFile2> File2At(ILHAArchive* archive, LONG index) {
    ComPtr<ILHAFile> file = EntryAt(archive, index);
    ComPtr<ILHAFile2> file2;
    if (file) file.As(IID_ILHAFile2, std::addressof(file2));
    return file2;
}

HRESULT LoadStream(ILHAArchive2* archive, IStream* stream) {
    Variant arg = StreamArg(stream);
    return archive->LoadFromStream(&arg);
}

// UnpackTo into a new memory stream; written receives what it holds afterwards.
HRESULT UnpackToOf(ILHAFile2* file, Bytes& written) {
    ComPtr<IStream> sink = MemoryStreamOf({});
    Variant arg = StreamArg(sink.Get());
    const HRESULT hr = file->UnpackTo(&arg);
    written = StreamBytes(sink.Get());
    return hr;
}

Bytes SavedToMemory(ILHAArchive* archive) {
    Variant saved;
    EXPECT_EQ(archive->SaveToMemory(&saved), S_OK);
    return ArrayBytes(saved);
}

// A save's result and bytes, to compare a refusal as well as a success.
std::pair<HRESULT, Bytes> SaveByteArray(ILHAArchive* archive) {
    Variant saved;
    const HRESULT hr = archive->SaveToMemory(&saved);
    return {hr, ArrayBytes(saved)};
}

std::pair<HRESULT, Bytes> SaveStream(ILHAArchive2* archive) {
    ComPtr<IStream> sink = MemoryStreamOf({});
    Variant arg = StreamArg(sink.Get());
    const HRESULT hr = archive->SaveToStream(&arg);
    return {hr, StreamBytes(sink.Get())};
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every corpus archive loaded both ways: the same members, each unpacking the same way
// four times over (Unpack and UnpackTo, of either load), and the same saved bytes.
TEST(StreamMembers, CorpusLoadsUnpacksAndSavesOverAStreamAsFromMemory) {
    size_t archives = 0, members = 0, unpacked = 0, saves = 0;
    for (const std::string& name : CorpusFiles()) {
        if (!EndsWith(name, ".lzh") && !EndsWith(name, ".lha") && !EndsWith(name, ".lzs") &&
            !EndsWith(name, ".pma"))
            continue;
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFileBytes(CorpusPath(name));
        ComPtr<ILHAArchive2> fromMemory = NewArchive2(), fromStream = NewArchive2();
        const HRESULT loaded = Load(fromMemory.Get(), bytes);
        ComPtr<IStream> stream = MemoryStreamOf(bytes);
        ASSERT_EQ(LoadStream(fromStream.Get(), stream.Get()), loaded);
        const LONG count = CountOf(fromMemory.Get());
        ASSERT_EQ(CountOf(fromStream.Get()), count);
        ++archives;
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<ILHAFile2> a = File2At(fromMemory.Get(), i), b = File2At(fromStream.Get(), i);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(NameOf(a.Get()), NameOf(b.Get()));
            Bytes expected, fromB, toA, toB;
            const HRESULT hr = UnpackOf(a.Get(), expected);
            EXPECT_EQ(UnpackOf(b.Get(), fromB), hr) << i;
            const HRESULT hrA = UnpackToOf(a.Get(), toA);
            const HRESULT hrB = UnpackToOf(b.Get(), toB);
            EXPECT_EQ(hrA, hr) << i;
            EXPECT_EQ(hrB, hr) << i;
            EXPECT_EQ(toA, toB) << i;
            if (hr == S_OK) {
                EXPECT_EQ(fromB, expected) << i;
                EXPECT_EQ(toA, expected) << i;
                ++unpacked;
            }
            ++members;
        }
        if (count > 0) {
            // The same bytes, or the same refusal (a member cut short) with none.
            const auto saved = SaveByteArray(fromMemory.Get());
            EXPECT_EQ(SaveByteArray(fromStream.Get()), saved);
            EXPECT_EQ(SaveStream(fromStream.Get()), saved);
            EXPECT_EQ(SaveStream(fromMemory.Get()), saved);
            if (saved.first == S_OK) ++saves;
        }
    }
    EXPECT_GT(archives, 50u);
    EXPECT_GT(saves, 50u);
    EXPECT_GT(unpacked, 200u);
    EXPECT_GE(members, unpacked);
}

// A member whose header's CRC is wrong: UnpackTo has written all of its bytes when it
// reports the CRC error Unpack reports.
TEST(StreamMembers, CrcFailureIsReportedAfterTheBytesWereWritten) {
    const std::string content(5000, 'x');
    Bytes stored = HeaderBuilder::Level1("s.txt")
                       .Method("-lh0-")
                       .Packed(5000)
                       .Original(5000)
                       .Crc(0x1234)
                       .Build();
    stored.insert(stored.end(), content.begin(), content.end());
    stored.push_back(0);
    // Pack's -lh5- member with its CRC changed (level 1, a name of 5 bytes: the CRC is at
    // bytes 27 and 28) and the header's checksum (byte 1) made to hold again.
    ComPtr<ILHAArchive2> packer = NewArchive2();
    Variant name, data, made;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"p.txt");
    MakeInput(data, BytesOf(content));
    ASSERT_EQ(packer->Pack(&name, &data, &made), S_OK);
    Bytes packed = SavedToMemory(packer.Get());
    ASSERT_EQ(packed[20], 1);
    const uint8_t before = packed[27];
    packed[27] ^= 0xFF;
    packed[1] = static_cast<uint8_t>(packed[1] + packed[27] - before);

    for (const Bytes& archiveBytes : {stored, packed}) {
        ComPtr<ILHAArchive2> archive = NewArchive2();
        ASSERT_EQ(Load(archive.Get(), archiveBytes), S_OK);
        ComPtr<ILHAFile2> file = File2At(archive.Get(), 1);
        SCOPED_TRACE(MethodOf(file.Get()));
        Bytes unpacked, written;
        EXPECT_EQ(UnpackOf(file.Get(), unpacked), E_FAIL);
        TakeError();
        EXPECT_EQ(UnpackToOf(file.Get(), written), E_FAIL);
        EXPECT_EQ(TakeError().description, "CRC error on compressed data");
        EXPECT_EQ(written, BytesOf(content));
    }
}

Bytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes Repeating(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>("stream of members "[i % 18] + (i / 7919) % 3);
    return bytes;
}

// PackFrom makes the member Pack makes from the same bytes: the same header fields and
// packed bytes, from a seekable stream and from one that only reads in small pieces
// (where a member that does not shrink stays packed, as the bytes cannot be read again).
TEST(StreamMembers, PackFromPacksAsPackDoes) {
    const struct {
        const char* what;
        Bytes bytes;
        bool shrinks;
    } inputs[] = {
        {"empty", {}, true},
        {"text", Repeating(1000), true},
        {"random", RandomBytes(70000, 7), false},
        {"three pieces", Repeating(3u << 20 | 12345), true},
    };
    const Variant noArg;
    for (const auto& input : inputs) {
        for (const char* method : {"-lh5-", "-lh7-"}) {
            SCOPED_TRACE(std::string(input.what) + " " + method);
            Variant methodArg;
            methodArg.vt = VT_BSTR;
            methodArg.bstrVal = SysAllocStringFromNarrow(method);

            ComPtr<ILHAArchive2> packed = NewArchive2();
            Variant name, data, made;
            name.vt = VT_BSTR;
            name.bstrVal = SysAllocString(u"dir/member.bin");
            MakeInput(data, input.bytes);
            ASSERT_EQ(packed->PackWith(&name, &data, &methodArg, nullptr, &made), S_OK);

            for (bool seekable : {true, false}) {
                SCOPED_TRACE(seekable ? "seekable" : "sequential");
                ComPtr<IStream> memory = MemoryStreamOf(input.bytes);
                SequentialStream sequential(input.bytes, 777);
                Variant streamArg = seekable ? StreamArg(memory.Get()) : StreamArg(&sequential);
                Variant fileName, added;
                fileName.vt = VT_BSTR;
                fileName.bstrVal = SysAllocString(u"dir\\member.bin");
                ComPtr<ILHAArchive2> archive = NewArchive2();
                ASSERT_EQ(archive->PackFrom(&fileName, &streamArg, &methodArg, nullptr, &added),
                          S_OK);
                ComPtr<ILHAFile2> file = File2At(archive.Get(), 1);
                Bytes back;
                ASSERT_EQ(UnpackOf(file.Get(), back), S_OK);
                EXPECT_EQ(back, input.bytes);
                if (seekable || input.shrinks) {
                    // Packed at another second: both stamped alike before they are saved.
                    Variant when;
                    when.vt = VT_I4;
                    when.lVal = 1000000000;
                    ASSERT_EQ(file->put_UnixTime(&when), S_OK);
                    ComPtr<ILHAFile2> twin = File2At(packed.Get(), 1);
                    ASSERT_EQ(twin->put_UnixTime(&when), S_OK);
                    EXPECT_EQ(SavedToMemory(archive.Get()), SavedToMemory(packed.Get()));
                } else {
                    EXPECT_EQ(MethodOf(file.Get()), method);
                    EXPECT_GE(PackedSizeOf(file.Get()), OriginalSizeOf(file.Get()));
                }
            }
        }
    }
}

// Archives that lie about themselves, over a stream: they load as far as they hold
// members and fail to unpack cleanly, without allocating what they declare.
TEST(StreamMembers, HostileArchivesOverAStreamFailCleanly) {
    const Bytes first = StoredMember("a.txt", "alpha");
    const Bytes good = ArchiveOf({first, StoredMember("b.txt", "beta")});
    // A stored member that declares 4 GiB - 1 bytes of which the archive holds 5, and a
    // -lh5- member that declares 3 GiB of output from 10 bytes.
    Bytes huge = HeaderBuilder::Level1("huge")
                     .Method("-lh0-")
                     .Packed(0xFFFFFFFF)
                     .Original(0xFFFFFFFF)
                     .Crc(0)
                     .Build();
    for (char c : std::string("short")) huge.push_back(static_cast<uint8_t>(c));
    Bytes claims = HeaderBuilder::Level1("claims")
                       .Method("-lh5-")
                       .Packed(10)
                       .Original(0xC0000000u)
                       .Crc(0)
                       .Build();
    claims.insert(claims.end(), 10, 0x55);
    claims.push_back(0);
    const struct {
        const char* what;
        Bytes archive;
        HRESULT load;
        LONG count;
    } cases[] = {
        {"cut in the second header", Bytes(good.begin(), good.begin() + first.size() + 12), E_FAIL,
         1},
        {"cut in the first member", Bytes(good.begin(), good.begin() + first.size() - 2), S_OK, 1},
        {"huge stored member", huge, S_OK, 1},
        {"output beyond its packed bytes", claims, S_OK, 1},
        {"not an archive", BytesOf("this is not an archive at all, only text"), E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ILHAArchive2> archive = NewArchive2();
        ComPtr<IStream> stream = MemoryStreamOf(c.archive);
        ASSERT_EQ(LoadStream(archive.Get(), stream.Get()), c.load);
        ASSERT_EQ(CountOf(archive.Get()), c.count);
        for (LONG i = 1; i <= c.count; ++i) {
            ComPtr<ILHAFile2> file = File2At(archive.Get(), i);
            Bytes unpacked, written;
            const HRESULT hr = UnpackOf(file.Get(), unpacked);
            EXPECT_EQ(UnpackToOf(file.Get(), written), hr);
            if (hr == S_OK)
                EXPECT_EQ(written, unpacked);
            else
                EXPECT_EQ(written, Bytes{});
        }
        if (c.count > 0) {
            // Saved as the same archive loaded from memory saves: a member cut short is
            // refused, and then nothing at all is written.
            ComPtr<ILHAArchive2> memory = NewArchive2();
            Load(memory.Get(), c.archive);
            Variant saved;
            const HRESULT hr = memory->SaveToMemory(&saved);
            ComPtr<IStream> sink = MemoryStreamOf({});
            Variant arg = StreamArg(sink.Get());
            EXPECT_EQ(archive->SaveToStream(&arg), hr);
            EXPECT_EQ(StreamBytes(sink.Get()), ArrayBytes(saved));
        }
    }
}

// Streams that fail, and arguments that are no streams.
TEST(StreamMembers, StreamFailuresAndWrongArgumentsAreReported) {
    const Bytes bytes = ArchiveOf({StoredMember("a.txt", std::string(3000, 'a'))});
    ComPtr<ILHAArchive2> archive = NewArchive2();
    ComPtr<IStream> stream = MemoryStreamOf(bytes);
    ASSERT_EQ(LoadStream(archive.Get(), stream.Get()), S_OK);
    ComPtr<ILHAFile2> file = File2At(archive.Get(), 1);

    // A stream that takes 1000 bytes, then fails: its own failure comes back.
    SequentialStream failing({}, 100, 1000);
    Variant failingArg = StreamArg(&failing);
    EXPECT_EQ(file->UnpackTo(&failingArg), STG_E_WRITEFAULT);
    EXPECT_EQ(failing.bytes, Bytes(1000, 'a'));
    Variant failingSave = StreamArg(&failing);
    EXPECT_EQ(archive->SaveToStream(&failingSave), STG_E_WRITEFAULT);

    // A stream to pack that fails on reading adds nothing.
    SequentialStream unreadable(Bytes(5000, 'b'), 100, 2000);
    Variant unreadableArg = StreamArg(&unreadable), name, added;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"b.txt");
    EXPECT_EQ(archive->PackFrom(&name, &unreadableArg, nullptr, nullptr, &added), STG_E_READFAULT);
    EXPECT_EQ(CountOf(archive.Get()), 1);

    // Loading needs a seekable stream; a number is no stream at all.
    SequentialStream sequential(bytes);
    Variant sequentialArg = StreamArg(&sequential), number;
    EXPECT_EQ(archive->LoadFromStream(&sequentialArg), E_NOINTERFACE);
    number.vt = VT_I4;
    number.lVal = 3;
    EXPECT_EQ(archive->LoadFromStream(&number), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(file->UnpackTo(&number), DISP_E_TYPEMISMATCH);

    // Saving into the stream the members lie in would overwrite them before they are read.
    Variant own = StreamArg(stream.Get());
    EXPECT_EQ(archive->SaveToStream(&own), E_INVALIDARG);
    EXPECT_EQ(StreamBytes(stream.Get()), bytes);
}

// Members of one stream-loaded archive unpacked on several threads at once: the stream
// has one position, which each read takes in turn.
TEST(StreamMembers, MembersOfOneStreamUnpackOnManyThreads) {
    const Bytes bytes = ReadFileBytes(CorpusPath("jlha-1/lh5_h2.lzh"));
    ComPtr<ILHAArchive2> fromMemory = NewArchive2(), fromStream = NewArchive2();
    ASSERT_EQ(Load(fromMemory.Get(), bytes), S_OK);
    ComPtr<IStream> stream = MemoryStreamOf(bytes);
    ASSERT_EQ(LoadStream(fromStream.Get(), stream.Get()), S_OK);
    const LONG count = CountOf(fromMemory.Get());
    ASSERT_GT(count, 3);
    std::vector<Bytes> expected(static_cast<size_t>(count));
    std::vector<ComPtr<ILHAFile2>> files;
    for (LONG i = 1; i <= count; ++i) {
        ASSERT_EQ(UnpackOf(File2At(fromMemory.Get(), i).Get(), expected[i - 1]), S_OK);
        files.push_back(File2At(fromStream.Get(), i));
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t i = 0; i < files.size(); ++i) {
                    Bytes got;
                    const bool viaStream = (i + t + round) % 2 == 0;
                    const HRESULT hr =
                        viaStream ? UnpackToOf(files[i].Get(), got) : UnpackOf(files[i].Get(), got);
                    if (hr != S_OK || got != expected[i]) ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The members of a stream-loaded archive stay readable beyond the archive and beyond
// the caller's reference to the stream; a Pack replaces the entry's bytes by its own.
TEST(StreamMembers, EntriesKeepTheirStream) {
    const Bytes bytes = ArchiveOf({StoredMember("a.txt", "alpha")});
    ComPtr<ILHAFile2> file;
    {
        ComPtr<ILHAArchive2> archive = NewArchive2();
        ComPtr<IStream> stream = MemoryStreamOf(bytes);
        ASSERT_EQ(LoadStream(archive.Get(), stream.Get()), S_OK);
        file = File2At(archive.Get(), 1);
    }
    Bytes unpacked;
    ASSERT_EQ(UnpackOf(file.Get(), unpacked), S_OK);
    EXPECT_EQ(unpacked, BytesOf("alpha"));
    Variant data, packed;
    MakeInput(data, BytesOf("replaced"));
    ASSERT_EQ(file->Pack(&data, &packed), S_OK);
    Bytes written;
    ASSERT_EQ(UnpackToOf(file.Get(), written), S_OK);
    EXPECT_EQ(written, BytesOf("replaced"));
}

}  // namespace
}  // namespace corvane
