// Error objects and the per-thread current error.
#include "platform/error_info.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "component/com_object.h"
#include "os/heap.h"
#include "platform/bstr.h"

namespace corvane {
namespace {

// A posted-ready error object with the given description.
ComPtr<IErrorInfo> MakeError(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    // The setter takes a non-const LPOLESTR, so the cast is needed to pass a literal. It depends
    // on the object copying the text and not writing through the pointer, which
    // OneObjectCarriesEveryField checks.
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    // Reading and posting go through IErrorInfo, a second interface of the same object. When
    // `create` goes out of scope its reference goes too, so the caller ends up with the single
    // remaining one; the counts in the posting test rely on that.
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    return info;
}

std::u16string DescriptionOf(IErrorInfo* info) {
    // `text` holds the string the getter allocates, and the return value copies it out before
    // `text` goes away.
    BStr text;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    return std::u16string(text.View());
}

// The calling thread's current error, taken; "" when there is none.
std::u16string TakeDescription() {
    ComPtr<IErrorInfo> info;
    // An empty slot answers S_FALSE, which is a success code, so a FAILED test would let it
    // through and a null `info` would be dereferenced below.
    if (GetErrorInfo(0, &info) != S_OK) return u"";
    return DescriptionOf(info.Get());
}

TEST(ErrorInfoTest, OneObjectCarriesEveryField) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);

    // A new object: GUID_NULL, no strings, help context 0.
    GUID guid = IID_IDispatch;
    // `guid` starts as IID_IDispatch and `context` below as 9, so a getter that reports S_OK
    // without writing its result is caught.
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_TRUE(guid == GUID_NULL);
    BStr text;
    EXPECT_EQ(info->GetSource(&text), S_OK);
    // A string that was never set reads as a null BSTR with S_OK, not as an allocated empty
    // string.
    EXPECT_EQ(text.Get(), nullptr);
    ULONG context = 9;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);

    char16_t source[] = u"Corvane.LHAArchive.1";
    char16_t description[] = u"LHA Scan failed";
    char16_t helpFile[] = u"corvane.hlp";
    EXPECT_EQ(create->SetGUID(IID_IEnumVARIANT), S_OK);
    EXPECT_EQ(create->SetSource(source), S_OK);
    EXPECT_EQ(create->SetDescription(description), S_OK);
    EXPECT_EQ(create->SetHelpFile(helpFile), S_OK);
    EXPECT_EQ(create->SetHelpContext(17), S_OK);
    description[0] = u'X';  // the object keeps its own copy

    info->GetGUID(&guid);
    EXPECT_TRUE(guid == IID_IEnumVARIANT);
    info->GetSource(&text);
    EXPECT_EQ(text.View(), u"Corvane.LHAArchive.1");
    info->GetDescription(&text);
    EXPECT_EQ(text.View(), u"LHA Scan failed");
    // A second holder keeps the first string allocated during the comparison; had it been freed,
    // the new string could land at the same address.
    BStr second;
    info->GetDescription(&second);
    EXPECT_NE(second.Get(), text.Get());  // every read is a new string
    info->GetHelpFile(&text);
    EXPECT_EQ(text.View(), u"corvane.hlp");
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 17u);

    // Setting null removes the text and brings the field back to its state in a new object.
    EXPECT_EQ(create->SetSource(nullptr), S_OK);
    info->GetSource(&text);
    EXPECT_EQ(text.Get(), nullptr);

    // COM identity: asking for IUnknown through either interface must give the same pointer, which
    // is how a client tells that both belong to one object.
    ComPtr<IUnknown> fromInfo, fromCreate;
    info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo));
    create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreate));
    EXPECT_EQ(fromInfo.Get(), fromCreate.Get());
    // `none` starts as its own address, so the null check below proves that a refused
    // QueryInterface clears its result.
    void* none = &none;
    EXPECT_EQ(info->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
}

TEST(ErrorInfoTest, ReadingTheCurrentErrorTakesIt) {
    ComPtr<IErrorInfo> posted = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, posted.Get()), S_OK);
    ComPtr<IErrorInfo> read;
    ASSERT_EQ(GetErrorInfo(0, &read), S_OK);
    EXPECT_EQ(read.Get(), posted.Get());

    // `again` borrows the pointer without a reference. The call must overwrite it with null, so
    // there is nothing to release afterwards.
    IErrorInfo* again = posted.Get();
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);
}

TEST(ErrorInfoTest, PostingReplacesAndReleasesThePreviousError) {
    ComPtr<IErrorInfo> first = MakeError(u"first");
    SetErrorInfo(0, first.Get());
    // AddRef returns the new count, which makes it a probe; the Release that follows takes the
    // probe's own reference back.
    EXPECT_EQ(first->AddRef(), 3u);  // ours, the thread's, this call
    first->Release();
    // The temporary from MakeError dies at the end of this statement, so from then on the object
    // lives by the reference the thread's slot took.
    SetErrorInfo(0, MakeError(u"second").Get());
    EXPECT_EQ(first->AddRef(), 2u);  // the thread let go of it
    first->Release();
    EXPECT_EQ(TakeDescription(), u"second");

    SetErrorInfo(0, MakeError(u"third").Get());
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);  // clears
    EXPECT_EQ(TakeDescription(), u"");
}

TEST(ErrorInfoTest, EachThreadHasItsOwnCurrentError) {
    SetErrorInfo(0, MakeError(u"main thread").Get());
    // "unset" tells a thread that never stored a result from one that found no current error,
    // which gives "".
    std::u16string seenByOther = u"unset";
    std::thread other([&] {
        seenByOther = TakeDescription();
        SetErrorInfo(0, MakeError(u"other thread").Get());
        // Released when the thread ends; the leak checker would notice if not.
    });
    // The join must come before the read of `seenByOther`, which the other thread writes without a
    // lock.
    other.join();
    EXPECT_EQ(seenByOther, u"");
    EXPECT_EQ(TakeDescription(), u"main thread");
}

TEST(ErrorInfoTest, ErrorObjectsDoNotLockTheModule) {
    // The count is compared with its value at the start, not with 0, and `info` is still alive at
    // the comparison.
    const LONG locks = ModuleLockCount();
    ComPtr<IErrorInfo> info = MakeError(u"no lock");
    EXPECT_EQ(ModuleLockCount(), locks);
}

TEST(ErrorInfoTest, ArgumentsAndMemoryFailures) {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);

    ComPtr<ICreateErrorInfo> create;
    {
        // The argument is the number of allocations that still succeed, so 0 makes the first one
        // fail. The limit ends with the block.
        ScopedAllocationFailure noMemory(0);
        EXPECT_EQ(CreateErrorInfo(&create), E_OUTOFMEMORY);
        EXPECT_FALSE(create);
    }
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    char16_t text[] = u"kept";
    create->SetDescription(text);
    {
        ScopedAllocationFailure noMemory(0);
        char16_t other[] = u"lost";
        // A failed set must keep the previous text, so the new copy has to exist before the old
        // one is given up. The read below still finds "kept".
        EXPECT_EQ(create->SetDescription(other), E_OUTOFMEMORY);
    }
    ComPtr<IErrorInfo> read;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&read));
    EXPECT_EQ(DescriptionOf(read.Get()), u"kept");
}

}  // namespace
}  // namespace corvane
