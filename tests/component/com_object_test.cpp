// ComObject reference counting and module locks, ComPtr, and the variant enumerator.
#include "component/com_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/heap.h"
#include "platform/bstr.h"
#include "tests/platform/counted_object.h"

namespace corvane {
namespace {

// {6D1E2F40-0C3B-4E55-9A61-7B2C5D8E9F01}
constexpr IID IID_IProbe = {
    0x6D1E2F40, 0x0C3B, 0x4E55, {0x9A, 0x61, 0x7B, 0x2C, 0x5D, 0x8E, 0x9F, 0x01}};

// Records what happens to probe objects, in order.
std::vector<std::string> events;

class IProbe : public IUnknown {
  public:
    virtual int Value() = 0;

  protected:
    // Protected and not virtual, so nobody can delete an object through an interface pointer;
    // Release is the only way to give it up.
    ~IProbe() = default;
};

// One interface; IID_IUnknown is left to ComObject.
class Probe : public IProbe {
  public:
    ~Probe() { events.push_back("destroyed"); }
    int Value() override { return 42; }
    // Sets the pointer without counting a reference, which is left to the QueryInterface built on
    // top. A miss leaves *object untouched, so the null that a caller sees after E_NOINTERFACE is
    // not set here either.
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IProbe) {
            *object = static_cast<IProbe*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Runs when the count has reached zero but before the destructor. The pair below takes the
    // count through zero a second time, and the tests that expect exactly one "final release" and
    // one "destroyed" would catch a second round.
    void FinalRelease() {
        events.push_back("final release");
        // A reference taken and dropped here must not destroy the object again.
        AddRef();
        Release();
    }
};
using ProbeObject = ComObject<Probe>;

// Two interfaces, so IUnknown is ambiguous and the class answers it itself.
class TwoFaced : public IProbe, public IEnumVARIANT {
  public:
    int Value() override { return 7; }
    HRESULT CORVANE_STDCALL Next(ULONG, VARIANT*, ULONG*) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL Reset() override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IUnknown || iid == IID_IProbe) {
            *object = static_cast<IProbe*>(this);
        } else if (iid == IID_IEnumVARIANT) {
            *object = static_cast<IEnumVARIANT*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }
};

// CreateInstance returns an object with a count of zero, and the ComPtr takes the first reference.
// The probe thus lives exactly as long as the pointers that hold it, with no extra Release for the
// test to make.
ComPtr<ProbeObject> NewProbe() {
    ProbeObject* created = nullptr;
    EXPECT_EQ(ProbeObject::CreateInstance(&created), S_OK);
    return ComPtr<ProbeObject>(created);
}

TEST(ComObjectTest, StartsAtZeroAndDestroysItselfAfterFinalRelease) {
    events.clear();
    ProbeObject* object = nullptr;
    ASSERT_EQ(ProbeObject::CreateInstance(&object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // Dropping from 2 to 1 must trigger nothing; both events belong to the last Release alone.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"final release", "destroyed"}));
    EXPECT_EQ(ProbeObject::CreateInstance(nullptr), E_POINTER);
}

TEST(ComObjectTest, EachLiveObjectLocksTheModule) {
    // The lock count is shared by the whole module, so the tests compare with the value found at
    // the start and do not assume zero.
    const LONG before = ModuleLockCount();
    {
        ComPtr<ProbeObject> first = NewProbe();
        ComPtr<ProbeObject> second = NewProbe();
        EXPECT_EQ(ModuleLockCount(), before + 2);
        first = nullptr;
        EXPECT_EQ(ModuleLockCount(), before + 1);
    }
    EXPECT_EQ(ModuleLockCount(), before);
    EXPECT_EQ(ModuleLock(), before + 1);
    EXPECT_EQ(ModuleUnlock(), before);
}

// Records the module lock count while its destructor runs.
LONG locksWhileDestroyed = -1;
// Its destructor body runs before that of Probe, while the object's memory still exists, so the
// count it records is the one in force in the middle of destruction.
class LockWatcher : public Probe {
  public:
    ~LockWatcher() { locksWhileDestroyed = ModuleLockCount(); }
};

// The module answers that it can unload only once nothing of an object is left to run:
// its lock is held until the object's destructors have run and its memory is freed.
TEST(ComObjectTest, TheModuleStaysLockedUntilTheObjectIsGone) {
    const LONG before = ModuleLockCount();
    ComObject<LockWatcher>* object = nullptr;
    ASSERT_EQ(ComObject<LockWatcher>::CreateInstance(&object), S_OK);
    EXPECT_EQ(ModuleLockCount(), before + 1);
    // Creation has already locked the module although the count is still zero. Taking one
    // reference and dropping it is the shortest way to the object's end.
    object->AddRef();
    object->Release();
    EXPECT_EQ(locksWhileDestroyed, before + 1);
    EXPECT_EQ(ModuleLockCount(), before);

    test::CountedObject outer;
    AggregatedObject<LockWatcher>* aggregate = nullptr;
    ASSERT_EQ(AggregatedObject<LockWatcher>::CreateInstance(&outer, &aggregate), S_OK);
    EXPECT_EQ(ModuleLockCount(), before + 1);
    // The first half left before + 1 here. Without this reset the check below would pass even if
    // the aggregate's destructor never ran.
    locksWhileDestroyed = -1;
    // These calls work on the aggregate's own count, so the pair ends it while the outer object on
    // the stack lives on.
    aggregate->AddRef();
    aggregate->Release();
    EXPECT_EQ(locksWhileDestroyed, before + 1);
    EXPECT_EQ(ModuleLockCount(), before);
}

TEST(ComObjectTest, NoMemoryGivesOutOfMemoryAndNoLock) {
    const LONG before = ModuleLockCount();
    ProbeObject* object = nullptr;
    {
        // The argument is the number of allocations that still succeed, so with 0 the very first
        // one fails. The block ends the failure before the remaining checks run.
        ScopedAllocationFailure noMemory(0);
        EXPECT_EQ(ProbeObject::CreateInstance(&object), E_OUTOFMEMORY);
    }
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ModuleLockCount(), before);
}

TEST(ComObjectTest, QueryInterfaceAddsAReferenceAndAnswersIUnknown) {
    ComPtr<ProbeObject> object = NewProbe();
    IProbe* probe = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
    EXPECT_EQ(probe->Value(), 42);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(probe));
    EXPECT_EQ(object->AddRef(), 4u);  // ComPtr, probe, unknown, this call
    // The three releases bring the count from 4 back to 1, the reference that the ComPtr drops at
    // the end of the test.
    object->Release();
    probe->Release();
    unknown->Release();

    // Starts as a non-null address, so the null found afterwards must have been written by the
    // failed query.
    void* none = &none;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IProbe, nullptr), E_POINTER);
}

