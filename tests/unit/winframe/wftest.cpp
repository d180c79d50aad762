#include "wftest.h"

#include <cstdio>

namespace {
class TTestApp : public TApp {
public:
    TTestApp() : TApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL) {}
    bool CreateMainWindow() override { return true; }
};
} // namespace

TApp* TestApp()
{
    static TApp* app = [] {
        TApp* a = new TTestApp; // lives until the process ends, like the real one
        a->InitApp();
        return a;
    }();
    return app;
}

void DrainMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue; // a test's quit must not stay queued for the next one
        if (!TestApp()->FilterMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

std::string RectText(const RECT& r)
{
    char text[80];
    snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
