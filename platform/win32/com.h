// COM helpers for the WebView2 host: owning pointers, interface queries by IID, completion and
// event handlers made from lambdas, and HRESULTs as error values.
//
// mingw-w64's __uuidof only knows interfaces that were declared to it one by one, and the SDK's
// header does not do that; so every query names the interface's IID constant, which the SDK's
// header defines (IID_<interface>).
#pragma once

#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/utf16.h"

namespace velorin::platform::win32 {

template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

// The interface `iid` of `from`; empty when the object does not offer it (an older runtime).
template <class Interface>
ComPtr<Interface> query_interface(IUnknown* from, REFIID iid) {
    ComPtr<Interface> out;
    if (from)
        from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}
#define VELORIN_QUERY(from, Interface) \
    ::velorin::platform::win32::query_interface<Interface>((from), IID_##Interface)

// "<call> failed (HRESULT 0x80070005)": the code as Windows tools print it.
inline std::string hresult_text(std::string_view call, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(call) + " failed (HRESULT " + code + ")";
}
inline std::unexpected<Error> hresult_error(std::string_view call, HRESULT hr) {
    return fail(ErrorKind::Os, hresult_text(call, hr));
}
// The method a call expression names: "a.Get()->b->Navigate(x(y))" gives "Navigate", the name
// before the argument list that closes the expression.
constexpr std::string_view called_method(std::string_view call) {
    std::size_t end = call.size();
    if (end > 0 && call[end - 1] == ')') {
        int depth = 0;
        for (std::size_t i = end; i-- > 0;) {
            if (call[i] == ')')
                ++depth;
            else if (call[i] == '(' && --depth == 0) {
                end = i;
                break;
            }
        }
    }
    std::size_t start = end;
    while (start > 0) {
        const char c = call[start - 1];
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            break;
        --start;
    }
    return call.substr(start, end - start);
}

// Fails the enclosing function with the call's HRESULT when it is a failure; the message names
// the method.
#define VELORIN_TRY_HR(call)                                                                   \
    do {                                                                                       \
        if (const HRESULT velorin_hr_ = (call); FAILED(velorin_hr_))                           \
            return ::velorin::platform::win32::hresult_error(                                  \
                ::velorin::platform::win32::called_method(#call), velorin_hr_);                \
    } while (false)

// A string the engine allocated with CoTaskMemAlloc, as UTF-8; freed here.
inline std::string take_co_string(LPWSTR text) {
    std::string out = text ? base::utf16_to_utf8(text) : std::string();
    CoTaskMemFree(text);
    return out;
}

// A copy of `text` for an out-parameter that the caller frees with CoTaskMemFree.
inline HRESULT co_string(std::wstring_view text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Reference counting and IUnknown for one object that implements `Interface`.
template <class Interface>
class ComObject : public Interface {
  public:
    explicit ComObject(REFIID iid) : m_iid(iid) {}
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == m_iid) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

  private:
    IID m_iid;
    std::atomic<ULONG> m_refs{1};
};

namespace detail {

template <class Handler, class Invoke>
class Callback;

// The SDK's handlers all have one method, Invoke; this one forwards it to a function object.
template <class Handler, class... Args>
class Callback<Handler, HRESULT (Handler::*)(Args...)> final : public ComObject<Handler> {
  public:
    template <class Fn>
    Callback(REFIID iid, Fn&& fn) : ComObject<Handler>(iid), m_fn(std::forward<Fn>(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn(args...); }

  private:
    std::function<HRESULT(Args...)> m_fn;
};

}  // namespace detail

template <class Handler, class Fn>
ComPtr<Handler> make_callback(REFIID iid, Fn&& fn) {
    ComPtr<Handler> out;
    out.Attach(new detail::Callback<Handler, decltype(&Handler::Invoke)>(iid, std::forward<Fn>(fn)));
    return out;
}
#define VELORIN_CALLBACK(Handler, ...) \
    ::velorin::platform::win32::make_callback<Handler>(IID_##Handler, __VA_ARGS__)

}  // namespace velorin::platform::win32