TEST(ComObjectTest, IdentityHoldsAcrossInterfacesOfAMultiInterfaceObject) {
    ComObject<TwoFaced>* created = nullptr;
    ASSERT_EQ(ComObject<TwoFaced>::CreateInstance(&created), S_OK);
    ComPtr<IEnumVARIANT> enumerator;
    // The new object has no reference yet; this query takes the first one, and from here on the
    // ComPtrs alone keep the object alive.
    ASSERT_EQ(created->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)),
              S_OK);
    ComPtr<IUnknown> fromEnumerator, fromProbe;
    ComPtr<IProbe> probe;
    ASSERT_EQ(enumerator->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
    ASSERT_EQ(enumerator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromEnumerator)),
              S_OK);
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromProbe)), S_OK);
    // COM tells objects apart by their IUnknown pointer, so queries that start from either
    // interface must end at the same address.
    EXPECT_EQ(fromEnumerator.Get(), fromProbe.Get());
    EXPECT_EQ(probe->Value(), 7);
}

TEST(ComObjectTest, ReferenceCountIsExactUnderManyThreads) {
    events.clear();
    ComPtr<ProbeObject> object = NewProbe();
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The object is captured by reference, which adds no count. The pointer outside holds the
        // object until the threads are joined.
        threads.emplace_back([&] {
            ready.fetch_add(1);
            // Spins until all eight threads have started, so that their counting overlaps;
            // otherwise early threads could finish before later ones begin, and a lost update
            // would rarely show.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                ComPtr<ProbeObject> copy(object);  // AddRef
                object->AddRef();
                object->Release();
            }  // Release
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(events.empty());
    // Eight threads of 20000 rounds make 320000 increments and as many decrements. Only if each
    // one took effect is the count back at 1, which this call raises to 2.
    EXPECT_EQ(object->AddRef(), 2u);  // no update was lost
    object->Release();
    object = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"final release", "destroyed"}));
}

