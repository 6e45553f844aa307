// The in-process class registry and ProgIDFromCLSID. The registry is process-wide, so
// every test works below a key of its own.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Exercises the class registry, a tree of keys joined by backslashes that hold named string
// values, with "" as the name of the default value. Lookups ignore case and surplus backslashes,
// creating a key creates its parents, and deleting one takes its subtree. The later tests cover
// writes from several threads and transactions that make other threads' writes wait. The last one
// reads a ProgID through the same tree. Since the tree outlives each test, several tests delete
// their keys at the end.
TEST(RegistryTest, ValuesAreFoundWhateverTheCaseOfKeysAndNames) {
    ASSERT_TRUE(RegistrySetValue("RegistryTest\\Case\\Key", "", "default"));
    ASSERT_TRUE(RegistrySetValue("RegistryTest\\Case\\Key", "ThreadingModel", "Both"));
    EXPECT_EQ(RegistryGetValue("registrytest\\CASE\\key", ""), "default");
    // Empty parts of a path are dropped, so a trailing, leading or doubled backslash names the
    // same key.
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Case\\Key\\", "threadingmodel"), "Both");
    EXPECT_EQ(RegistryGetValue("\\RegistryTest\\\\Case\\Key", "ThreadingModel"), "Both");
    // A missing name and a missing key give the same nullopt, which stays distinct from a value
    // that is an empty string.
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Case\\Key", "Missing"), std::nullopt);
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Case\\Other", ""), std::nullopt);

    // This must replace the value written as "ThreadingModel". If names were stored by case there
    // would be two values, and the next read would still give "Both".
    ASSERT_TRUE(RegistrySetValue("REGISTRYTEST\\CASE\\KEY", "threadingMODEL", "Apartment"));
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Case\\Key", "ThreadingModel"), "Apartment");
    // A path of backslashes alone has no key name left once the empty parts are dropped, so it is
    // refused like the empty path.
    EXPECT_FALSE(RegistrySetValue("\\\\", "", "no key"));
    EXPECT_FALSE(RegistryCreateKey(""));
}

TEST(RegistryTest, KeysCreateTheirParents) {
    ASSERT_TRUE(RegistryCreateKey("RegistryTest\\Parents\\A\\B"));
    EXPECT_TRUE(RegistryKeyExists("RegistryTest\\Parents"));
    EXPECT_TRUE(RegistryKeyExists("RegistryTest\\Parents\\A"));
    EXPECT_TRUE(RegistryKeyExists("registrytest\\parents\\a\\b"));
    // B was made below A, so it must not appear as a direct child of Parents.
    EXPECT_FALSE(RegistryKeyExists("RegistryTest\\Parents\\B"));
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Parents\\A\\B", ""), std::nullopt);  // no values
}

TEST(RegistryTest, DeleteRemovesTheSubtreeOnly) {
    RegistrySetValue("RegistryTest\\Tree\\CLSID\\{A}", "", "class");
    RegistrySetValue("RegistryTest\\Tree\\CLSID\\{A}\\InprocServer32", "", "module");
    RegistryCreateKey("RegistryTest\\Tree\\CLSID\\{A}\\Programmable");
    // These siblings share the text "{A}" but are not below it. A delete that matched the bare
    // prefix would take "{A}X". "!" is 0x21 and the backslash 0x5C, so in sorted order "{A}!"
    // falls between "{A}" and its subkeys, and a delete that stopped at the first non-child would
    // leave the subkeys behind.
    RegistrySetValue("RegistryTest\\Tree\\CLSID\\{A}X", "", "prefix sibling");
    RegistrySetValue("RegistryTest\\Tree\\CLSID\\{A}!", "", "sorts before the backslash");
    RegistrySetValue("RegistryTest\\Tree\\CLSID\\{B}", "", "sibling");

    EXPECT_TRUE(RegistryDeleteKey("registrytest\\tree\\clsid\\{a}"));
    EXPECT_FALSE(RegistryKeyExists("RegistryTest\\Tree\\CLSID\\{A}"));
    EXPECT_FALSE(RegistryKeyExists("RegistryTest\\Tree\\CLSID\\{A}\\InprocServer32"));
    EXPECT_FALSE(RegistryKeyExists("RegistryTest\\Tree\\CLSID\\{A}\\Programmable"));
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Tree\\CLSID\\{A}X", ""), "prefix sibling");
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Tree\\CLSID\\{A}!", ""),
              "sorts before the backslash");
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Tree\\CLSID\\{B}", ""), "sibling");
    EXPECT_TRUE(RegistryKeyExists("RegistryTest\\Tree\\CLSID"));
    // The key is already gone, and a delete that finds nothing reports false.
    EXPECT_FALSE(RegistryDeleteKey("RegistryTest\\Tree\\CLSID\\{A}"));
}

