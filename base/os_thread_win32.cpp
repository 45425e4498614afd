/*
 * Runs a function on a Windows thread with a chosen stack reservation. The thread works through a
 * raw pointer to heap state owned by the OsThread, which keeps its address when the owner is moved
 * and is freed only after the wait in join. The thread handle lives in that state and is closed
 * there too.
 */
#include <windows.h>

#include "base/os_thread.h"

namespace velorin::base {

struct OsThread::State {
    HANDLE handle = nullptr;
    std::function<void()> body;
    std::string os_name;
};

namespace {

// Takes the code as an argument so the caller can read GetLastError before other calls change it.
// Code 5 on an English system gives "Access is denied. (os error 5)".
std::string last_error_text(DWORD code) {
    char* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this argument, hence the cast of a pointer to a pointer; LocalFree releases it.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n ? std::string(buffer, n) : std::string("unknown error");
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

DWORD WINAPI thread_main(LPVOID raw) {
    auto* state = static_cast<OsThread::State*>(raw);
    if (!state->os_name.empty()) {
        using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
        // Looked up at run time because older Windows releases lack the function, and linking to
        // it directly would stop the program from loading there. Without it the thread just stays
        // unnamed.
        auto set_description = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
        if (set_description) {
            std::wstring wide(state->os_name.begin(), state->os_name.end());
            set_description(GetCurrentThread(), wide.c_str());
        }
    }
    state->body();
    return 0;
}

}  // namespace

Result<OsThread> OsThread::spawn(std::string os_name, std::size_t stack_size,
                                 std::function<void()> body) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    state->os_name = std::move(os_name);
    // STACK_SIZE_PARAM_IS_A_RESERVATION: the size is the reserved stack, not the initial commit,
    // which is what the executable's own stack size means too.
    state->handle = CreateThread(nullptr, stack_size, thread_main, state.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!state->handle) return fail(ErrorKind::Os, last_error_text(GetLastError()));
    return OsThread(std::move(state));
}

OsThread::OsThread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
OsThread::OsThread(OsThread&&) noexcept = default;
OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        // The current thread has to finish before its state is replaced, so assignment can block.
        join();
        m_state = std::move(other.m_state);
    }
    return *this;
}
OsThread::~OsThread() { join(); }

void OsThread::join() {
    // A null state means already joined or moved from, which lets the destructor call this
    // unconditionally.
    if (!m_state) return;
    WaitForSingleObject(m_state->handle, INFINITE);
    // Closed only after the wait, which needs the handle; the state goes last, as the thread uses
    // it until it ends.
    CloseHandle(m_state->handle);
    m_state.reset();
}

std::size_t current_thread_stack_size() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    // The limits bound the whole reserved region, not just the committed part: 0x100000 to
    // 0x200000 gives 1 MiB.
    return static_cast<std::size_t>(high - low);
}

}  // namespace velorin::base
