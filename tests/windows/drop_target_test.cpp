// Files dragged onto a web view reach the shell as drag events with their paths and the position
// in the window's client area; drags without files are refused and reported to no one.
#include "platform/win32/drop_target.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>

#include <string>
#include <vector>

namespace velorin::platform::win32 {
namespace {

using window_event::DragDrop;
using window_event::DragKind;

// A drag's data: CF_HDROP with the given paths, or nothing at all.
class FakeData final : public ComObject<IDataObject> {
  public:
    // An empty list of paths stands for a drag that carries no files, such as text.
    explicit FakeData(std::vector<std::wstring> paths) : ComObject(IID_IDataObject), m_paths(std::move(paths)) {}

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // tymed is a set of bits, so the caller may accept other media too as long as global
        // memory is among them.
        if (m_paths.empty() || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        // Each path ends with a null and one more null ends the list, as CF_HDROP requires. A
        // single path C:\a becomes 4 + 1 + 1 = 6 wide characters, or 12 bytes after the header.
        std::wstring list;
        for (const auto& p : m_paths)
            list += p + L'\0';
        list += L'\0';
        const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // The offset from the start of the structure to the first path; the list follows the
        // header directly.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no object named here, the receiver owns the memory and frees it with
        // ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Fails even when there are files, so a target has to find out by calling GetData.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  private:
    std::vector<std::wstring> m_paths;
};

// The tests call the drop target's methods directly, in the order a drag would, so no mouse or
// real drag is needed.
class DropTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A client area whose top-left corner is at (100, 50) on the screen.
        m_window = CreateWindowExW(0, L"STATIC", L"drop", WS_POPUP, 100, 50, 300, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_window, nullptr);
        // The callback writes into this fixture, so the target must not report anything after the
        // fixture is gone.
        m_target = make_drop_target(m_window, [this](const DragDrop& e) { events.push_back(e); });
    }
    void TearDown() override { DestroyWindow(m_window); }

    ComPtr<IDropTarget> m_target;
    HWND m_window = nullptr;
    std::vector<DragDrop> events;
};

TEST_F(DropTargetTest, FilesBecomeTheShellsDragEventsInClientCoordinates) {
    ComPtr<FakeData> data;
    // Attach takes over the reference the new object starts with and adds none, so the object is
    // freed with the pointer.
    data.Attach(new FakeData({L"C:\\data\\a.txt", L"C:\\Users\\\u00e9t\u00e9\\b c.png"}));
    // The effect goes in as what the source allows and comes out as what the target chose: of copy
    // and move, copy.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(m_target->DragEnter(data.Get(), 0, POINTL{130, 70}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(m_target->DragOver(0, POINTL{140, 75}, &effect), S_OK);
    ASSERT_EQ(m_target->Drop(data.Get(), 0, POINTL{150, 80}, &effect), S_OK);

    // The paths arrive as UTF-8, where U+00E9 is the two bytes C3 A9.
    const std::vector<std::string> paths = {"C:\\data\\a.txt", "C:\\Users\\\xc3\xa9t\xc3\xa9\\b c.png"};
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, DragKind::Enter);
    EXPECT_EQ(events[0].paths, paths);
    // Screen (130, 70) less the client corner (100, 50) is (30, 20).
    EXPECT_EQ(events[0].x, 30);
    EXPECT_EQ(events[0].y, 20);
    EXPECT_EQ(events[1].kind, DragKind::Over);
    // DragOver is not handed the data object, so its event carries a position and no paths.
    EXPECT_TRUE(events[1].paths.empty());
    EXPECT_EQ(events[1].x, 40);
    EXPECT_EQ(events[1].y, 25);
    EXPECT_EQ(events[2].kind, DragKind::Drop);
    EXPECT_EQ(events[2].paths, paths);
    EXPECT_EQ(events[2].x, 50);
    EXPECT_EQ(events[2].y, 30);
}

TEST_F(DropTargetTest, ALeaveAfterFilesIsReportedWithoutPaths) {
    ComPtr<FakeData> data;
    data.Attach(new FakeData({L"C:\\a"}));
    DWORD effect = DROPEFFECT_COPY;
    // The files have to enter first: a leave is reported only for a drag whose enter was.
    m_target->DragEnter(data.Get(), 0, POINTL{100, 50}, &effect);
    m_target->DragLeave();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, DragKind::Leave);
    EXPECT_TRUE(events[1].paths.empty());
}

TEST_F(DropTargetTest, ADragWithoutFilesIsRefusedAndReportedToNoOne) {
    ComPtr<FakeData> text;
    text.Attach(new FakeData({}));
    DWORD effect = DROPEFFECT_COPY;
    m_target->DragEnter(text.Get(), 0, POINTL{130, 70}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // Set back to copy, so that the refusal below must come from DragOver itself, which has to
    // remember that the drag entered without files.
    effect = DROPEFFECT_COPY;
    m_target->DragOver(0, POINTL{131, 71}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    m_target->DragLeave();
    // Even a drop of such data stays silent.
    m_target->Drop(text.Get(), 0, POINTL{131, 71}, &effect);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace velorin::platform::win32
