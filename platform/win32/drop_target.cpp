/*
 * Turns OLE drags over a window into DragDrop events. DragEnter reads the file list and sets a
 * flag that decides whether the later calls of the same drag are reported; positions are converted
 * from screen to client coordinates on the way out. One target object can serve many child
 * windows, and registering it requires that OLE has been initialized on the calling thread.
 */
#include "platform/win32/drop_target.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace velorin::platform::win32 {

namespace {

// The files of a drag, from its CF_HDROP form; none when it carries no files.
std::vector<std::string> dropped_files(IDataObject* data) {
    std::vector<std::string> paths;
    if (!data)
        return paths;
    // The index -1 asks for the whole content, and TYMED_HGLOBAL makes hGlobal the member of the
    // medium that may be read below.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)))
        return paths;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // The length leaves out the terminator, but the call writes one. For C:\a.txt it is 8,
            // the buffer holds 9, and the resize cuts it back to 8.
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(length);
            paths.push_back(base::utf16_to_utf8(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    // GetData made us the owner of the medium, so it is released even when the lock failed.
    ReleaseStgMedium(&medium);
    return paths;
}

class DropTarget final : public ComObject<IDropTarget> {
  public:
    DropTarget(HWND client, std::function<void(const window_event::DragDrop&)> report)
        : ComObject<IDropTarget>(IID_IDropTarget), m_client(client), m_report(std::move(report)) {}

    // A drag without files, such as selected text, sends no event and is answered with
    // DROPEFFECT_NONE.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        std::vector<std::string> paths = dropped_files(data);
        m_files = !paths.empty();
        if (m_files)
            send(window_event::DragKind::Enter, point, std::move(paths));
        return answer(effect);
    }
    // OLE passes no data object here, so the flag from DragEnter decides and the event carries no
    // paths.
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
        if (m_files)
            send(window_event::DragKind::Over, point);
        return answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (m_files) {
            window_event::DragDrop event;
            event.kind = window_event::DragKind::Leave;
            m_report(event);
        }
        m_files = false;
        return S_OK;
    }
    // The paths are read again from the data object, because DragEnter moved its list into the
    // event and kept no copy.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        if (m_files)
            send(window_event::DragKind::Drop, point, dropped_files(data));
        m_files = false;
        return answer(effect);
    }

  private:
    HRESULT answer(DWORD* effect) const {
        if (effect)
            *effect = m_files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    // OLE gives screen coordinates. With the client area's corner at 300,200 on the screen, a
    // point at 450,260 is reported as 150,60.
    void send(window_event::DragKind kind, POINTL point, std::vector<std::string> paths = {}) {
        POINT client{point.x, point.y};
        ScreenToClient(m_client, &client);
        window_event::DragDrop event;
        event.kind = kind;
        event.paths = std::move(paths);
        event.x = client.x;
        event.y = client.y;
        m_report(event);
    }

    HWND m_client;
    std::function<void(const window_event::DragDrop&)> m_report;
    bool m_files = false;  // the drag carries files: only such drags are reported
};

}  // namespace

ComPtr<IDropTarget> make_drop_target(HWND client,
                                     std::function<void(const window_event::DragDrop&)> report) {
    ComPtr<IDropTarget> out;
    // The object is born with a count of one, which Attach takes over; assigning the raw pointer
    // would add a second reference and leak it.
    out.Attach(new DropTarget(client, std::move(report)));
    return out;
}

void take_over_drop_targets(HWND container, IDropTarget* target) {
    EnumChildWindows(
        container,
        [](HWND child, LPARAM data) -> BOOL {
            // Registering fails on a window that already has a target, so the old one is revoked
            // first. The enumeration also reaches nested children but not the container itself,
            // and windows created later need another call. Each registration holds its own
            // reference to the target.
            RevokeDragDrop(child);
            RegisterDragDrop(child, reinterpret_cast<IDropTarget*>(data));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(target));
}

}  // namespace velorin::platform::win32
