// Object creation and reference counting. ComObject<T> is the most derived class of
// every object the component makes: it implements IUnknown for T, counts references
// atomically (objects may be used from any thread), deletes itself at count 0 and holds
// a lock on the module while it lives.
//
// T supplies HRESULT InternalQueryInterface(REFIID, void**), which stores the interface
// pointer without AddRef (S_OK) or fails (E_NOINTERFACE), and may supply
// void FinalRelease(), run when the last reference goes, before the object is destroyed.
// QueryInterface answers IID_IUnknown through InternalQueryInterface when T answers it,
// otherwise through T's only IUnknown base (T must then have exactly one).
//
// The module lock count is one atomic count per module (this code is compiled into each
// module): every live ComObject and every ModuleLock not yet undone. The module can be
// unloaded when it is 0.
//
// AggregatedObject<T> is the form of T that lives inside an outer object: T's own
// IUnknown (ContainedObject<T>) delegates to the outer object, and the AggregatedObject
// itself is the non-delegating IUnknown the outer object holds and queries for T's
// interfaces. It counts its references and locks the module as ComObject does.
//
// CreateVariantEnumerator makes the IEnumVARIANT of a collection over a snapshot of
// variants.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

#include "os/heap.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace corvane {

LONG ModuleLockCount();
LONG ModuleLock();    // returns the new count
LONG ModuleUnlock();  // returns the new count

// An object's reference count, changed atomically. Drop runs `last` when the count
// reaches 0, with the count held at 1 meanwhile, so that a reference the object's final
// release takes and drops again cannot destroy it a second time.
class ReferenceCount {
  public:
    ULONG Add() noexcept { return static_cast<ULONG>(count_.fetch_add(1) + 1); }

    template <class Last>
    ULONG Drop(Last last) {
        const LONG remaining = count_.fetch_sub(1) - 1;
        if (remaining == 0) {
            count_.store(1);
            last();
        }
        return static_cast<ULONG>(remaining);
    }

  private:
    std::atomic<LONG> count_{0};
};

// Objects come from the platform heap, so that running out of memory is one rule. Their
// memory holds the module lock: it is taken with the memory and given back after the
// memory is freed, so that when the module answers that it can unload, no object's
// destructor is still running in it (only the returns out of the last Release are left).
struct PlatformHeapObject {
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        void* block = PlatformAllocate(size);
        if (block != nullptr) ModuleLock();
        return block;
    }
    static void operator delete(void* block) noexcept { FreeAndUnlock(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept {
        FreeAndUnlock(block);
    }

  private:
    static void FreeAndUnlock(void* block) noexcept {
        if (block == nullptr) return;
        PlatformFree(block);
        ModuleUnlock();
    }
};

template <class T>
class ComObject final : public T, public PlatformHeapObject {
  public:
    // A new object with reference count 0 (the caller's first AddRef or QueryInterface
    // makes it 1). E_POINTER for a null result; E_OUTOFMEMORY when allocation fails.
    static HRESULT CreateInstance(ComObject** result) {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        ComObject* object = nullptr;
        try {
            object = new (std::nothrow) ComObject();
        } catch (const std::bad_alloc&) {  // T's constructor ran out of memory
            return E_OUTOFMEMORY;
        }
        if (object == nullptr) return E_OUTOFMEMORY;
        *result = object;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        void* found = nullptr;
        HRESULT hr = T::InternalQueryInterface(iid, &found);
        if (SUCCEEDED(hr) && found == nullptr) hr = E_NOINTERFACE;
        if constexpr (std::is_convertible_v<T*, IUnknown*>) {
            if (FAILED(hr) && iid == IID_IUnknown) {
                found = static_cast<IUnknown*>(static_cast<T*>(this));
                hr = S_OK;
            }
        }
        if (FAILED(hr)) return hr;
        AddRef();  // every interface T hands out belongs to this object
        *object = found;
        return S_OK;
    }

    ULONG CORVANE_STDCALL AddRef() override { return references_.Add(); }

    ULONG CORVANE_STDCALL Release() override {
        return references_.Drop([this] {
            if constexpr (requires(T & t) { t.FinalRelease(); }) T::FinalRelease();
            delete this;
        });
    }

  private:
    ComObject() = default;
    ~ComObject() = default;

    ReferenceCount references_;
};

template <class T>
class ContainedObject final : public T {
  public:
    IUnknown* outer = nullptr;  // not referenced: the outer object owns the aggregate

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        return outer->QueryInterface(iid, object);
    }
    ULONG CORVANE_STDCALL AddRef() override { return outer->AddRef(); }
    ULONG CORVANE_STDCALL Release() override { return outer->Release(); }
};

template <class T>
class AggregatedObject final : public IUnknown, public PlatformHeapObject {
  public:
    // A new aggregated object inside outer, reference count 0. E_POINTER for a null
    // result or outer; E_OUTOFMEMORY when allocation fails.
    static HRESULT CreateInstance(IUnknown* outer, AggregatedObject** result) {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (outer == nullptr) return E_POINTER;
        AggregatedObject* object = nullptr;
        try {
            object = new (std::nothrow) AggregatedObject();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (object == nullptr) return E_OUTOFMEMORY;
        object->contained_.outer = outer;
        *result = object;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        void* found = nullptr;
        HRESULT hr = contained_.InternalQueryInterface(iid, &found);
        if (SUCCEEDED(hr) && found == nullptr) hr = E_NOINTERFACE;
        if (FAILED(hr)) return hr;
        contained_.AddRef();  // T's interfaces count on the outer object
        *object = found;
        return S_OK;
    }

    ULONG CORVANE_STDCALL AddRef() override { return references_.Add(); }

    ULONG CORVANE_STDCALL Release() override {
        return references_.Drop([this] {
            if constexpr (requires(T & t) { t.FinalRelease(); }) contained_.FinalRelease();
            delete this;
        });
    }

    T* Contained() noexcept { return &contained_; }

  private:
    AggregatedObject() = default;
    ~AggregatedObject() = default;

    ContainedObject<T> contained_;
    ReferenceCount references_;
};

// An enumerator positioned at the first of `count` variants. It copies them (VariantCopy:
// strings and arrays duplicated, interfaces referenced) into a snapshot that it and
// every clone share and keep alive. The result holds one reference. E_POINTER for a
// null result, or null items with a count above 0.
//
// Next(count, items, fetched): count 0 gives E_INVALIDARG; null items, or count above 1
// with null fetched, E_POINTER. Copies up to count variants into items (treated as
// uninitialised), advances, stores the number copied in fetched when given, and
// returns S_OK when count were delivered, S_FALSE when fewer. When a copy fails, the
// variants this call copied are cleared, fetched is set to 0, the position is not moved
// and the copy's error is returned.
// Skip(count): count 0 gives E_INVALIDARG; advances by up to count; S_FALSE when fewer
// than count remained. Reset: back to the first variant. Clone: a new enumerator over
// the same snapshot at the same position.
HRESULT CreateVariantEnumerator(const VARIANT* items, ULONG count, IEnumVARIANT** result);

}  // namespace corvane