TEST(RegistryTest, ManyThreadsWriteAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The threads
        // share the parent key but write below their own, and t * 1000 + i is unique since i stays
        // under 200: thread 3, entry 7 holds 3007.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                RegistrySetValue(
                    "RegistryTest\\Threads\\" + std::to_string(t) + "\\" + std::to_string(i), "",
                    std::to_string(t * 1000 + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(
                RegistryGetValue(
                    "RegistryTest\\Threads\\" + std::to_string(t) + "\\" + std::to_string(i), ""),
                std::to_string(t * 1000 + i));
    // One delete at the shared parent removes all eight subtrees, so nothing is left for a second
    // run in the same process.
    EXPECT_TRUE(RegistryDeleteKey("RegistryTest\\Threads"));
    EXPECT_FALSE(RegistryKeyExists("RegistryTest\\Threads\\3\\7"));
}

TEST(RegistryTest, TransactionsNestAndEndOnlyWhereBegun) {
    EXPECT_FALSE(RegistryEndTransaction());  // none open
    // Two begins on one thread need two ends. The inner end leaves the outer transaction open, so
    // the thread can go on reading and changing its own keys.
    RegistryBeginTransaction();
    RegistryBeginTransaction();
    EXPECT_TRUE(RegistrySetValue("RegistryTest\\Nested", "", "inner"));
    EXPECT_TRUE(RegistryEndTransaction());
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Nested", ""), "inner");  // its own changes
    EXPECT_TRUE(RegistryDeleteKey("RegistryTest\\Nested"));
    EXPECT_TRUE(RegistrySetValue("RegistryTest\\Nested\\Again", "", "outer"));
    EXPECT_TRUE(RegistryEndTransaction());
    // Both levels are closed by now, so a third end finds nothing to close.
    EXPECT_FALSE(RegistryEndTransaction());
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Nested\\Again", ""), "outer");
    EXPECT_TRUE(RegistryDeleteKey("RegistryTest\\Nested"));
}

// Another thread's change waits for the end of a transaction: it comes after every change
// the transaction made, however early it was asked for.
TEST(RegistryTest, OtherThreadsWaitForTheEndOfATransaction) {
    RegistryBeginTransaction();
    std::thread other([] {
        EXPECT_FALSE(RegistryEndTransaction());  // the transaction is not this thread's
        RegistrySetValue("RegistryTest\\Waits", "", "other thread");
    });
    // The pause gives the other thread time to reach its write. If it is slower than that, the
    // checks still hold, because its write then simply comes later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Waits", ""), std::nullopt);
    // Written while the other thread's write may already be waiting. If that write had not waited,
    // this one would replace it and the final read would give "transaction".
    RegistrySetValue("RegistryTest\\Waits", "", "transaction");
    // The transaction must end before the join: the other thread cannot finish its write until
    // then, and joining first would wait for ever.
    EXPECT_TRUE(RegistryEndTransaction());
    other.join();
    EXPECT_EQ(RegistryGetValue("RegistryTest\\Waits", ""), "other thread");
    EXPECT_TRUE(RegistryDeleteKey("RegistryTest\\Waits"));
}

TEST(RegistryTest, ProgIdComesFromTheClassKey) {
    // {5A0C2D1E-7B3F-4C49-8E21-0F9D6B4A3C58}
    constexpr CLSID kClass = {
        0x5A0C2D1E, 0x7B3F, 0x4C49, {0x8E, 0x21, 0x0F, 0x9D, 0x6B, 0x4A, 0x3C, 0x58}};
    // The pointer starts as its own address, which is not null, so the check below proves that a
    // failed lookup clears the result.
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(&progId);
    EXPECT_EQ(ProgIDFromCLSID(kClass, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);

    // The key is written in lower case, while GuidToString gives upper case, so the lookup also
    // depends on keys ignoring case. The ProgID is the default value of a subkey of the class key.
    RegistrySetValue("CLSID\\{5a0c2d1e-7b3f-4c49-8e21-0f9d6b4a3c58}\\ProgID", "", "Corvane.Test.1");
    ASSERT_EQ(ProgIDFromCLSID(kClass, &progId), S_OK);
    ASSERT_NE(progId, nullptr);
    EXPECT_EQ(std::u16string(progId), u"Corvane.Test.1");
    // The returned string belongs to the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(progId);

    EXPECT_EQ(ProgIDFromCLSID(kClass, nullptr), E_INVALIDARG);
    // Deleting the class key takes its ProgID subkey along, so the class counts as unregistered
    // again.
    RegistryDeleteKey("CLSID\\" + GuidToString(kClass));
    EXPECT_EQ(ProgIDFromCLSID(kClass, &progId), REGDB_E_CLASSNOTREG);
    CoTaskMemFree(nullptr);
}

}  // namespace
}  // namespace corvane
