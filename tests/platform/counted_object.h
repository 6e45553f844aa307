// A test object that only counts its references: AddRef and Release change `references`
// and nothing is ever destroyed by them, so a test can watch exactly what a variant,
// array or enumerator takes and gives back.
#pragma once

#include "platform/unknown.h"

namespace corvane::test {

class CountedObject final : public IDispatch {
  public:
    ULONG references = 1;

    HRESULT CORVANE_STDCALL QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG CORVANE_STDCALL AddRef() override { return ++references; }
    ULONG CORVANE_STDCALL Release() override { return --references; }

    HRESULT CORVANE_STDCALL GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT CORVANE_STDCALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT CORVANE_STDCALL Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
        return E_NOTIMPL;
    }
};

}  // namespace corvane::test
