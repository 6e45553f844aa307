// The module lock count and the variant enumerator. The enumerator's variants live in a
// snapshot shared (std::shared_ptr) by the enumerator and its clones; the snapshot is
// never changed after creation, so clones on different threads read it safely.
#include "component/com_object.h"

#include <memory>
#include <vector>

namespace corvane {

namespace {

// PlatformHeapObject raises this with each block it allocates and lowers it after the block is
// freed, so live enumerators count here alongside explicit ModuleLock calls.
std::atomic<LONG> moduleLocks{0};

using Snapshot = std::vector<Variant>;

// Stays abstract: ComObject supplies the IUnknown methods. items is null until MakeEnumerator sets
// it, and the methods dereference it unchecked, so create enumerators only through there.
class VariantEnumerator : public IEnumVARIANT {
  public:
    std::shared_ptr<const Snapshot> items;
    // Index of the next variant to deliver; position <= items->size() always.
    size_t position = 0;

    // Adds no reference itself; ComObject::QueryInterface does that once this succeeds.
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            *object = static_cast<IEnumVARIANT*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT CORVANE_STDCALL Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (count == 0) return E_INVALIDARG;
        if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        const size_t remaining = items->size() - position;
        // With 5 items at position 3, Next(4) finds 2 remaining, delivers 2, moves to 5 and
        // returns S_FALSE.
        const ULONG delivered = remaining < count ? static_cast<ULONG>(remaining) : count;
        for (ULONG i = 0; i < delivered; ++i) {
            // The caller's slots may hold garbage, and VariantCopy clears its destination first,
            // so each must be made empty beforehand.
            VariantInit(&out[i]);
            const HRESULT hr = VariantCopy(&out[i], &(*items)[position + i]);
            if (FAILED(hr)) {
                for (ULONG k = 0; k < i; ++k) VariantClear(&out[k]);
                if (fetched != nullptr) *fetched = 0;
                return hr;
            }
        }
        // Moved only after every copy has succeeded, so a failed call can be repeated for the same
        // variants.
        position += delivered;
        if (fetched != nullptr) *fetched = delivered;
        return delivered == count ? S_OK : S_FALSE;
    }

    HRESULT CORVANE_STDCALL Skip(ULONG count) override {
        if (count == 0) return E_INVALIDARG;
        const size_t remaining = items->size() - position;
        // Comparing with what remains, rather than adding first, keeps position from passing the
        // end.
        if (remaining < count) {
            position = items->size();
            return S_FALSE;
        }
        position += count;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL Reset() override {
        position = 0;
        return S_OK;
    }

    HRESULT CORVANE_STDCALL Clone(IEnumVARIANT** copy) override;
};

using EnumeratorObject = ComObject<VariantEnumerator>;

// A new enumerator over `items` at `position`, holding one reference.
HRESULT MakeEnumerator(std::shared_ptr<const Snapshot> items, size_t position,
                       IEnumVARIANT** result) {
    EnumeratorObject* object = nullptr;
    const HRESULT hr = EnumeratorObject::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->items = std::move(items);
    object->position = position;
    // CreateInstance leaves the count at 0; this makes it the one reference the caller must
    // release.
    object->AddRef();
    *result = object;
    return S_OK;
}

HRESULT VariantEnumerator::Clone(IEnumVARIANT** copy) {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    // Passing items copies only the shared pointer, not the variants; afterwards the two positions
    // move independently.
    return MakeEnumerator(items, position, copy);
}

}  // namespace

LONG ModuleLockCount() {
    return moduleLocks.load();
}
LONG ModuleLock() {
    // fetch_add returns the old value, so 1 is added to report the new count.
    return moduleLocks.fetch_add(1) + 1;
}
LONG ModuleUnlock() {
    return moduleLocks.fetch_sub(1) - 1;
}

HRESULT CreateVariantEnumerator(const VARIANT* items, ULONG count, IEnumVARIANT** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (items == nullptr && count > 0) return E_POINTER;
    try {
        // All elements exist before copying starts, so the vector never reallocates. A count of 0
        // gives an empty snapshot, whose first Next returns S_FALSE.
        auto snapshot = std::make_shared<Snapshot>(count);
        for (ULONG i = 0; i < count; ++i) {
            const HRESULT hr = VariantCopy(&(*snapshot)[i], &items[i]);
            // The snapshot has no other owner yet, so returning destroys it with the copies made
            // so far.
            if (FAILED(hr)) return hr;
        }
        return MakeEnumerator(std::move(snapshot), 0, result);
    } catch (const std::bad_alloc&) {
        // Allocating the snapshot can throw; callers of this function get an HRESULT instead.
        return E_OUTOFMEMORY;
    }
}

}  // namespace corvane
