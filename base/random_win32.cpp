#include <windows.h>
#include <bcrypt.h>

#include "base/random.h"

namespace velorin::base {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng lives in bcryptprimitives.dll and has no import library in mingw-w64, so it is
// looked up once at run time.
ProcessPrngFn find_process_prng() {
    static ProcessPrngFn fn = [] {
        HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
        if (!module) return ProcessPrngFn{nullptr};
        return reinterpret_cast<ProcessPrngFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    }();
    return fn;
}

}  // namespace

Result<void> os_random_bytes(std::span<std::uint8_t> out) {
    if (auto prng = find_process_prng()) {
        if (prng(out.data(), out.size())) return {};
        return fail(ErrorKind::Os, "ProcessPrng failed");
    }
    // Systems without ProcessPrng (and Wine before it grew one) still have the system-preferred
    // generator behind BCryptGenRandom, which is the same source.
    NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail(ErrorKind::Os, "BCryptGenRandom failed");
    return {};
}

}  // namespace velorin::base
