/*
 * Both creators share one template that makes the object, holds a reference across the interface
 * query and returns that query's result, leaving *object null when creation fails.
 */
#include "automation/object_creation.h"

#include "archive/archive.h"
#include "archive/file_entry.h"

namespace corvane {

namespace {

template <class Object>
HRESULT Create(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    Object* created = nullptr;
    const HRESULT hr = Object::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    // Pairs with the Release below; after a successful query only the caller's reference remains.
    created->AddRef();
    const HRESULT queried = created->QueryInterface(iid, object);
    created->Release();  // destroys the object when the query failed
    return queried;
}

}  // namespace

HRESULT CreateLHAArchive(REFIID iid, void** object) {
    return Create<LHAArchiveObject>(iid, object);
}

HRESULT CreateLHAFile(REFIID iid, void** object) {
    return Create<LHAFileObject>(iid, object);
}

}  // namespace corvane