TEST(ComPtrTest, HoldsOneReference) {
    // Starts with one reference, the test's own, so each figure below is one more than the number
    // of ComPtrs holding the object.
    test::CountedObject object;
    {
        ComPtr<IDispatch> first(&object);
        EXPECT_EQ(object.references, 2u);
        ComPtr<IDispatch> second = first;
        EXPECT_EQ(object.references, 3u);
        ComPtr<IUnknown> widened = second;
        EXPECT_EQ(object.references, 4u);
        // A move hands the reference over: the source is left empty and the count stays at 4. A
        // copy would have made it 5.
        ComPtr<IDispatch> moved(std::move(second));
        EXPECT_FALSE(second);
        EXPECT_EQ(object.references, 4u);
        moved = moved;  // self-assignment keeps the reference
        EXPECT_EQ(object.references, 4u);
        moved = nullptr;
        // Left are the test's own reference, first and widened.
        EXPECT_EQ(object.references, 3u);
        EXPECT_EQ(first.Get(), &object);
        EXPECT_TRUE(first == &object);
    }
    EXPECT_EQ(object.references, 1u);

    ComPtr<IDispatch> holder;
    holder.Attach(&object);  // takes the caller's reference
    EXPECT_EQ(object.references, 1u);
    // Detach empties the holder without a Release, so the single reference that Attach took over
    // goes back to the test.
    IDispatch* detached = holder.Detach();
    EXPECT_EQ(detached, &object);
    EXPECT_EQ(object.references, 1u);

    holder = &object;
    EXPECT_EQ(object.references, 2u);
    IDispatch** slot = &holder;  // an out parameter: the old reference is dropped
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(*slot, nullptr);
}

// ---------------------------------------------------------------------------------------
// Variant enumerator

// Variants holding the given strings.
std::vector<Variant> Strings(std::initializer_list<std::u16string> texts) {
    std::vector<Variant> items;
    for (const auto& text : texts) {
        Variant v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        items.push_back(std::move(v));
    }
    return items;
}

// The enumerator copies the variants when it is created. Callers rely on this when they pass
// Strings(...) directly, since that temporary vector is gone before the first Next.
ComPtr<IEnumVARIANT> Enumerate(const std::vector<Variant>& items) {
    ComPtr<IEnumVARIANT> enumerator;
    EXPECT_EQ(CreateVariantEnumerator(items.data(), static_cast<ULONG>(items.size()), &enumerator),
              S_OK);
    return enumerator;
}

// The texts of the next `count` variants; also the HRESULT and fetched count.
struct Fetched {
    HRESULT hr;
    ULONG fetched;
    std::vector<std::u16string> texts;
};

// Expects variants that hold strings, since it reads bstrVal without looking at vt.
Fetched NextOf(IEnumVARIANT* enumerator, ULONG count) {
    std::vector<Variant> out(count);
    // E_FAIL and 99 are values no test expects, so a Next that leaves its outputs alone is
    // noticed.
    Fetched result{E_FAIL, 99, {}};
    result.hr = enumerator->Next(count, out.data(), &result.fetched);
    // Bounded by count as well, so a wrong fetched value fails a check instead of reading past the
    // end of out.
    for (ULONG i = 0; i < result.fetched && i < count; ++i)
        result.texts.emplace_back(out[i].bstrVal, SysStringLen(out[i].bstrVal));
    return result;
}

