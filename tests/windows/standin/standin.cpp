// A stand-in for the WebView2 Runtime's EmbeddedBrowserWebView.dll, for tests under Wine, where no
// real runtime runs. Microsoft's loader (WebView2Loader.dll) finds it through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, reads its version resource, and hands environment creation
// to its export below. From then on the host talks to the SDK's interfaces as implemented here.
//
// It decides nothing: it records every call it receives (README.md describes the record) and plays
// a scripted exchange, the part a page and a user would play: navigations, requests, messages.
// Everything happens on the thread that created the environment; events are raised from posted
// tasks, never from inside a call of the host.

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview2_stubs.h"

using Microsoft::WRL::ComPtr;
using json = nlohmann::json;

namespace {

// ---- text ----------------------------------------------------------------------------------

std::string utf8(const wchar_t* text) {
    // Null and empty both become an empty string here. A caller that has to tell them apart must
    // look at the pointer first, as read_string does.
    if (!text || !*text)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    // The length is passed explicitly, so the count has no terminator in it and the whole string
    // is converted, embedded zeros included.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// A string handed to the caller, who frees it with CoTaskMemFree (the SDK's rule for out strings).
HRESULT give(const std::string& text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    const std::wstring w = wide(text);
    // Copied into memory from the COM allocator, because the caller will free it with
    // CoTaskMemFree; memory from new or malloc would not match. An empty text still gets a block
    // holding just the terminator, so success never hands out null.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(w.begin(), w.end(), copy);
    copy[w.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Reads a string the caller gives us through one of its getters.
template <class F>
json read_string(F&& getter) {
    LPWSTR value = nullptr;
    const HRESULT hr = getter(&value);
    // Three outcomes stay distinct in the record: a failing getter gives an object with its
    // HRESULT, a null string gives null, and anything else gives the text.
    if (FAILED(hr))
        return json{{"hresult", static_cast<unsigned long>(hr)}};
    json out = value ? json(utf8(value)) : json(nullptr);
    // The getter allocated the string for us, so it is ours to free; CoTaskMemFree ignores null.
    CoTaskMemFree(value);
    return out;
}

// Takes three bytes at a time as one 24-bit number and writes it as four groups of six bits. Bytes
// missing at the end count as zero and their places become '='. The single byte 0x4D gives the
// groups 19 and 16, so the result is "TQ==".
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < bytes.size() ? table[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? table[v & 63] : '=';
    }
    return out;
}

// The reverse of base64(). Characters outside the alphabet, such as padding and line breaks, are
// skipped, so this never fails.
std::vector<unsigned char> unbase64(const std::string& text) {
    std::vector<unsigned char> out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+') d = 62;
        else if (c == '/') d = 63;
        else continue;
        // Six bits come in per character and a byte goes out once eight are there. For "TQ==" the
        // value is 19 * 64 + 16 = 1232 with 12 bits; shifted right by 4 it yields 0x4D, and the 4
        // bits left over are dropped. Old high bits may run out of `value`, since only the lowest
        // ones are still needed.
        value = value << 6 | d;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(value >> bits & 0xFF));
        }
    }
    return out;
}

// MB_ERR_INVALID_CHARS makes the conversion answer 0 for malformed input; without it bad bytes
// would be replaced and pass. Zero is also the answer for an empty input, hence the check before
// it.
bool valid_utf8(const std::vector<unsigned char>& bytes) {
    return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                                reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The whole rest of a stream the host handed over.
std::vector<unsigned char> read_stream(IStream* stream) {
    std::vector<unsigned char> out;
    if (!stream)
        return out;
    unsigned char buffer[4096];
    for (;;) {
        // Reset for each round, so a Read that fails without setting the count adds nothing.
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        // Appended before the result is checked, so bytes delivered together with a failure are
        // kept. A short read does not end the loop; only a failure or zero bytes does.
        out.insert(out.end(), buffer, buffer + got);
        if (FAILED(hr) || got == 0)
            break;
    }
    return out;
}

// The text form is 38 characters with braces and hyphens, so 64 leaves room for the terminator.
std::string iid_text(REFIID iid) {
    wchar_t text[64] = {};
    StringFromGUID2(iid, text, 64);
    return utf8(text);
}

// Finds the folder of this DLL rather than of the program that loaded it, by asking which module
// contains this function's address. The reference count is left unchanged, so there is no handle
// to free. The result keeps its trailing separator, so a file name can be appended directly.
std::wstring module_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_folder), &self);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring folder = path;
    // Without a separator find_last_of answers npos, and npos + 1 wraps to 0, which gives an empty
    // folder.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A file named by the stand-in's own variable, else a file of that name beside the DLL.
std::wstring setting_path(const wchar_t* variable, const wchar_t* default_name) {
    wchar_t value[MAX_PATH * 2] = {};
    // The call answers 0 for a variable that is unset, and the size it needs for one that does not
    // fit. Both cases go on to the default beside the DLL.
    const DWORD n = GetEnvironmentVariableW(variable, value, MAX_PATH * 2);
    if (n > 0 && n < MAX_PATH * 2)
        return value;
    return module_folder() + default_name;
}

// ---- the record ----------------------------------------------------------------------------

DWORD g_main_thread = 0;

// Writes one JSON object per line, numbered in the order written. The lock keeps number and line
// together, so lines from different threads neither mix nor swap places.
class Record {
  public:
    Record() {
        const std::wstring path = setting_path(L"VELORIN_STANDIN_RECORD", L"record.jsonl");
        // Opening with "wb" empties the file, so a record holds one process run. When opening
        // fails the pointer stays null and write() drops its lines; the host's calls go on as
        // before.
        m_file = _wfopen(path.c_str(), L"wb");
    }
    void write(json line) {
        std::lock_guard lock(m_mutex);
        json out = json::object();
        out["seq"] = ++m_seq;
        // Marks calls that arrive on another thread than the one that created the environment.
        // Until that thread is known, nothing is marked.
        if (g_main_thread && GetCurrentThreadId() != g_main_thread)
            out["off_main_thread"] = true;
        out.update(line);
        if (!m_file)
            return;
        // Invalid UTF-8 is replaced instead of throwing: write() runs inside the host's COM calls,
        // where no exception may escape.
        const std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), m_file);
        // Flushed line by line: the test reads the record while the program runs.
        std::fflush(m_file);
    }

  private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    // Raised before use, so the first line has number 1.
    long m_seq = 0;
};

// Never destroyed: lines may still be written while the process ends.
Record& record() {
    static Record* r = new Record;
    return *r;
}

// ---- what the exchange asks of the stand-in itself -----------------------------------------

// The exchange's `fail` and `offer` (README.md), read with it when the environment is created:
// the one method that answers a failing HRESULT, and for some kinds of object how many of their
// interfaces QueryInterface answers, counted from the oldest.
struct Knobs {
    // Empty until an exchange sets it. No method has an empty name, so by default nothing fails.
    std::string fail_method;
    HRESULT fail_hresult = S_OK;
    // Keyed by the kind an object is constructed with, such as "webview" or "settings". A kind
    // that is absent offers its whole chain.
    std::map<std::string, int> offer;
};

// Shared by all objects. `offer` is looked at when an object is constructed and `fail` at every
// call, so both have to be loaded before the first object is made.
Knobs& knobs() {
    static Knobs* k = new Knobs;
    return *k;
}

std::string hresult_hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A call the host made on one of our objects; what the call is to answer when the exchange makes
// it fail (S_OK otherwise).
HRESULT call(const std::string& object, const char* method, json args = json::object()) {
    // The line is written whether the call is to fail or not, so the record shows the attempt,
    // with the HRESULT added when it fails.
    json line = {{"object", object}, {"method", method}, {"args", std::move(args)}};
    // Compared by method name alone: a scripted failure of "get_Settings" hits that method on
    // whatever object has it.
    const HRESULT answer = knobs().fail_method == method ? knobs().fail_hresult : S_OK;
    if (FAILED(answer))
        line["hresult"] = hresult_hex(answer);
    record().write(std::move(line));
    return answer;
}

// Records the call and returns from the method at once when the exchange makes it fail.
#define CALL(...)                                                 \
    do {                                                          \
        if (const HRESULT answer_ = call(__VA_ARGS__); FAILED(answer_)) \
            return answer_;                                       \
    } while (0)

// Something the stand-in did or saw happen, as opposed to a call it received.
void note(const char* what, json details = json::object()) {
    // These lines carry a "standin" key where a host's call has "object" and "method", so a reader
    // of the record can tell the two apart.
    json line = {{"standin", what}};
    line.update(details);
    record().write(std::move(line));
}

// ---- tasks on the main thread --------------------------------------------------------------

// Posted work, run one task per message by a message-only window of the thread that created the
// environment, so events reach the host from its own message loop, as the engine's would.
class Tasks {
  public:
    // Must run before the first post() or after(), on the thread whose message loop is to run the
    // tasks: a window's messages are dispatched on the thread that created it. Further calls do
    // nothing, so a second environment shares the window.
    void start() {
        if (m_window)
            return;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Tasks::procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelorinStandInTasks";
        RegisterClassW(&wc);
        // HWND_MESSAGE makes it a message-only window: never shown, not enumerated and not reached
        // by broadcasts.
        m_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
    }
    // Tasks run in the order they were posted, one for each WM_APP message.
    void post(std::function<void()> task) {
        {
            // The task is queued before its message is posted, so the message always finds it. The
            // lock is gone by then and covers only the queue.
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        PostMessageW(m_window, WM_APP, 0, 0);
    }
    // Runs the task once after the delay. There is no way to cancel it, so a caller that may no
    // longer need it has to check inside the task, as the timeouts do with Once.
    void after(unsigned milliseconds, std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        // Ids are handed out once and start at 1. SetTimer takes the id as given because a window
        // is named, so the id in WM_TIMER leads back to the map entry.
        const UINT_PTR id = ++m_next_timer;
        m_timers[id] = std::move(task);
        SetTimer(m_window, id, milliseconds, nullptr);
    }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // Defined after tasks(), which it needs to reach the one instance.
    void run_one() {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            // Nothing to run is no error; the message is then simply used up.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Called with the lock released: tasks post further tasks, and locking this non-recursive
        // mutex again on the same thread would deadlock.
        task();
    }
    void run_timer(UINT_PTR id) {
        // Windows timers repeat until killed, so this comes first. A task that runs a message loop
        // of its own could otherwise be met by the same timer again.
        KillTimer(m_window, id);
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_timers.find(id);
            // A WM_TIMER that was already queued when the timer was killed is still delivered; its
            // entry is gone and it is ignored.
            if (it == m_timers.end())
                return;
            task = std::move(it->second);
            m_timers.erase(it);
        }
        task();
    }

