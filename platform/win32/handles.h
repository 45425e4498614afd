// Owning wrappers for the native handles the Windows backend holds: each closes its handle with
// the one function that frees it, exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace velorin::platform::win32 {

template <class Handle, auto Close>
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // Gives up ownership without closing, e.g. when the system has freed the handle already.
    Handle release() { return std::exchange(m_handle, nullptr); }
    void reset(Handle handle = nullptr) {
        if (Handle old = std::exchange(m_handle, handle))
            Close(old);
    }

  private:
    Handle m_handle = nullptr;
};

namespace detail {
inline void destroy_window(HWND h) {
    DestroyWindow(h);
}
inline void destroy_icon(HICON h) {
    DestroyIcon(h);
}
inline void close_key(HKEY h) {
    RegCloseKey(h);
}
inline void free_library(HMODULE h) {
    FreeLibrary(h);
}
inline void delete_object(HGDIOBJ h) {
    DeleteObject(h);
}
}  // namespace detail

using UniqueHwnd = UniqueHandle<HWND, detail::destroy_window>;
using UniqueIcon = UniqueHandle<HICON, detail::destroy_icon>;
using UniqueHkey = UniqueHandle<HKEY, detail::close_key>;
using UniqueModule = UniqueHandle<HMODULE, detail::free_library>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, detail::delete_object>;

// A function of a system library that older Windows versions may lack, looked up by name.
template <class Function>
Function find_function(HMODULE module, const char* name) {
    if (!module)
        return nullptr;
    // GetProcAddress returns a generic function pointer; the caller names the real signature.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace velorin::platform::win32
