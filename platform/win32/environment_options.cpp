/*
 * Carries the engine settings into the creation of a WebView2 environment. The constructor
 * converts them to UTF-16 members, and the engine reads them back through the getters of whichever
 * interface it queries for. All three interfaces belong to one object with one reference count,
 * and strings leave it as copies that the caller frees.
 */
#include "platform/win32/environment_options.h"

#include <atomic>
#include <string>

namespace velorin::platform::win32 {

namespace {

// ComObject handles a single interface, so this class has its own IUnknown. The three bases each
// bring a separate IUnknown, and the overrides here serve all of them.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions8 {
  public:
    // Single sign-on is not taken from the environment; it stays FALSE unless the setter is
    // called.
    explicit EnvironmentOptions(const webhost::EngineEnvironment& environment)
        : m_arguments(base::utf8_to_utf16(environment.browser_arguments)),
          m_language(base::utf8_to_utf16(environment.language)),
          m_target_version(base::utf8_to_utf16(environment.target_version)),
          m_extensions(environment.browser_extensions),
          m_scroll_bar_style(environment.scroll_bar_style == manifest::ScrollBarStyle::FluentOverlay
                                 ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                 : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT) {}

    // IUnknown, once for all three interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // COM tells objects apart by their IUnknown pointer, so that query must give the same base
        // every time. The casts matter: each base sits at its own address inside the object, and a
        // plain cast to IUnknown would be ambiguous.
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (iid == IID_ICoreWebView2EnvironmentOptions6)
            *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (iid == IID_ICoreWebView2EnvironmentOptions8)
            *out = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Each pointer handed out counts as a reference that the receiver must release; the
        // refusal above returns before this.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member is gone after the delete. The decrement
        // is atomic, so exactly one caller sees zero.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // The caller gets its own CoTaskMemAlloc copy, so a later put cannot change or free a string
    // already handed out. A null out-pointer or a failed allocation comes back as an error code
    // from co_string.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return co_string(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null becomes an empty string, since a wstring must not be assigned from a null pointer.
        // The other string setters do the same.
        m_arguments = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_string(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        m_language = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return co_string(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        m_target_version = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow)
            return E_POINTER;
        *allow = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        m_single_sign_on = allow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        if (!value)
            return E_POINTER;
        *value = m_extensions;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        m_extensions = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
        if (!value)
            return E_POINTER;
        *value = m_scroll_bar_style;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
        m_scroll_bar_style = value;
        return S_OK;
    }

  private:
    // Private, so that the object can be neither placed on the stack nor deleted from outside;
    // Release is the way it ends.
    ~EnvironmentOptions() = default;

    // Starts at one for the creator, to be matched by Attach and not by a further AddRef.
    std::atomic<ULONG> m_refs{1};
    std::wstring m_arguments;
    std::wstring m_language;
    std::wstring m_target_version;
    BOOL m_single_sign_on = FALSE;
    BOOL m_extensions = FALSE;
    // Has no default here, so every constructor must set it.
    COREWEBVIEW2_SCROLLBAR_STYLE m_scroll_bar_style;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const webhost::EngineEnvironment& environment) {
    ComPtr<ICoreWebView2EnvironmentOptions> out;
    // The object keeps its own converted strings, so the environment need not outlive this call.
    out.Attach(new EnvironmentOptions(environment));
    return out;
}

}  // namespace velorin::platform::win32