using Texts = std::vector<std::u16string>;

TEST(VariantEnumeratorTest, NextDeliversUpToTheCountAndSaysWhenShort) {
    ComPtr<IEnumVARIANT> enumerator = Enumerate(Strings({u"a", u"b", u"c"}));
    Fetched first = NextOf(enumerator.Get(), 2);
    EXPECT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.fetched, 2u);
    EXPECT_EQ(first.texts, (Texts{u"a", u"b"}));
    Fetched second = NextOf(enumerator.Get(), 2);
    // S_FALSE is still a success code: the one variant delivered is valid, and a caller has to go
    // by fetched to know how many there are.
    EXPECT_EQ(second.hr, S_FALSE);
    EXPECT_EQ(second.fetched, 1u);
    EXPECT_EQ(second.texts, (Texts{u"c"}));
    Fetched third = NextOf(enumerator.Get(), 1);
    EXPECT_EQ(third.hr, S_FALSE);
    EXPECT_EQ(third.fetched, 0u);

    Variant one;
    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(enumerator->Next(1, &one, nullptr), S_OK);  // fetched may be null for 1
    EXPECT_EQ(std::u16string(one.bstrVal), u"a");
}

TEST(VariantEnumeratorTest, EmptyCollectionAnswersTheFirstNextWithSFalse) {
    ComPtr<IEnumVARIANT> enumerator;
    // A null array is accepted when the count is zero; with a count of 1 the same null gives
    // E_POINTER, as the argument test shows.
    ASSERT_EQ(CreateVariantEnumerator(nullptr, 0, &enumerator), S_OK);
    Fetched result = NextOf(enumerator.Get(), 3);
    EXPECT_EQ(result.hr, S_FALSE);
    EXPECT_EQ(result.fetched, 0u);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
}

TEST(VariantEnumeratorTest, ArgumentsAreChecked) {
    ComPtr<IEnumVARIANT> enumerator = Enumerate(Strings({u"a", u"b"}));
    Variant out[2];
    ULONG fetched = 5;
    EXPECT_EQ(enumerator->Next(0, out, &fetched), E_INVALIDARG);
    EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(enumerator->Next(2, out, nullptr), E_POINTER);
    EXPECT_EQ(enumerator->Skip(0), E_INVALIDARG);
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    EXPECT_EQ(out[0].vt, VT_EMPTY);
    EXPECT_EQ(NextOf(enumerator.Get(), 2).texts, (Texts{u"a", u"b"}));  // nothing consumed

    std::vector<Variant> items = Strings({u"x"});
    EXPECT_EQ(CreateVariantEnumerator(items.data(), 1, nullptr), E_POINTER);
    // A borrowed copy without a reference of its own. It only makes result non-null beforehand, so
    // the null below proves that a refused creation clears its out parameter; enumerator still
    // owns the object.
    IEnumVARIANT* result = enumerator.Get();
    EXPECT_EQ(CreateVariantEnumerator(nullptr, 1, &result), E_POINTER);
    EXPECT_EQ(result, nullptr);
}

