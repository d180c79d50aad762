// SwitchToWindow reaches the platform's SwitchToThisWindow, found at run time.
// Restoring a window changes the foreground, so this program runs under the
// desktop lock that the window tests share.
#include "files.h"

#include <gtest/gtest.h>

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class Window {
public:
    Window()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"files-switch-test";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"switch", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    }
    ~Window()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
    }
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

TEST(FilesSwitchToWindow, RestoresAMinimizedWindow)
{
    Window window; // USER32 is delay-loaded: bound once a window exists
    ASSERT_NE(nullptr, window.get());
    ASSERT_NE(nullptr, GetProcAddress(GetModuleHandleA("user32"), "SwitchToThisWindow"));
    ShowWindow(window.get(), SW_SHOWMINIMIZED);
    Pump();
    ASSERT_TRUE(IsIconic(window.get()));

    SwitchToWindow(window.get());
    Pump();
    EXPECT_FALSE(IsIconic(window.get()));
    EXPECT_TRUE(IsWindowVisible(window.get()));

    // A second call uses the address found the first time; a null window
    // is the platform's to ignore.
    ShowWindow(window.get(), SW_SHOWMINIMIZED);
    Pump();
    SwitchToWindow(window.get());
    Pump();
    EXPECT_FALSE(IsIconic(window.get()));
    SwitchToWindow(nullptr);
}

} // namespace
