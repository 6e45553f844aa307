// The platform's streams, over a file and over memory, behave alike: what is written
// reads back, a read past the end brings fewer bytes and succeeds, a seek before the start
// fails and leaves the position, Stat and SetSize agree on the size, and a file opened
// for reading that is missing, or written through a read-only stream, fails.
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/peers.h"

namespace corvane {
namespace {

using test::Bytes;

void ExpectStreamBehaviour(IStream* stream) {
    const std::string text = "0123456789abcdef";
    ULONG done = 0;
    ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &done), S_OK);
    EXPECT_EQ(done, text.size());

    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek({-6}, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 10u);
    char buffer[32] = {};
    ASSERT_TRUE(SUCCEEDED(stream->Read(buffer, sizeof buffer, &done)));
    EXPECT_EQ(std::string(buffer, done), "abcdef");
    ASSERT_TRUE(SUCCEEDED(stream->Read(buffer, sizeof buffer, &done)));
    EXPECT_EQ(done, 0u);

    EXPECT_TRUE(FAILED(stream->Seek({-17}, STREAM_SEEK_END, &position)));
    ASSERT_EQ(stream->Seek({0}, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 16u);

    // Writing beyond the end makes the stream that long.
    ASSERT_EQ(stream->Seek({20}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 21u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    ASSERT_EQ(stream->Seek({20}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(stream->Read(buffer, 7, &done)));
    EXPECT_EQ(std::string(buffer, done), "z");

    ASSERT_EQ(stream->SetSize({4}), S_OK);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);

    ISequentialStream* sequential = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential)),
              S_OK);
    sequential->Release();
}

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ExpectStreamBehaviour(stream.Get());
}

TEST(Stream, FileStreamReadsWritesAndSeeks) {
    const test::ScratchDirectory scratch;
    const std::string path = (scratch.Path() / "stream.bin").string();
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnFile(path, STGM_CREATE | STGM_READWRITE, &stream), S_OK);
        ExpectStreamBehaviour(stream.Get());
    }
    // Opened again for reading: the four bytes the stream was cut to, and no writing.
    ComPtr<IStream> reader;
    ASSERT_EQ(CreateStreamOnFile(path, STGM_READ, &reader), S_OK);
    char buffer[8] = {};
    ULONG done = 0;
    ASSERT_TRUE(SUCCEEDED(reader->Read(buffer, sizeof buffer, &done)));
    EXPECT_EQ(std::string(buffer, done), "0123");
    EXPECT_TRUE(FAILED(reader->Write("x", 1, &done)));

    // Created again: emptied.
    ComPtr<IStream> again;
    ASSERT_EQ(CreateStreamOnFile(path, STGM_CREATE | STGM_WRITE, &again), S_OK);
    STATSTG stat{};
    ASSERT_EQ(again->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);

    ComPtr<IStream> missing;
    EXPECT_EQ(CreateStreamOnFile((scratch.Path() / "none").string(), STGM_READ, &missing),
              STG_E_FILENOTFOUND);
    EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace corvane