    HWND m_window = nullptr;
    // Guards the queue, the timer map and the timer counter, but not the tasks themselves.
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::map<UINT_PTR, std::function<void()>> m_timers;
    UINT_PTR m_next_timer = 0;
};

Tasks& tasks() {
    static Tasks* t = new Tasks;
    return *t;
}

// The window carries no data of its own, so messages go to the single Tasks instance. For WM_TIMER
// the first parameter is the timer's id.
LRESULT CALLBACK Tasks::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP) {
        tasks().run_one();
        return 0;
    }
    if (message == WM_TIMER) {
        tasks().run_timer(w);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

void post(std::function<void()> task) { tasks().post(std::move(task)); }

// Runs `f` at most once, whichever of its callers comes first (an answer or a timeout). Copies
// share the one function.
class Once {
  public:
    explicit Once(std::function<void()> f) : m_slot(std::make_shared<std::function<void()>>(std::move(f))) {}
    void operator()() const {
        // The slot is emptied before the function runs, so a call made from inside it does
        // nothing. The function and all it captured are destroyed right after the call, even while
        // other copies of this Once live on in a pending timer.
        if (*m_slot)
            std::exchange(*m_slot, nullptr)();
    }
    // True for all copies as soon as one of them has been called; a timeout uses it to see that it
    // comes too late.
    bool spent() const { return !*m_slot; }

  private:
    std::shared_ptr<std::function<void()>> m_slot;
};

// ---- COM objects ---------------------------------------------------------------------------

std::map<std::string, int>& name_counters() {
    static auto* m = new std::map<std::string, int>;
    return *m;
}

// One object of the stand-in: reference counting, QueryInterface over the interface chain of its
// stub, and the record line of every method the stand-in does not implement.
template <class Stub>
class Object : public Stub {
  public:
    Object(const char* kind, const IID* const* chain) : m_chain(chain) {
        // Numbered per kind from 1, so the first web view is "webview#1". The names tie the lines
        // of one object together and depend only on the order of creation.
        m_name = std::string(kind) + "#" + std::to_string(++name_counters()[kind]);
        // Each interface of a chain derives from the next one, so the oldest is last. The
        // exchange may offer only the oldest few, as an older runtime would have them.
        std::size_t length = 0;
        while (m_chain[length])
            ++length;
        m_offered = m_chain;
        // Skips the newest interfaces. With a chain of four and an offer of 1 the start moves on
        // by 3 and only the oldest is left; an offer of 10 is cut to four and moves nothing. With
        // 0 only IUnknown is still answered.
        if (const auto offer = knobs().offer.find(kind); offer != knobs().offer.end())
            m_offered += length - std::min<std::size_t>(length, offer->second);
    }
    virtual ~Object() = default;
    const std::string& name() const { return m_name; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is answered whatever the exchange offers, because COM requires it of every
        // object.
        bool known = iid == IID_IUnknown;
        for (const IID* const* i = m_offered; !known && *i; ++i)
            known = **i == iid;
        if (known)
            *out = static_cast<Stub*>(this);
        // Queries for IUnknown, and successful ones for the newest interface, are left out of the
        // record. Queries for older interfaces and refused ones are written, with what was
        // answered.
        if (iid != IID_IUnknown && !(known && iid == **m_chain))
            call(m_name, "QueryInterface", {{"iid", iid_text(iid)}, {"answered", known}});
        if (!known)
            return E_NOINTERFACE;
        // The caller gets a reference of its own and has to release it.
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    // The count is kept in a local because the object may be gone by the time it is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&m_refs);
        if (left == 0)
            delete this;
        return left;
    }
    // The one place where methods end up that a class here does not override. The host gets
    // E_NOTIMPL and the record names the interface and the method, which shows what would have to
    // be added for a host that needs it.
    HRESULT not_implemented(const char* interface_name, const char* method) override {
        call(m_name, method, {{"not_implemented", true}, {"interface", interface_name}});
        return E_NOTIMPL;
    }

  protected:
    std::string m_name;

  private:
    // Ordered from newest to oldest and ended by a null pointer. The array is not copied, so it
    // has to live as long as the object.
    const IID* const* m_chain;
    const IID* const* m_offered;  // the part of the chain QueryInterface answers
    // Starts at 1 for the creator; make() takes that reference over.
    LONG m_refs = 1;
};

template <class T, class... A>
ComPtr<T> make(A&&... args) {
    // Attach adopts the reference the object is born with. Assigning the raw pointer would add a
    // second one, and the object would never be freed.
    ComPtr<T> p;
    p.Attach(new T(std::forward<A>(args)...));
    return p;
}

// Hands out one of our objects with a reference for the caller. Null is a valid object here and is
// answered with S_OK, as for a request without a body.
HRESULT give_object(IUnknown* object, void** out) {
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// The cast loses the type of the out parameter, so the compiler does not check it: the object
// given must implement the interface that `out` points to. A temporary from make() is fine as the
// object, since it lives until the call has added the caller's reference.
#define GIVE(out, object) give_object(object, reinterpret_cast<void**>(out))

// ---- deferrals -----------------------------------------------------------------------------

class Deferral final : public Object<Stub_ICoreWebView2Deferral> {
  public:
    Deferral() : Object("deferral", kChain_ICoreWebView2Deferral) {}
    // A second call is recorded with "again" set and fails, so a host that completes twice shows
    // up in the record.
    HRESULT STDMETHODCALLTYPE Complete() override {
        CALL(m_name, "Complete", {{"again", m_completed}});
        if (m_completed)
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        m_completed = true;
        // The continuation is posted, so it runs after Complete has returned to the host. The
        // member is emptied first, which lets go of what it captured.
        if (m_on_complete)
            post(std::exchange(m_on_complete, nullptr));
        return S_OK;
    }
    bool completed() const { return m_completed; }
    // What happens once the host completes it; at once (posted) when it already has.
    void then(std::function<void()> f) {
        // Holds one continuation: a later call before completion replaces it.
        if (m_completed)
            post(std::move(f));
        else
            m_on_complete = std::move(f);
    }

  private:
    bool m_completed = false;
    std::function<void()> m_on_complete;
};

// The deferral of an event's arguments, if the host took one.
class Deferrable {
  public:
    HRESULT take_deferral(const std::string& owner, ICoreWebView2Deferral** out) {
        // One deferral per arguments object: asking again returns the same one. It is made before
        // the record line so that the line can name it.
        if (!m_deferral)
            m_deferral = make<Deferral>();
        CALL(owner, "GetDeferral", {{"deferral", m_deferral->name()}});
        return GIVE(out, m_deferral.Get());
    }
    // Runs `f` once the host has answered: when its handlers have returned without a deferral, or
    // when the deferral is completed, or after `timeout_ms` in any case.
    void when_answered(std::function<void()> f, unsigned timeout_ms, std::function<void()> on_timeout) {
        // Wrapped so that the deferral and the timer can both hold it and only the first to come
        // runs it.
        const Once done(std::move(f));
        // Call this after the handlers have been raised: whether the host took a deferral is
        // decided here. Without one, or with one completed inside the handler, the answer is in
        // already, and `f` is still posted rather than called.
        if (!m_deferral || m_deferral->completed())
            return post(done);
        m_deferral->then(done);
        // The timer also settles ownership. The callers' functions hold the arguments, which hold
        // the deferral, which holds the function; running it, through completion or timeout,
        // empties the slot and breaks that circle.
        tasks().after(timeout_ms, [done, on_timeout] {
            if (done.spent())
                return;
            // Runs before `f`, so `f` can see that time ran out; the resource step reads its
            // `answered` flag this way.
            on_timeout();
            done();
        });
    }

  private:
    ComPtr<Deferral> m_deferral;
};

// ---- HTTP headers --------------------------------------------------------------------------

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An array of pairs rather than an object, which would lose the order and merge repeated names.
json header_json(const HeaderList& headers) {
    json out = json::array();
    for (const auto& [name, value] : headers)
        out.push_back({name, value});
    return out;
}

// Header names compare without regard to case, so "content-type" equals "Content-Type". The length
// check first spares most names the conversion.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareStringOrdinal(wide(a).c_str(), -1, wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Walks a copy of the headers, so changes to the collection after the iterator was made do not
// show in it or disturb it.
class HeaderIterator final : public Object<Stub_ICoreWebView2HttpHeadersCollectionIterator> {
  public:
    explicit HeaderIterator(HeaderList headers)
        : Object("header_iterator", kChain_ICoreWebView2HttpHeadersCollectionIterator),
          m_headers(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        CALL(m_name, "GetCurrentHeader");
        // Past the end there is no current header, and the call fails without touching its out
        // parameters. An iterator over an empty list starts out like this.
        if (m_at >= m_headers.size())
            return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
        give(m_headers[m_at].first, name);
        return give(m_headers[m_at].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        CALL(m_name, "get_HasCurrentHeader");
        *has = m_at < m_headers.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
        CALL(m_name, "MoveNext");
        // Does not move beyond the end, so further calls keep answering FALSE with S_OK.
        if (m_at < m_headers.size())
            ++m_at;
        *has = m_at < m_headers.size();
        return S_OK;
    }

  private:
    HeaderList m_headers;
    std::size_t m_at = 0;
};

// All headers of that name in their original order, since a name may occur more than once.
HeaderList matching(const HeaderList& headers, const std::string& name) {
    HeaderList out;
    for (const auto& h : headers)
        if (same_name(h.first, name))
            out.push_back(h);
    return out;
}

// The headers of a request, which the host may also change. Lookups go through matching(), so the
// case of a name does not matter in any of them.
class RequestHeaders final : public Object<Stub_ICoreWebView2HttpRequestHeaders> {
  public:
    explicit RequestHeaders(HeaderList headers)
        : Object("request_headers", kChain_ICoreWebView2HttpRequestHeaders), m_headers(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        CALL(m_name, "GetHeader", {{"name", utf8(name)}});
        const HeaderList found = matching(m_headers, utf8(name));
        // A missing header is a failure, unlike in GetHeaders, which gives an empty iterator.
        if (found.empty())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give(found.front().second, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) override {
        CALL(m_name, "GetHeaders", {{"name", utf8(name)}});
        return GIVE(out, make<HeaderIterator>(matching(m_headers, utf8(name))).Get());
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override {
        CALL(m_name, "Contains", {{"name", utf8(name)}});
        *out = !matching(m_headers, utf8(name)).empty();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        CALL(m_name, "SetHeader", {{"name", utf8(name)}, {"value", utf8(value)}});
        // Every header of that name goes before the new one is added. The result is a single entry
        // at the end of the list, even where there were several before.
        std::erase_if(m_headers, [&](const auto& h) { return same_name(h.first, utf8(name)); });
        m_headers.emplace_back(utf8(name), utf8(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        CALL(m_name, "RemoveHeader", {{"name", utf8(name)}});
        std::erase_if(m_headers, [&](const auto& h) { return same_name(h.first, utf8(name)); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
        CALL(m_name, "GetIterator");
        return GIVE(out, make<HeaderIterator>(m_headers).Get());
    }

  private:
    HeaderList m_headers;
};

// The headers of a response. They can only be added to, and delivered() reads them through list()
// to write down what the page would get.
class ResponseHeaders final : public Object<Stub_ICoreWebView2HttpResponseHeaders> {
  public:
    explicit ResponseHeaders(HeaderList headers)
        : Object("response_headers", kChain_ICoreWebView2HttpResponseHeaders), m_headers(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        CALL(m_name, "AppendHeader", {{"name", utf8(name)}, {"value", utf8(value)}});
        // Appends without replacing, so a name set twice, such as Set-Cookie, is kept twice and in
        // order.
        m_headers.emplace_back(utf8(name), utf8(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override {
        CALL(m_name, "Contains", {{"name", utf8(name)}});
        *out = !matching(m_headers, utf8(name)).empty();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        CALL(m_name, "GetHeader", {{"name", utf8(name)}});
        const HeaderList found = matching(m_headers, utf8(name));
        if (found.empty())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give(found.front().second, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) override {
        CALL(m_name, "GetHeaders", {{"name", utf8(name)}});
        return GIVE(out, make<HeaderIterator>(matching(m_headers, utf8(name))).Get());
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
        CALL(m_name, "GetIterator");
        return GIVE(out, make<HeaderIterator>(m_headers).Get());
    }
    const HeaderList& list() const { return m_headers; }

  private:
    HeaderList m_headers;
};

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
HeaderList parse_header_block(const std::string& text) {
    HeaderList out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line needs no line break after it.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Splitting at '\n' and dropping a trailing '\r' accepts both CR LF and a bare LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        // Only the first colon separates, so values may contain more of them. Without a colon the
        // whole line becomes the name and the value stays empty.
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        // Strips leading blanks only: "X-Test:  a" gives the value "a". For a value of nothing but
        // blanks the search answers npos and erase removes all of it.
        value.erase(0, value.find_first_not_of(" \t"));
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

// ---- web resources -------------------------------------------------------------------------

ComPtr<IStream> memory_stream(const std::vector<unsigned char>& bytes) {
    // SHCreateMemStream copies the bytes, so the vector may go afterwards. Attach takes over the
    // reference it returns.
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    return stream;
}

// A response as the host builds it through the environment and may still change through the
// setters. What it holds when the request counts as answered is what gets recorded.
class Response final : public Object<Stub_ICoreWebView2WebResourceResponse> {
  public:
    Response(IStream* content, int status, std::string reason, HeaderList headers)
        : Object("response", kChain_ICoreWebView2WebResourceResponse), m_content(content), m_status(status),
          m_reason(std::move(reason)), m_headers(make<ResponseHeaders>(std::move(headers))) {}
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        CALL(m_name, "get_Content");
        // The very stream the host supplied, not a copy: whoever reads it moves the position for
        // delivered() too.
        return GIVE(out, m_content.Get());
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        CALL(m_name, "put_Content", {{"null", content == nullptr}});
        m_content = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
        CALL(m_name, "get_Headers");
        return GIVE(out, m_headers.Get());
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
        CALL(m_name, "get_StatusCode");
        *out = m_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        CALL(m_name, "put_StatusCode", {{"status", status}});
        m_status = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
        CALL(m_name, "get_ReasonPhrase");
        return give(m_reason, out);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        CALL(m_name, "put_ReasonPhrase", {{"reason", utf8(reason)}});
        m_reason = utf8(reason);
        return S_OK;
    }
    // What the engine would deliver to the page: read once, when the exchange records it.
    json delivered() {
        // Reads from the stream's current position and leaves it at the end, so a second call
        // would find an empty body. A null stream gives an empty body, and `has_content` tells the
        // two apart.
        const std::vector<unsigned char> body = read_stream(m_content.Get());
        json out = {{"object", m_name}, {"status", m_status}, {"reason", m_reason},
                    {"headers", header_json(m_headers->list())}, {"body_size", body.size()},
                    {"body_base64", base64(body)}, {"has_content", m_content != nullptr}};
        // The text form is added only when the bytes are valid UTF-8, for example for HTML but not
        // for most images. The base64 form is there in both cases.
        if (valid_utf8(body))
            out["body_text"] = std::string(body.begin(), body.end());
        return out;
    }

  private:
    ComPtr<IStream> m_content;
    int m_status;
    std::string m_reason;
    ComPtr<ResponseHeaders> m_headers;
};

// The request as the host's handler sees it. Its setters change only this object: filter matching
// and the step's result use the values of the script.
class Request final : public Object<Stub_ICoreWebView2WebResourceRequest> {
  public:
    Request(std::string uri, std::string method, HeaderList headers, std::optional<std::vector<unsigned char>> body)
        : Object("request", kChain_ICoreWebView2WebResourceRequest), m_uri(std::move(uri)),
          m_method(std::move(method)), m_headers(make<RequestHeaders>(std::move(headers))) {
        // Without a body the content stays null, and get_Content answers S_OK with a null stream.
        if (body)
            m_content = memory_stream(*body);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        CALL(m_name, "get_Uri");
        return give(m_uri, out);
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        CALL(m_name, "put_Uri", {{"uri", utf8(uri)}});
        m_uri = utf8(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
        CALL(m_name, "get_Method");
        return give(m_method, out);
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
        CALL(m_name, "put_Method", {{"method", utf8(method)}});
        m_method = utf8(method);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        CALL(m_name, "get_Content");
        return GIVE(out, m_content.Get());
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        CALL(m_name, "put_Content");
        m_content = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
        CALL(m_name, "get_Headers");
        return GIVE(out, m_headers.Get());
    }

  private:
    std::string m_uri;
    std::string m_method;
    ComPtr<IStream> m_content;
    ComPtr<RequestHeaders> m_headers;
};

class ResourceRequestedArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs2>,
                                    public Deferrable {
  public:
    // Context and source kind are passed on as the step gave them, so the host sees the same
    // values its filters were matched with.
    ResourceRequestedArgs(ComPtr<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind)
        : Object("resource_requested_args", kChain_ICoreWebView2WebResourceRequestedEventArgs2),
          m_request(std::move(request)), m_context(context), m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        CALL(m_name, "get_Request");
        return GIVE(out, m_request.Get());
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
        CALL(m_name, "get_Response");
        return GIVE(out, m_response.Get());
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // Only responses of this environment can be delivered, as with the engine.
        Response* ours = response ? dynamic_cast<Response*>(response) : nullptr;
        CALL(m_name, "put_Response", {{"response", ours ? json(ours->name()) : json(nullptr)}});
        m_response = ours;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(m_name, out); }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        CALL(m_name, "get_ResourceContext");
        *out = m_context;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override {
        CALL(m_name, "get_RequestedSourceKind");
        *out = m_kind;
        return S_OK;
    }
    // Null until the host has put a response. The pointer is borrowed and valid as long as these
    // arguments live and no other response is put.
    Response* response() const { return m_response.Get(); }

  private:
    ComPtr<Request> m_request;
    ComPtr<Response> m_response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS m_kind;
};

// ---- other event arguments -----------------------------------------------------------------

class NavigationStartingArgs final : public Object<Stub_ICoreWebView2NavigationStartingEventArgs3>,
                                     public Deferrable {
  public:
    // The id is the one that ContentLoading and NavigationCompleted carry later, so a host can
    // match the three events of a navigation.
    NavigationStartingArgs(std::string uri, bool user_initiated, UINT64 id)
        : Object("navigation_starting_args", kChain_ICoreWebView2NavigationStartingEventArgs3),
          m_uri(std::move(uri)), m_user(user_initiated), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        CALL(m_name, "get_Uri");
        return give(m_uri, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        CALL(m_name, "get_IsUserInitiated");
        *out = m_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
        CALL(m_name, "get_IsRedirected");
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override {
        CALL(m_name, "get_RequestHeaders");
        return GIVE(out, make<RequestHeaders>(HeaderList{}).Get());
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        CALL(m_name, "get_Cancel");
        *out = m_cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        CALL(m_name, "put_Cancel", {{"cancel", cancel != FALSE}});
        // Taken into account only after the handlers have returned, so the last value set wins.
        m_cancel = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        CALL(m_name, "get_NavigationId");
        *out = m_id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
        CALL(m_name, "get_NavigationKind");
        *out = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
        return S_OK;
    }
    bool cancelled() const { return m_cancel; }

  private:
    std::string m_uri;
    bool m_user;
    UINT64 m_id;
    bool m_cancel = false;
};

class ContentLoadingArgs final : public Object<Stub_ICoreWebView2ContentLoadingEventArgs> {
  public:
    explicit ContentLoadingArgs(UINT64 id) : Object("content_loading_args", kChain_ICoreWebView2ContentLoadingEventArgs), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
        CALL(m_name, "get_IsErrorPage");
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        CALL(m_name, "get_NavigationId");
        *out = m_id;
        return S_OK;
    }

  private:
    UINT64 m_id;
};

class NavigationCompletedArgs final : public Object<Stub_ICoreWebView2NavigationCompletedEventArgs2> {
  public:
    // A navigation that gets this far has succeeded, so success and status 200 are fixed. A
    // cancelled one raises no completion at all.
    explicit NavigationCompletedArgs(UINT64 id)
        : Object("navigation_completed_args", kChain_ICoreWebView2NavigationCompletedEventArgs2), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        CALL(m_name, "get_IsSuccess");
        *out = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        CALL(m_name, "get_WebErrorStatus");
        *out = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        CALL(m_name, "get_NavigationId");
        *out = m_id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
        CALL(m_name, "get_HttpStatusCode");
        *out = 200;
        return S_OK;
    }

  private:
    UINT64 m_id;
};

class WebMessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs2> {
  public:
    // The source is the address the message claims to come from. A step may name one that differs
    // from the current page, to try how the host treats other origins.
    WebMessageArgs(std::string source, std::string message)
        : Object("web_message_args", kChain_ICoreWebView2WebMessageReceivedEventArgs2),
          m_source(std::move(source)), m_message(std::move(message)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        CALL(m_name, "get_Source");
        return give(m_source, out);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        CALL(m_name, "get_WebMessageAsJson");
        // A page's postMessage(string) arrives as that string's JSON.
        return give(json(m_message).dump(-1, ' ', false, json::error_handler_t::replace), out);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        CALL(m_name, "TryGetWebMessageAsString");
        return give(m_message, out);
    }

  private:
    std::string m_source;
    std::string m_message;
};

// The engine lost one of the web view's processes: which one, and why.
class ProcessFailedArgs final : public Object<Stub_ICoreWebView2ProcessFailedEventArgs2> {
  public:
    // Both values come from the step and are passed on unchecked, so a script can also use numbers
    // the SDK has no name for.
    ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
        : Object("process_failed_args", kChain_ICoreWebView2ProcessFailedEventArgs2), m_kind(kind),
          m_reason(reason) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        CALL(m_name, "get_ProcessFailedKind");
        *out = m_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
        CALL(m_name, "get_Reason");
        *out = m_reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
        CALL(m_name, "get_ExitCode");
        *out = 1;
        return S_OK;
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON m_reason;
};

class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs3>, public Deferrable {
  public:
    // Starts out unhandled and without a window. What the host sets is read back through outcome()
    // once it has answered, and becomes part of the step's result.
    NewWindowArgs(std::string uri, bool user_initiated)
        : Object("new_window_args", kChain_ICoreWebView2NewWindowRequestedEventArgs3), m_uri(std::move(uri)),
          m_user(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        CALL(m_name, "get_Uri");
        return give(m_uri, out);
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        CALL(m_name, "put_NewWindow", {{"null", window == nullptr}});
        // Takes a reference, so the host may release its own before the step is finished.
        m_new_window = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
        CALL(m_name, "get_NewWindow");
        return GIVE(out, m_new_window.Get());
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        CALL(m_name, "put_Handled", {{"handled", handled != FALSE}});
        m_handled = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        CALL(m_name, "get_Handled");
        *out = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        CALL(m_name, "get_IsUserInitiated");
        *out = m_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(m_name, out); }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
        CALL(m_name, "get_Name");
        return give("", out);
    }
    json outcome() const { return {{"handled", m_handled}, {"new_window", m_new_window != nullptr}}; }

  private:
    std::string m_uri;
    bool m_user;
    bool m_handled = false;
    ComPtr<ICoreWebView2> m_new_window;
};

// ---- settings, profile, controller options -------------------------------------------------

#define BOOL_PROPERTY(Name, initial)                                          \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {              \
        CALL(m_name, "put_" #Name, {{"value", value != FALSE}});             \
        m_values[#Name] = value != FALSE;                                    \
        return S_OK;                                                         \
    }                                                                        \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {               \
        CALL(m_name, "get_" #Name);                                          \
        *out = m_values.value(#Name, initial);                               \
        return S_OK;                                                         \
    }

class Settings final : public Object<Stub_ICoreWebView2Settings9> {
  public:
    Settings() : Object("settings", kChain_ICoreWebView2Settings9) {}
    // Each use defines the setter and the getter of one property, with the value the getter
    // answers while the host has set none. The macro needs the members m_name and m_values in the
    // class.
    BOOL_PROPERTY(IsScriptEnabled, true)
    BOOL_PROPERTY(IsWebMessageEnabled, true)
    BOOL_PROPERTY(AreDefaultScriptDialogsEnabled, true)
    BOOL_PROPERTY(IsStatusBarEnabled, true)
    BOOL_PROPERTY(AreDevToolsEnabled, true)
    BOOL_PROPERTY(AreDefaultContextMenusEnabled, true)
    BOOL_PROPERTY(AreHostObjectsAllowed, true)
    BOOL_PROPERTY(IsZoomControlEnabled, true)
    BOOL_PROPERTY(IsBuiltInErrorPageEnabled, true)
    BOOL_PROPERTY(AreBrowserAcceleratorKeysEnabled, true)
    BOOL_PROPERTY(IsPasswordAutosaveEnabled, false)
    BOOL_PROPERTY(IsGeneralAutofillEnabled, true)
    BOOL_PROPERTY(IsPinchZoomEnabled, true)
    BOOL_PROPERTY(IsSwipeNavigationEnabled, true)
    BOOL_PROPERTY(IsReputationCheckingRequired, true)
    BOOL_PROPERTY(IsNonClientRegionSupportEnabled, false)
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
        CALL(m_name, "put_UserAgent", {{"value", utf8(agent)}});
        m_user_agent = utf8(agent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
        CALL(m_name, "get_UserAgent");
        return give(m_user_agent, out);
    }

  private:
    // Holds only what the host has set, keyed by property name; the getters supply the defaults.
    json m_values = json::object();
    std::string m_user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/144.0.0.0 Safari/537.36 Edg/144.0.0.0";
};

// Keeps the colour scheme so that the getter answers what was set. Each web view has a profile
// object of its own.
class Profile final : public Object<Stub_ICoreWebView2Profile> {
  public:
    Profile() : Object("profile", kChain_ICoreWebView2Profile) {}
    HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) override {
        CALL(m_name, "put_PreferredColorScheme", {{"value", static_cast<int>(scheme)}});
        m_scheme = scheme;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* out) override {
        CALL(m_name, "get_PreferredColorScheme");
        *out = m_scheme;
        return S_OK;
    }

  private:
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME m_scheme = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

// Channels by name, so a reader of the record need not know the order of the struct's fields.
json color_json(COREWEBVIEW2_COLOR c) { return {{"a", c.A}, {"r", c.R}, {"g", c.G}, {"b", c.B}}; }

// Options the host fills in before it asks for a controller. They are recorded here and not
// applied; the creating call names this object, which links its setter lines to that controller.
class ControllerOptions final : public Object<Stub_ICoreWebView2ControllerOptions4> {
  public:
    ControllerOptions() : Object("controller_options", kChain_ICoreWebView2ControllerOptions4) {}
    HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
        CALL(m_name, "put_ProfileName", {{"value", utf8(value)}});
        m_profile = utf8(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override {
        CALL(m_name, "get_ProfileName");
        return give(m_profile, out);
    }
    BOOL_PROPERTY(IsInPrivateModeEnabled, false)
    BOOL_PROPERTY(AllowHostInputProcessing, false)
    HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override {
        CALL(m_name, "put_ScriptLocale", {{"value", utf8(value)}});
        m_locale = utf8(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* out) override {
        CALL(m_name, "get_ScriptLocale");
        return give(m_locale, out);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        CALL(m_name, "put_DefaultBackgroundColor", color_json(value));
        m_background = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
        CALL(m_name, "get_DefaultBackgroundColor");
        *out = m_background;
        return S_OK;
    }

  private:
    json m_values = json::object();
    std::string m_profile;
    std::string m_locale;
    COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
};

// ---- the exchange --------------------------------------------------------------------------

// The exchange's `fail` and `offer`, kept for every call and object from now on. What is wrong
// with them, if anything (they are then left out).
std::string read_knobs(const json& exchange) {
    // A missing key and one that is not a string both give an empty text. The checks below then
    // report it, where a plain get would throw.
    const auto text = [](const json& object, const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Collected in a local and stored only at the very end, so an error anywhere leaves the knobs
    // as they were instead of half changed.
    Knobs read;
    if (const auto fail = exchange.find("fail"); fail != exchange.end()) {
        const std::string method = fail->is_object() ? text(*fail, "method") : "";
        const std::string code = fail->is_object() ? text(*fail, "hresult") : "";
        char* end = nullptr;
        // Base 16 accepts the "0x" prefix. "0x80070005" has its top bit set, so the cast gives a
        // negative HRESULT, which is what FAILED looks for. "0x5" would be a success code and is
        // refused, as is a text with anything after the number.
        const auto hr = static_cast<HRESULT>(std::strtoul(code.c_str(), &end, 16));
        if (method.empty() || code.empty() || *end || !FAILED(hr))
            return "`fail` needs a method and a failing HRESULT such as \"0x80070005\"";
        read.fail_method = method;
        read.fail_hresult = hr;
    }
    if (const auto offer = exchange.find("offer"); offer != exchange.end()) {
        if (!offer->is_object())
            return "`offer` is not an object";
        for (const auto& [kind, count] : offer->items()) {
            // Refuses negative numbers, fractions and strings.
            if (!count.is_number_unsigned())
                return "`offer` gives " + kind + " no count of interfaces";
            read.offer[kind] = count.get<int>();
        }
    }
    // Replaces both knobs together: an exchange without `fail` or `offer` clears the ones of an
    // earlier environment.
    knobs() = std::move(read);
    return {};
}

// The scripted exchange, read once. Missing or unreadable: the first navigation is played and the
// record ends.
json load_exchange() {
    const std::wstring path = setting_path(L"VELORIN_STANDIN_EXCHANGE", L"exchange.json");
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) {
        note("exchange", {{"path", utf8(path.c_str())}, {"loaded", false}});
        return json::object();
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    // Parsed with exceptions turned off; a syntax error gives a discarded value instead, which is
    // checked next.
    json exchange = json::parse(text, nullptr, false);
    if (exchange.is_discarded() || !exchange.is_object()) {
        note("exchange", {{"path", utf8(path.c_str())}, {"loaded", false}, {"error", "not a JSON object"}});
        return json::object();
    }
    // The number of steps goes into the record, so it can be compared with the steps that were
    // played.
    json line = {{"path", utf8(path.c_str())}, {"loaded", true},
                 {"steps", exchange.value("steps", json::array()).size()}};
    // A mistake in the knobs does not stop the exchange: it is reported in this line and the steps
    // are played all the same.
    if (const std::string error = read_knobs(exchange); !error.empty())
        line["error"] = error;
    note("exchange", line);
    return exchange;
}

// `*` stands for any run of characters, as in the engine's request filters.
bool wildcard_match(const std::string& pattern, const std::string& text) {
    // `star` is the last '*' seen and `mark` the place in the text up to which it reaches. On a
    // mismatch the star takes in one more character and matching resumes behind it. For "a*c" and
    // "abcc" it first takes "b", finds the text longer than the pattern, then takes "bc" and
    // matches.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star starts out standing for nothing. Going back to the latest star is enough:
            // an earlier one could not match more by taking in further text.
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern must be stars, which may stand for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// In the order of the SDK's enum, which is what lets context_of and context_json use the index as
// the value. An entry moved or inserted would shift every name after it.
const char* const kContextNames[] = {"all", "document", "stylesheet", "image", "media", "font", "script",
                                     "xml_http_request", "fetch", "text_track", "event_source", "websocket",
                                     "manifest", "signed_exchange", "ping", "csp_violation_report", "other"};

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& name) {
    for (int i = 0; i < static_cast<int>(std::size(kContextNames)); ++i)
        if (name == kContextNames[i])
            return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
    // An unknown name counts as "other" and is not reported.
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind_of(const std::string& name) {
    if (name == "shared_worker")
        return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    if (name == "service_worker")
        return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    // The default for every other name, a misspelt one included.
    return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
}

json source_kinds_json(unsigned kinds) {
    // Checked first because this value has all bits set and would otherwise be listed as the three
    // single kinds.
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
        return "all";
    json out = json::array();
    if (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) out.push_back("document");
    if (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER) out.push_back("shared_worker");
    if (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER) out.push_back("service_worker");
    return out;
}

json context_json(COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
    const int i = static_cast<int>(c);
    // A value beyond the table is recorded as its number, so a context newer than the list is
    // still visible.
    return i >= 0 && i < static_cast<int>(std::size(kContextNames)) ? json(kContextNames[i]) : json(i);
}

// ---- events --------------------------------------------------------------------------------

// The handlers of one object's events, by event name, in the order they were added.
class Events {
  public:
    HRESULT add(const std::string& owner, const char* event, IUnknown* handler, EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        // The token is set before the call is recorded, so that the line can show it. Tokens count
        // up across all events of one object and are not reused.
        token->value = ++m_next;
        CALL(owner, (std::string("add_") + event).c_str(), {{"token", token->value}});
        // The list keeps a reference to the handler until it is removed or the object is closed.
        m_handlers[event].push_back({token->value, handler});
        return S_OK;
    }
    HRESULT remove(const std::string& owner, const char* event, EventRegistrationToken token) {
        CALL(owner, (std::string("remove_") + event).c_str(), {{"token", token.value}});
        auto& list = m_handlers[event];
        // A token that is not in the list of this event removes nothing and still gets S_OK.
        std::erase_if(list, [&](const auto& h) { return h.first == token.value; });
        return S_OK;
    }
    // A copy: a handler may remove itself (or others) while the event is raised.
    template <class Handler>
    std::vector<ComPtr<Handler>> handlers(const char* event) {
        std::vector<ComPtr<Handler>> out;
        // The cast relies on the event name: the EVENT macros store under each name only handlers
        // of that event's type, so the caller must ask for the same type.
        for (const auto& h : m_handlers[event])
            out.push_back(static_cast<Handler*>(h.second.Get()));
        return out;
    }
    // Releases every handler. Handlers often hold the host's own objects, so this is what frees
    // them when the controller closes.
    void clear() { m_handlers.clear(); }

  private:
    std::map<std::string, std::vector<std::pair<INT64, ComPtr<IUnknown>>>> m_handlers;
    INT64 m_next = 0;
};

// Defines the add and remove methods of one event, with the handler interface derived from its
// name. The class needs the members m_events and m_name.
#define EVENT(Name) EVENT_WITH(Name, ICoreWebView2##Name##EventHandler)
// For events that share a handler type with another one, so that the name alone does not give it.
#define EVENT_WITH(Name, Handler)                                                                      \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler,                                             \
                                         EventRegistrationToken* token) override {                     \
        return m_events.add(m_name, #Name, handler, token);                                            \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                   \
        return m_events.remove(m_name, #Name, token);                                                  \
    }

class Environment;
class Controller;

// ---- the web view --------------------------------------------------------------------------

class WebView final : public Object<Stub_ICoreWebView2_22> {
  public:
    // Nothing is played on creation. The exchange waits for the first Navigate, which gives the
    // host time to add its handlers, filters and scripts.
    WebView(ComPtr<Environment> environment, bool plays_exchange, json exchange)
        : Object("webview", kChain_ICoreWebView2_22), m_environment(std::move(environment)),
          m_plays_exchange(plays_exchange), m_exchange(std::move(exchange)) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        CALL(m_name, "get_Settings", {{"settings", m_settings->name()}});
        return GIVE(out, m_settings.Get());
    }
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
        CALL(m_name, "get_Profile", {{"profile", m_profile->name()}});
        return GIVE(out, m_profile.Get());
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        CALL(m_name, "get_Source");
        return give(m_source, out);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
        CALL(m_name, "get_DocumentTitle");
        return give(m_title, out);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override {
        CALL(m_name, "get_CanGoBack");
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override {
        CALL(m_name, "get_CanGoForward");
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        CALL(m_name, "Navigate", {{"uri", utf8(uri)}});
        // Checked after the call has been recorded, so a navigation after closing is still visible
        // in the record.
        if (m_closed)
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        const std::string target = utf8(uri);
        // Decided here and not in the task, so of two calls in a row only the first one starts the
        // exchange.
        const bool first = !m_navigated;
        m_navigated = true;
        // The task holds a reference, so the web view lives until it has run, even if the host
        // lets go of it before.
        ComPtr<WebView> self(this);
        post([self, target, first] {
            // The result is not looked at: the exchange starts even when the host cancelled this
            // first navigation. Navigations the host asks for later end here without starting it
            // again.
            self->navigate(target, false, [self, first](bool) {
                if (first && self->m_plays_exchange)
                    self->run_step(0);
            });
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        CALL(m_name, "NavigateToString", {{"html", utf8(html)}});
        // Recorded only: no events are raised, and the exchange does not start from here.
        return m_closed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        CALL(m_name, "Reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        CALL(m_name, "Stop");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        // Counts from "1". Scripts are not taken out of the list, so the size always gives an id
        // that has not been used.
        const std::string id = std::to_string(m_scripts.size() + 1);
        CALL(m_name, "AddScriptToExecuteOnDocumentCreated", {{"script", utf8(script)}, {"id", id}});
        // Kept because captures() searches these scripts for the values that the steps refer to.
        m_scripts.push_back(utf8(script));
        if (handler) {
            // A counted reference: the caller may release its handler as soon as this method
            // returns, which is before the task runs.
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h(handler);
            post([h, id] { h->Invoke(S_OK, wide(id).c_str()); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        CALL(m_name, "RemoveScriptToExecuteOnDocumentCreated", {{"id", utf8(id)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        CALL(m_name, "ExecuteScript", {{"script", utf8(script)}});
        // The counter and the list below grow together. The web message step relies on that when
        // it uses an earlier count as an index into the list.
        ++m_executed;
        m_executed_scripts.push_back(utf8(script));
        if (handler) {
            ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> h(handler);
            // No script is run here, so every one completes with the JSON text for null.
            post([h] { h->Invoke(S_OK, L"null"); });
        }
        // A waiting message step is done either when a script contains its text or, without a
        // text, when enough scripts have arrived. It is posted after the completion above, so the
        // host gets its script's result before the step is closed.
        if (m_script_waiter && (m_script_text.empty() ? m_executed >= m_script_target
                                                      : utf8(script).find(m_script_text) != std::string::npos))
            post(std::exchange(m_script_waiter, nullptr));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
        CALL(m_name, "PostWebMessageAsJson", {{"message", utf8(message)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
        CALL(m_name, "PostWebMessageAsString", {{"message", utf8(message)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        CALL(m_name, "OpenDevToolsWindow");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override {
        CALL(m_name, "get_BrowserProcessId");
        *out = GetCurrentProcessId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        CALL(m_name, "AddWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", context_json(context)}});
        // This older method has no source kinds and stands for documents alone, so a worker's
        // request does not match such a filter.
        m_filters.push_back({utf8(uri), context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        CALL(m_name, "RemoveWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", context_json(context)}});
        // Source kinds are not compared here, so filters added with other kinds for the same
        // address and context go as well.
        std::erase_if(m_filters, [&](const Filter& f) { return f.uri == utf8(uri) && f.context == context; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        CALL(m_name, "AddWebResourceRequestedFilterWithRequestSourceKinds",
             {{"uri", utf8(uri)}, {"context", context_json(context)}, {"source_kinds", source_kinds_json(kinds)}});
        m_filters.push_back({utf8(uri), context, kinds});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        CALL(m_name, "RemoveWebResourceRequestedFilterWithRequestSourceKinds",
             {{"uri", utf8(uri)}, {"context", context_json(context)}, {"source_kinds", source_kinds_json(kinds)}});
        std::erase_if(m_filters, [&](const Filter& f) {
            // Only an exact match of all three is removed: a filter added for all kinds stays when
            // the host removes one for documents.
            return f.uri == utf8(uri) && f.context == context && f.kinds == kinds;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* out) override {
        CALL(m_name, "get_IsMuted");
        *out = m_muted;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override {
        CALL(m_name, "put_IsMuted", {{"value", value != FALSE}});
        m_muted = value != FALSE;
        return S_OK;
    }

    EVENT(NavigationStarting)
    EVENT(ContentLoading)
    EVENT(SourceChanged)
    EVENT(HistoryChanged)
    EVENT(NavigationCompleted)
    EVENT_WITH(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    EVENT_WITH(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    EVENT(ScriptDialogOpening)
    EVENT(PermissionRequested)
    EVENT(ProcessFailed)
    EVENT(WebMessageReceived)
    EVENT(NewWindowRequested)
    EVENT(DocumentTitleChanged)
    EVENT(ContainsFullScreenElementChanged)
    EVENT(WebResourceRequested)
    EVENT(WindowCloseRequested)
    EVENT(WebResourceResponseReceived)
    EVENT(DOMContentLoaded)
    EVENT(FrameCreated)
    EVENT(DownloadStarting)
    EVENT(ClientCertificateRequested)
    EVENT(IsMutedChanged)
    EVENT(IsDocumentPlayingAudioChanged)
    EVENT(IsDefaultDownloadDialogOpenChanged)
    EVENT(BasicAuthenticationRequested)
    EVENT(ContextMenuRequested)
    EVENT(StatusBarTextChanged)
    EVENT(ServerCertificateErrorDetected)
    EVENT(FaviconChanged)
    EVENT(LaunchingExternalUriScheme)

    // The controller closed: the engine lets go of the host's handlers and plays nothing more.
    void close() {
        // Tasks and timers still under way look at this flag, and run_step then ends the record
        // instead of playing on. Dropping the waiter also breaks its reference back to this web
        // view.
        m_closed = true;
        m_events.clear();
        m_script_waiter = nullptr;
    }

  private:
    // One address pattern with the kinds of resource and of source it applies to; a request needs
    // just one filter that fits in all three.
    struct Filter {
        std::string uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
    };

    // Calls every handler of `event` with `args`, in order.
    template <class Handler, class Args>
    void raise(const char* event, Args* args) {
        // Holds references of its own, so a handler that closes the web view, which clears the
        // list, does not pull the others away in the middle of the loop.
        const auto handlers = m_events.handlers<Handler>(event);
        // Written before the handlers run, so the calls they make follow this line in the record.
        // Zero handlers means that the host was not listening.
        note("raise", {{"event", event}, {"handlers", handlers.size()}});
        for (const auto& h : handlers) {
            // A failing handler is noted and the next ones are still called.
            const HRESULT hr = h->Invoke(this, args);
            if (FAILED(hr))
                note("handler_failed", {{"event", event}, {"hresult", static_cast<unsigned long>(hr)}});
        }
    }

    // One navigation as the engine runs it: starting (which the host may cancel, at once or
    // through a deferral), then the new source, content loading and completion.
    void navigate(const std::string& uri, bool user_initiated, std::function<void(bool cancelled)> then) {
        // After closing nothing is raised and `then` is not called.
        if (m_closed)
            return;
        // Counts from 1 for each web view, and is used up even by a navigation that is then
        // cancelled.
        const UINT64 id = ++m_navigation_id;
        auto args = make<NavigationStartingArgs>(uri, user_initiated, id);
        raise<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting", args.Get());
        ComPtr<WebView> self(this);
        args->when_answered(
            [self, args, uri, id, then] {
                const bool cancelled = args->cancelled();
                note("navigation", {{"uri", uri}, {"id", id}, {"cancelled", cancelled}});
                // The host may have closed the web view between the start and this task, and must
                // then get no further events.
                if (!cancelled && !self->m_closed) {
                    // Changed only now, so a cancelled navigation leaves the old address as the
                    // source.
                    self->m_source = uri;
                    auto loading = make<ContentLoadingArgs>(id);
                    self->raise<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", loading.Get());
                    auto completed = make<NavigationCompletedArgs>(id);
                    self->raise<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", completed.Get());
                }
                then(cancelled);
            },
            step_timeout(json::object()), [uri] { note("timeout", {{"event", "NavigationStarting"}, {"uri", uri}}); });
    }

    // Ten seconds unless the step says otherwise. navigate() passes an empty object and so uses
    // the default.
    static unsigned step_timeout(const json& step) { return step.value("timeout_ms", 10000u); }

    // `${name}` in the step's texts replaced by the values captured from the scripts the host
    // registered, as a page's own code would find them in its scope.
    json substitute(json value) {
        if (value.is_string()) {
            std::string text = value.get<std::string>();
            // A named copy, because the loop's items() only refers to the object and would be left
            // dangling by a temporary.
            const json values = captures();
            for (const auto& [name, captured] : values.items()) {
                const std::string placeholder = "${" + name + "}";
                // Searches from the start after every replacement, so a placeholder that occurs
                // several times is replaced everywhere. One without a captured value stays in the
                // text as it is.
                for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
                    text.replace(at, placeholder.size(), captured.get<std::string>());
            }
            return text;
        }
        // Goes down into arrays and objects, so placeholders work at any depth. Only values are
        // changed, not the keys.
        if (value.is_array() || value.is_object())
            for (auto& item : value)
                item = substitute(item);
        return value;
    }

    json captures() {
        // Searched once, when the first step is prepared, and kept. Scripts the host registers
        // after that are not looked at.
        if (!m_captures.is_null())
            return m_captures;
        m_captures = json::object();
        for (const json& capture : m_exchange.value("captures", json::array())) {
            // A capture is the text between `after` and `until`. With "token='" and "'" the script
            // "x token='abc' y" gives "abc".
            const std::string name = capture.value("name", ""), after = capture.value("after", ""),
                              until = capture.value("until", "");
            bool found = false;
            // The first script that holds both marks in the right order supplies the value; one
            // that lacks the end mark is passed over.
            for (const std::string& script : m_scripts) {
                const std::size_t start = script.find(after);
                if (start == std::string::npos)
                    continue;
                const std::size_t from = start + after.size();
                const std::size_t end = script.find(until, from);
                if (end == std::string::npos)
                    continue;
                m_captures[name] = script.substr(from, end - from);
                found = true;
                break;
            }
            // Noted for both outcomes. A capture that is not found leaves its placeholder in the
            // steps, and this line is where that can be seen.
            note("capture", {{"name", name}, {"found", found}});
        }
        return m_captures;
    }

    void finish_step(std::size_t index, json result) {
        // Closes a step with one line that holds what the step gathered, marked with its index.
        result["standin"] = "step";
        result["index"] = index;
        record().write(std::move(result));
        ComPtr<WebView> self(this);
        // The next step is a task of its own, so messages the host has queued meanwhile get their
        // turn, and a long exchange does not nest one step inside another.
        post([self, index] { self->run_step(index + 1); });
    }

    void run_step(std::size_t index) {
        // A step the stand-in cannot read ends the exchange with the reason, rather than
        // throwing into the host's message loop.
        try {
            play_step(index);
        } catch (const std::exception& error) {
            // Two lines: the reason with the step's index, then the line with `done` that ends
            // every record, so a test waiting for it does not wait in vain. No further step is
            // posted.
            note("step_error", {{"index", index}, {"error", error.what()}});
            record().write({{"done", true}, {"error", error.what()}});
        }
    }

    void play_step(std::size_t index) {
        const json steps = m_exchange.value("steps", json::array());
        // Reached after the last step, and also when the host has closed the web view early; the
        // `closed` field tells which. An exchange without steps comes here at once with index 0.
        if (m_closed || index >= steps.size()) {
            note("done", {{"steps_run", index}, {"closed", m_closed}});
            record().write({{"done", true}});
            return;
        }
        // Substituted just before the step is played and as a whole, so addresses, headers and
        // bodies may all contain placeholders.
        const json step = substitute(steps[index]);
        const std::string kind = step.value("kind", "");
        json result = {{"kind", kind}, {"label", step.value("label", "")}};
        // Captured by the continuations below, so the web view outlives a step that waits for an
        // answer or a timer.
        ComPtr<WebView> self(this);

        if (kind == "resource") {
            const std::string uri = step.value("uri", "");
            const auto context = context_of(step.value("context", "document"));
            const auto source = source_kind_of(step.value("source_kind", "document"));
            // One filter has to fit in address, context and source kind together; two that each
            // fit in part do not add up. `kinds` is a bit mask, so a filter for documents and
            // shared workers accepts either one.
            const bool matched = std::any_of(m_filters.begin(), m_filters.end(), [&](const Filter& f) {
                return wildcard_match(f.uri, uri) &&
                       (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
                       (f.kinds & source) != 0;
            });
            result["uri"] = uri;
            result["matched"] = matched;
            // As with the engine, the host hears nothing of a request that no filter covers. The
            // step's result says so and the exchange goes on.
            if (!matched)
                return finish_step(index, std::move(result));
            HeaderList headers;
            // [[name, value], ...], which keeps order and repeated names.
            for (const json& h : step.value("headers", json::array()))
                headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
            // Kept apart from an empty body: without either key the request has no content at all.
            // When both are given, the plain text wins over the base64 form.
            std::optional<std::vector<unsigned char>> body;
            if (step.contains("body")) {
                const std::string text = step["body"].get<std::string>();
                body.emplace(text.begin(), text.end());
            }
            else if (step.contains("body_base64"))
                body = unbase64(step["body_base64"].get<std::string>());
            auto request = make<Request>(uri, step.value("method", "GET"), std::move(headers), std::move(body));
            auto args = make<ResourceRequestedArgs>(request, context, source);
            raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", args.Get());
            // Shared, because the two functions below are copied into separate places and the
            // timeout has to reach the flag that the result reads. It is set to false just before
            // the continuation runs.
            auto answered = std::make_shared<bool>(true);
            // The response is read here, once the host has answered or time has run out. A null
            // response means that the host put none.
            args->when_answered(
                [self, args, index, result, answered]() mutable {
                    result["answered"] = *answered;
                    result["response"] = args->response() ? args->response()->delivered() : json(nullptr);
                    self->finish_step(index, std::move(result));
                },
                step_timeout(step), [answered] { *answered = false; });
        } else if (kind == "web_message") {
            auto args = make<WebMessageArgs>(step.value("source", m_source), step.value("message", ""));
            // Taken before the event is raised, so scripts the host runs from inside its handler
            // count towards this step.
            const long before = m_executed;
            // An example: 3 scripts have run and the step awaits 2, so the target is 5. With
            // nothing to await the target is already reached, and the step ends as soon as the
            // handlers have returned.
            const long target = before + step.value("await_scripts", 0L);
            const std::string awaited_text = step.value("await_script_text", "");
            result["source"] = step.value("source", m_source);
            result["scripts_before"] = before;
            raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", args.Get());
            // The host may have answered from inside its handler already.
            const bool text_seen = !awaited_text.empty() &&
                std::any_of(m_executed_scripts.begin() + before, m_executed_scripts.end(),
                            [&](const std::string& script) { return script.find(awaited_text) != std::string::npos; });
            // Answer and timeout share this one, so the step is finished once only. That also
            // permits moving `result` out of it.
            const Once done([self, index, result]() mutable {
                result["scripts_after"] = self->m_executed;
                self->finish_step(index, std::move(result));
            });
            // With a text to wait for, the count plays no part; otherwise reaching the target is
            // enough.
            if (awaited_text.empty() ? m_executed >= target : text_seen) {
                post(done);
            } else {
                // Read by ExecuteScript to decide when to call the waiter. One set of these fields
                // is enough, because steps are played one after the other.
                m_script_target = target;
                m_script_text = awaited_text;
                m_script_waiter = done;
                tasks().after(step_timeout(step), [self, done] {
                    // Answered in time: a later step's wait is not this timer's business.
                    if (done.spent())
                        return;
                    note("timeout", {{"event", "ExecuteScript"}});
                    // Removed first, so that a script arriving later does not find a waiter whose
                    // step is over.
                    self->m_script_waiter = nullptr;
                    done();
                });
            }
        } else if (kind == "navigation") {
            const std::string uri = step.value("uri", "");
            result["uri"] = uri;
            // Played as if the page had started it, by default through a user's action.
            // `source_after` shows the old address when the host cancelled.
            navigate(uri, step.value("user_initiated", true), [self, index, result](bool cancelled) mutable {
                result["cancelled"] = cancelled;
                result["source_after"] = self->m_source;
                self->finish_step(index, std::move(result));
            });
        } else if (kind == "new_window") {
            auto args = make<NewWindowArgs>(step.value("uri", ""), step.value("user_initiated", true));
            result["uri"] = step.value("uri", "");
            raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args.Get());
            // The outcome is read only after the host has answered, since it may take a deferral
            // and decide later. After a timeout the values are those set so far.
            args->when_answered(
                [self, args, index, result]() mutable {
                    result.update(args->outcome());
                    self->finish_step(index, std::move(result));
                },
                step_timeout(step), [] { note("timeout", {{"event", "NewWindowRequested"}}); });
        } else if (kind == "process_failed") {
            // `failed_kind` and `reason` are the header's numbers (kind 1: the page's renderer
            // exited; reason 0: unexpected).
            auto args = make<ProcessFailedArgs>(
                static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(step.value("failed_kind", 0)),
                static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(step.value("reason", 0)));
            raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", args.Get());
            // The host has nothing to answer here, so the step ends once the handlers have
            // returned.
            post([self, index, result]() mutable { self->finish_step(index, std::move(result)); });
        } else if (kind == "window_close_requested") {
            // The engine passes no arguments object with this event.
            raise<ICoreWebView2WindowCloseRequestedEventHandler>("WindowCloseRequested", static_cast<IUnknown*>(nullptr));
            post([self, index, result]() mutable { self->finish_step(index, std::move(result)); });
        } else if (kind == "wait") {
            // Gives the host time to do something on its own, 100 milliseconds by default; its
            // messages are handled meanwhile.
            tasks().after(step.value("ms", 100u), [self, index, result]() mutable { self->finish_step(index, std::move(result)); });
        } else {
            // Recorded as this step's result, and the exchange goes on with the next one.
            result["error"] = "unknown step kind";
            finish_step(index, std::move(result));
        }
    }

    // Keeps the environment alive as long as the web view. The environment holds no web view in
    // turn, so this makes no circle.
    ComPtr<Environment> m_environment;
    // Created with the web view, so each get_Settings returns the same object and earlier changes
    // are still there.
    ComPtr<Settings> m_settings = make<Settings>();
    ComPtr<Profile> m_profile = make<Profile>();
    Events m_events;
    std::vector<Filter> m_filters;
    std::vector<std::string> m_scripts;
    std::string m_source = "about:blank";
    std::string m_title;
    bool m_muted = false;
    bool m_closed = false;
    bool m_navigated = false;
    UINT64 m_navigation_id = 0;
    long m_executed = 0;
    long m_script_target = 0;
    std::string m_script_text;
    // Every script since creation, in order, so that a message step can look through those that
    // came after its start.
    std::vector<std::string> m_executed_scripts;
    // Set only while a message step waits. It refers back to this web view, and the answer, the
    // timeout or close() clears it.
    std::function<void()> m_script_waiter;
    bool m_plays_exchange;
    json m_exchange;
    // Null means that the scripts have not been searched yet; afterwards it is an object, perhaps
    // an empty one.
    json m_captures;
};

// ---- the controller ------------------------------------------------------------------------

std::string class_name(HWND window) {
    // Window class names have at most 256 characters. For an invalid window the call fails and the
    // result is empty. The record uses class names because handles differ from run to run.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return utf8(name);
}

// The window the engine would put inside the host's parent window (the host takes it over as a
// drop target).
HWND make_container(HWND parent) {
    // A window class can be registered only once per process, and the static does so on first use,
    // however many controllers follow.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"VelorinStandInWebView";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    RECT r{};
    // Fills the parent's client area until the host sets bounds of its own.
    GetClientRect(parent, &r);
    return CreateWindowExW(0, L"VelorinStandInWebView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                           r.right, r.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Ties a web view to a real child window. Calls that move, show, focus or re-parent are carried
// out on that window, so the host's layout can also be checked through Windows itself.
class Controller final : public Object<Stub_ICoreWebView2Controller4> {
  public:
    Controller(HWND parent, ComPtr<WebView> webview)
        : Object("controller", kChain_ICoreWebView2Controller4), m_parent(parent), m_webview(std::move(webview)) {
        // May be null if Windows refuses, and is null again after Close. The methods that use it
        // check for that, so they still record the call and keep the value.
        m_container = make_container(parent);
        note("container", {{"controller", m_name}, {"created", m_container != nullptr},
                           {"parent_class", class_name(parent)}});
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        CALL(m_name, "get_CoreWebView2", {{"webview", m_webview ? json(m_webview->name()) : json(nullptr)}});
        return GIVE(out, m_webview.Get());
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
        CALL(m_name, "get_IsVisible");
        *out = m_visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        CALL(m_name, "put_IsVisible", {{"value", visible != FALSE}});
        m_visible = visible != FALSE;
        if (m_container)
            ShowWindow(m_container, m_visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
        CALL(m_name, "get_Bounds");
        *out = m_bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        CALL(m_name, "put_Bounds", {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right},
                                    {"bottom", bounds.bottom}});
        m_bounds = bounds;
        if (m_container)
            MoveWindow(m_container, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override {
        CALL(m_name, "get_ZoomFactor");
        *out = m_zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        CALL(m_name, "put_ZoomFactor", {{"value", zoom}});
        m_zoom = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        CALL(m_name, "MoveFocus", {{"reason", static_cast<int>(reason)}});
        if (m_container)
            SetFocus(m_container);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
        CALL(m_name, "get_ParentWindow");
        *out = m_parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        // The class of the new parent is enough to see in the record whether the web view moved to
        // a real window or to a helper one.
        CALL(m_name, "put_ParentWindow", {{"parent_class", class_name(parent)}});
        m_parent = parent;
        if (m_container)
            SetParent(m_container, parent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        CALL(m_name, "NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Recorded before the check, so a second Close is visible through "again"; it does nothing
        // and succeeds.
        CALL(m_name, "Close", {{"again", m_closed}});
        if (m_closed)
            return S_OK;
        // Set first, because destroying the window sends messages at once, and a handler of the
        // host that calls Close again must find the work taken.
        m_closed = true;
        if (m_container)
            DestroyWindow(std::exchange(m_container, nullptr));
        if (m_webview)
            m_webview->close();
        m_events.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
        CALL(m_name, "get_DefaultBackgroundColor");
        *out = m_background;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        CALL(m_name, "put_DefaultBackgroundColor", color_json(value));
        m_background = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* out) override {
        CALL(m_name, "get_RasterizationScale");
        *out = m_scale;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override {
        CALL(m_name, "put_RasterizationScale", {{"value", value}});
        m_scale = value;
        return S_OK;
    }
    BOOL_PROPERTY(ShouldDetectMonitorScaleChanges, true)
    BOOL_PROPERTY(AllowExternalDrop, true)
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override {
        CALL(m_name, "put_BoundsMode", {{"value", static_cast<int>(mode)}});
        m_bounds_mode = mode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) override {
        CALL(m_name, "get_BoundsMode");
        *out = m_bounds_mode;
        return S_OK;
    }

    EVENT(ZoomFactorChanged)
    EVENT(MoveFocusRequested)
    EVENT_WITH(GotFocus, ICoreWebView2FocusChangedEventHandler)
    EVENT_WITH(LostFocus, ICoreWebView2FocusChangedEventHandler)
    EVENT(AcceleratorKeyPressed)
    EVENT(RasterizationScaleChanged)

    ~Controller() override {
        // For a controller released without Close. Windows lets only the creating thread destroy a
        // window, so the last reference has to go on the main thread.
        if (m_container)
            DestroyWindow(m_container);
    }

  private:
    HWND m_parent;
    HWND m_container = nullptr;
    // Keeps the web view alive while the controller is; get_CoreWebView2 gives out this same one
    // each time.
    ComPtr<WebView> m_webview;
    Events m_events;
    json m_values = json::object();
    // All zero until the host sets bounds, even though the container fills the parent from the
    // start.
    RECT m_bounds{};
    bool m_visible = true;
    bool m_closed = false;
    double m_zoom = 1.0;
    double m_scale = 1.0;
    COREWEBVIEW2_BOUNDS_MODE m_bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
};

// ---- the environment -----------------------------------------------------------------------

class Environment final : public Object<Stub_ICoreWebView2Environment10> {
  public:
    // Takes the exchange as already read, so the script file is opened once for each environment.
    Environment(std::string user_data_folder, json exchange)
        : Object("environment", kChain_ICoreWebView2Environment10), m_user_data_folder(std::move(user_data_folder)),
          m_exchange(std::move(exchange)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
        // Made before the call is recorded so that the line can carry the new object's name. The
        // other methods that create something for the host do the same.
        auto options = make<ControllerOptions>();
        CALL(m_name, "CreateCoreWebView2ControllerOptions", {{"options", options->name()}});
        return GIVE(out, options.Get());
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        CALL(m_name, "CreateCoreWebView2Controller", {{"parent_class", class_name(parent)}});
        return create_controller(parent, handler);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Only the name of our own options object is recorded; null and foreign objects both show
        // as null. The values themselves are on the lines of the options' setters.
        auto* ours = options ? dynamic_cast<ControllerOptions*>(options) : nullptr;
        CALL(m_name, "CreateCoreWebView2ControllerWithOptions",
             {{"parent_class", class_name(parent)}, {"options", ours ? json(ours->name()) : json(nullptr)}});
        return create_controller(parent, handler);
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        // The stream is kept by reference and read only when the response is delivered, so the
        // host must not reuse it before then. The header block is split up at once.
        auto response = make<Response>(content, status, utf8(reason), parse_header_block(utf8(headers)));
        CALL(m_name, "CreateWebResourceResponse", {{"status", status}, {"reason", utf8(reason)},
                                                    {"headers", utf8(headers)}, {"null_content", content == nullptr},
                                                    {"response", response->name()}});
        return GIVE(out, response.Get());
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
        CALL(m_name, "get_BrowserVersionString");
        return give("144.0.3719.77", out);
    }
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* out) override {
        CALL(m_name, "get_UserDataFolder");
        return give(m_user_data_folder, out);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                             EventRegistrationToken* token) override {
        return m_events.add(m_name, "NewBrowserVersionAvailable", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
        return m_events.remove(m_name, "NewBrowserVersionAvailable", token);
    }
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return m_events.add(m_name, "BrowserProcessExited", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
        return m_events.remove(m_name, "BrowserProcessExited", token);
    }

  private:
    HRESULT create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        // Wrong arguments are answered at once: the handler is not called, and the exchange is
        // still there for the next attempt.
        if (!handler)
            return E_POINTER;
        if (!IsWindow(parent))
            return E_INVALIDARG;
        ComPtr<Environment> self(this);
        // References of our own to the handler and to this environment, since the host may release
        // both before the task runs.
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h(handler);
        // Only the first web view plays the exchange; later ones (other windows) are recorded only.
        const bool plays = !m_exchange_taken;
        // Set here and not in the task, so a second request made before the first is delivered
        // does not play the exchange too.
        m_exchange_taken = true;
        post([self, h, parent, plays] {
            // A later web view gets an empty exchange, so its first navigation is played and
            // nothing follows.
            auto webview = make<WebView>(self, plays, plays ? self->m_exchange : json::object());
            auto controller = make<Controller>(parent, webview);
            note("controller_created", {{"controller", controller->name()}, {"webview", webview->name()}});
            // The controller's only reference is the local one, so the host has to add its own in
            // the handler. Otherwise the controller and its container go as soon as this task
            // ends.
            h->Invoke(S_OK, controller.Get());
        });
        return S_OK;
    }

    std::string m_user_data_folder;
    json m_exchange;
    bool m_exchange_taken = false;
    Events m_events;
};

HRESULT STDMETHODCALLTYPE WebView::get_Environment(ICoreWebView2Environment** out) {
    CALL(m_name, "get_Environment");
    // Defined down here because the class Environment has to be complete for the cast.
    return GIVE(out, static_cast<ICoreWebView2Environment10*>(m_environment.Get()));
}

// What the host's environment options say, read through the options' own interfaces.
json read_options(ICoreWebView2EnvironmentOptions* options) {
    // Passing no options is allowed and is recorded as null, to tell it from options left at their
    // defaults.
    if (!options)
        return nullptr;
    json out = json::object();
    out["additional_browser_arguments"] = read_string([&](LPWSTR* v) { return options->get_AdditionalBrowserArguments(v); });
    out["language"] = read_string([&](LPWSTR* v) { return options->get_Language(v); });
    out["target_compatible_browser_version"] =
        read_string([&](LPWSTR* v) { return options->get_TargetCompatibleBrowserVersion(v); });
    BOOL sso = FALSE;
    // When the getter fails the key is left out, so a false in the record is an answer the host
    // gave.
    if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso)))
        out["allow_single_sign_on_using_os_primary_account"] = sso != FALSE;
    ComPtr<ICoreWebView2EnvironmentOptions6> options6;
    // The host's options object may not implement this newer interface, and then the key is
    // missing. If it does but the getter fails, the value is null.
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions6, reinterpret_cast<void**>(options6.GetAddressOf())))) {
        BOOL enabled = FALSE;
        const HRESULT hr = options6->get_AreBrowserExtensionsEnabled(&enabled);
        out["are_browser_extensions_enabled"] = SUCCEEDED(hr) ? json(enabled != FALSE) : json(nullptr);
    }
    ComPtr<ICoreWebView2EnvironmentOptions8> options8;
    // Asked for separately, because an options object may support one of these interfaces without
    // the other.
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions8, reinterpret_cast<void**>(options8.GetAddressOf())))) {
        COREWEBVIEW2_SCROLLBAR_STYLE style{};
        const HRESULT hr = options8->get_ScrollBarStyle(&style);
        out["scroll_bar_style"] = SUCCEEDED(hr) ? json(static_cast<int>(style)) : json(nullptr);
    }
    return out;
}

}  // namespace

// The entry the loader calls from CreateCoreWebView2EnvironmentWithOptions. This hand-off is not
// documented anywhere; its form was observed with the real loader (1.0.3719.77): two leading
// arguments (seen as 1 and 1) whose meaning we do not rely on, then the caller's user-data folder
// and options, and a completion handler of the loader's own that passes our environment on to the
// caller's. What we return goes back to the caller as the result of that function.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL first, int second, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Set before the first line is written, so that calls from other threads are marked from the
    // start. A second environment leaves it unchanged.
    if (!g_main_thread)
        g_main_thread = GetCurrentThreadId();
    // Has to come before anything is posted, and on this thread, which will then run all tasks and
    // so every event.
    tasks().start();
    // Read during the call, while the caller's options object is certain to be alive; no reference
    // to it is kept.
    const json read = read_options(options);
    // Written before the handler is checked, so a call without one is recorded as well.
    record().write({{"object", "loader"}, {"method", "CreateWebViewEnvironmentWithOptionsInternal"},
                    {"args", {{"leading", {first, second}}, {"user_data_folder", utf8(user_data_folder)},
                              {"options", read}, {"handler", handler != nullptr}}}});
    if (!handler)
        return E_POINTER;
    // The exchange is loaded while the arguments are evaluated, before the environment is
    // constructed. The order matters, because the constructor already looks at `offer` to decide
    // which interfaces the environment answers.
    auto environment = make<Environment>(utf8(user_data_folder), load_exchange());
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(handler);
    // Delivered by a task, so the host has its return value before the handler runs. The task
    // holds the environment; afterwards it lives on only through references taken by others.
    post([h, environment] {
        // The HRESULT that the handler answers is recorded, which shows whether the environment
        // was accepted.
        const HRESULT hr = h->Invoke(S_OK, static_cast<ICoreWebView2Environment10*>(environment.Get()));
        note("environment_delivered", {{"hresult", static_cast<unsigned long>(hr)}});
    });
    // Means only that creation is under way; the environment itself arrives through the handler.
    return S_OK;
}