TEST(VariantEnumeratorTest, SkipAndResetMoveThePosition) {
    ComPtr<IEnumVARIANT> enumerator = Enumerate(Strings({u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(enumerator->Skip(2), S_OK);
    EXPECT_EQ(NextOf(enumerator.Get(), 1).texts, (Texts{u"c"}));
    // A skip past the end still moves: it uses up "d" and stops at the end, so the Next that
    // follows fetches nothing.
    EXPECT_EQ(enumerator->Skip(5), S_FALSE);  // only "d" remained
    EXPECT_EQ(NextOf(enumerator.Get(), 1).fetched, 0u);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(NextOf(enumerator.Get(), 4).texts, (Texts{u"a", u"b", u"c", u"d"}));
}

TEST(VariantEnumeratorTest, CloneStartsWhereTheOriginalStandsAndMovesAlone) {
    ComPtr<IEnumVARIANT> enumerator = Enumerate(Strings({u"a", u"b", u"c"}));
    enumerator->Skip(1);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    // Asks for three and gets the two that remain after the skip. The original then still delivers
    // "b", so the position was copied, not shared.
    EXPECT_EQ(NextOf(clone.Get(), 3).texts, (Texts{u"b", u"c"}));
    EXPECT_EQ(NextOf(enumerator.Get(), 1).texts, (Texts{u"b"}));
}

TEST(VariantEnumeratorTest, TheSnapshotIsItsOwnAndLivesAsLongAsAnyClone) {
    test::CountedObject object;
    const LONG locks = ModuleLockCount();
    ComPtr<IEnumVARIANT> clone;
    {
        std::vector<Variant> items(2);
        for (Variant& item : items) {
            item.vt = VT_DISPATCH;
            item.pdispVal = &object;
            // Each item gives up one reference when it is destroyed, so it needs one of its own
            // here.
            object.AddRef();
        }
        ComPtr<IEnumVARIANT> enumerator = Enumerate(items);
        EXPECT_EQ(object.references, 5u);  // the test's, two items, two snapshot copies
        EXPECT_EQ(ModuleLockCount(), locks + 1);
        ASSERT_EQ(enumerator->Clone(&clone), S_OK);
        // The clone is an object of its own and adds a lock, but it shares the snapshot: the count
        // of 3 after the block is the test's reference and the two snapshot copies.
        EXPECT_EQ(ModuleLockCount(), locks + 2);
    }  // the items and the first enumerator are gone
    EXPECT_EQ(object.references, 3u);
    EXPECT_EQ(ModuleLockCount(), locks + 1);

    Variant out[2];
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(out[0].pdispVal, &object);
    EXPECT_EQ(object.references, 5u);  // each delivered variant is a new reference
    // The variants in out live until the test ends, so they are cleared by hand before the final
    // count is checked.
    out[0].Clear();
    out[1].Clear();
    clone = nullptr;
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(ModuleLockCount(), locks);
}

TEST(VariantEnumeratorTest, FailedCopyClearsThisCallsCopiesAndKeepsThePosition) {
    ComPtr<IEnumVARIANT> enumerator = Enumerate(Strings({u"a", u"b", u"c"}));
    Variant out[3];
    // Not zero to begin with, so the 0 expected below must have been written by the failing call.
    ULONG fetched = 99;
    {
        ScopedAllocationFailure afterOne(1);  // "a" is copied, "b" is not
        EXPECT_EQ(enumerator->Next(3, out, &fetched), E_OUTOFMEMORY);
    }
    EXPECT_EQ(fetched, 0u);
    for (const Variant& v : out) EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(NextOf(enumerator.Get(), 3).texts, (Texts{u"a", u"b", u"c"}));
}

TEST(VariantEnumeratorTest, CreationFailsCleanlyWithoutMemory) {
    // Made before any failure is set up, so the allowance in the loop is spent by the creation
    // alone.
    std::vector<Variant> items = Strings({u"a", u"b"});
    ComPtr<IEnumVARIANT> enumerator;
    const LONG locks = ModuleLockCount();
    for (unsigned allowed = 0; allowed < 3; ++allowed) {  // each allocation in turn fails
        ScopedAllocationFailure fails(allowed);
        EXPECT_EQ(CreateVariantEnumerator(items.data(), 2, &enumerator), E_OUTOFMEMORY) << allowed;
        EXPECT_FALSE(enumerator);
    }
    // Each failed attempt, however far it got, must have given back its module lock.
    EXPECT_EQ(ModuleLockCount(), locks);
}

}  // namespace
}  // namespace corvane
