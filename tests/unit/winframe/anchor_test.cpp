// Items anchored to the edges of a resizable dialog.
#include <gtest/gtest.h>

#include <malloc.h>

#include "wftest.h"
#include "wftest_ids.h"

namespace {

// For a child window, rcNormalPosition is in the client coordinates of its parent, so the result
// compares directly with the x and y of an anchor record and does not change when the dialog
// itself moves.
RECT ItemRect(HWND item)
{
    WINDOWPLACEMENT wp = {};
    // The length must be filled in before the call, otherwise GetWindowPlacement fails and the
    // rectangle stays all zero.
    wp.length = sizeof wp;
    GetWindowPlacement(item, &wp);
    return wp.rcNormalPosition;
}

// The new size is counted from initialRect, not from the current size, so successive calls do not
// add up: growth 40 followed by growth -21 leaves the dialog 21 narrower than at first, not 19
// wider.
void Resize(TDlg& dlg, int dx, int dy)
{
    const RECT& r = dlg.initialRect;
    SetWindowPos(dlg.handle, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST(Anchor, FlagsAndGrowth)
{
    TestApp();
    struct Case {
        const char* what;
        UINT flags;
        // Expected change of x, y, width, height as multiples of the growth:
        // 2 = whole, 1 = half, 0 = none.
        int x, y, w, h;
    };
    const Case cases[] = {
        {"no flags: follows the far edges", 0, 2, 2, 0, 0},
        {"FIX_X", ANCHOR_FIX_X, 0, 2, 0, 0},
        {"HALF_X", ANCHOR_HALF_X, 1, 2, 0, 0},
        {"FIX_X|HALF_X: fix wins", ANCHOR_FIX_X | ANCHOR_HALF_X, 0, 2, 0, 0},
        {"STRETCH_X alone: moves, keeps width", ANCHOR_STRETCH_X, 2, 2, 0, 0},
        {"FIX_X|STRETCH_X: widens", ANCHOR_FIX_X | ANCHOR_STRETCH_X, 0, 2, 2, 0},
        {"FIX_Y", ANCHOR_FIX_Y, 2, 0, 0, 0},
        {"HALF_Y", ANCHOR_HALF_Y, 2, 1, 0, 0},
        {"STRETCH_Y alone", ANCHOR_STRETCH_Y, 2, 2, 0, 0},
        {"FIX_Y|STRETCH_Y", ANCHOR_FIX_Y | ANCHOR_STRETCH_Y, 2, 0, 0, 2},
        {"both fixed and stretched", ANCHOR_FIX_X | ANCHOR_STRETCH_X | ANCHOR_FIX_Y | ANCHOR_STRETCH_Y, 0, 0, 2, 2},
        {"both halves", ANCHOR_HALF_X | ANCHOR_HALF_Y, 1, 1, 0, 0},
    };
    // Odd and negative growths exercise the rounding of halves, and mixed signs show that the two
    // axes are handled apart. The final zero growth must bring the item back to its registered
    // rectangle.
    const POINT growths[] = {{40, 30}, {-21, -15}, {17, -9}, {0, 0}};

    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    HWND item = dlg.GetItem(IDC_ANCHORED);
    // Taken before the first registration, while the dialog still has its initial size. Later
    // registrations keep the first geometry, so this one rectangle is the base of all the
    // expectations below.
    RECT reg = ItemRect(item);
    ASSERT_EQ(dlg.AnchorItem(IDC_ANCHORED, 0), 0);
    for (const Case& c : cases) {
        for (POINT g : growths) {
            SCOPED_TRACE(std::string(c.what) + " growth " + std::to_string(g.x) + "," + std::to_string(g.y));
            // Registering again changes the flags only.
            ASSERT_EQ(dlg.AnchorItem(IDC_ANCHORED, c.flags), 0);
            Resize(dlg, g.x, g.y);
            ASSERT_TRUE(dlg.RelayoutItems());
            RECT got = ItemRect(item);
            // Integer division drops the fraction toward zero, so half of -21 is -10 and half of
            // -15 is -7. A layout that rounded down would be one pixel off here.
            auto part = [](int mult, int growth) { return mult == 2 ? growth : mult == 1 ? growth / 2 : 0; };
            int wx = reg.left + part(c.x, g.x), wy = reg.top + part(c.y, g.y);
            int ww = reg.right - reg.left + part(c.w, g.x), wh = reg.bottom - reg.top + part(c.h, g.y);
            EXPECT_EQ(got.left, wx);
            EXPECT_EQ(got.top, wy);
            EXPECT_EQ(got.right - got.left, ww);
            EXPECT_EQ(got.bottom - got.top, wh);
        }
    }
    // Twelve cases with four growths each, plus the registration before the loop, make 49 calls
    // for the same id, and still one record.
    EXPECT_EQ(dlg.anchorCount, 1);
}

TEST(Anchor, SkippedItemIsNotTouched)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    HWND item = dlg.GetItem(IDC_ANCHORED);
    ASSERT_EQ(dlg.AnchorItem(IDC_ANCHORED, ANCHOR_SKIP), 0);
    // Moved after registration, so that the current rectangle differs from the recorded one. A
    // relayout that wrote the recorded position back would show. The right edge is 3 + 11 = 14 and
    // the bottom 4 + 12 = 16.
    SetWindowPos(item, nullptr, 3, 4, 11, 12, SWP_NOZORDER);
    Resize(dlg, 50, 50);
    ASSERT_TRUE(dlg.RelayoutItems());
    RECT got = ItemRect(item);
    EXPECT_TRUE(SameRect(got, RECT{3, 4, 14, 16})) << RectText(got);
}

TEST(Anchor, ArrayGrowsBy50AndReregistrationKeepsTheFirstIndex)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    EXPECT_TRUE(dlg.RelayoutItems()) << "no items: nothing to do";
    // 51 items are one more than the first block holds, so the last pass forces the array to grow.
    // Each child gets a position and size derived from i, which lets its record be recognised
    // later.
    for (int i = 0; i < 51; i++) {
        HWND h = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, i * 3, i * 2, 10 + i, 5 + i, dlg.handle,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(500 + i)), nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(dlg.AnchorItem(500 + i, ANCHOR_FIX_X | ANCHOR_FIX_Y), i);
        // Room for 50 records from the first one on, for 100 from the 51st.
        EXPECT_EQ(_msize(dlg.anchors), (i < 50 ? 50 : 100) * sizeof(TAnchorItem));
    }
    ASSERT_EQ(dlg.anchorCount, 51);
    // The first record, the last of the first block and the first of the second: the older ones
    // must survive the growth, and the new one must land behind them.
    for (int i : {0, 49, 50}) {
        SCOPED_TRACE(i);
        const TAnchorItem& a = dlg.anchors[i];
        EXPECT_EQ(a.itemId, 500 + i);
        EXPECT_EQ(a.itemHandle, dlg.GetItem(500 + i));
        EXPECT_EQ(a.x, i * 3);
        EXPECT_EQ(a.y, i * 2);
        EXPECT_EQ(a.width, 10 + i);
        EXPECT_EQ(a.height, 5 + i);
    }
    // Moved since, registered again: first index, new flags, old geometry.
    SetWindowPos(dlg.GetItem(510), nullptr, 99, 99, 1, 1, SWP_NOZORDER);
    // Index 10 belongs to id 510. Its x below is still 3 * 10 = 30 although the window now stands
    // at 99.
    EXPECT_EQ(dlg.AnchorItem(510, ANCHOR_SKIP), 10);
    EXPECT_EQ(dlg.anchorCount, 51);
    EXPECT_EQ(dlg.anchors[10].flags, ANCHOR_SKIP);
    EXPECT_EQ(dlg.anchors[10].x, 30);
    ASSERT_TRUE(dlg.RelayoutItems());
    EXPECT_TRUE(SameRect(ItemRect(dlg.GetItem(510)), RECT{99, 99, 100, 100}));
    // Item 50 was created at 150,100 with size 60 by 55, hence 210 and 155. The dialog has not
    // been resized, so the relayout leaves it there.
    EXPECT_TRUE(SameRect(ItemRect(dlg.GetItem(550)), RECT{150, 100, 210, 155}));
}

TEST(Anchor, MinimisedDialogIsNotLaidOut)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    // With an item registered, the FALSE below comes from a dialog that has something to lay out,
    // unlike the empty one above, which reports success.
    dlg.AnchorItem(IDC_ANCHORED, 0);
    ShowWindow(dlg.handle, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(dlg.handle));
    EXPECT_FALSE(dlg.RelayoutItems());
}

} // namespace
