#include "app/roomtune/app_icon.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "support/gui/gui_environment.h"

namespace {

// Whether the pixel shows nothing of the icon (the mask or the alpha).
bool transparentAt(const wxImage& image, int x, int y) {
    if (image.HasAlpha())
        return image.GetAlpha(x, y) == 0;
    return image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
           image.GetGreen(x, y) == image.GetMaskGreen() &&
           image.GetBlue(x, y) == image.GetMaskBlue();
}

TEST(AppIcon, EverySizeIsDrawnWithTheListenerAtTheCentre) {
    qvtest::ensureGui();
    const wxIconBundle icons = roomtune::appIcon();
    ASSERT_EQ(icons.GetIconCount(), 3u);
    for (int size : {16, 32, 48}) {
        const wxIcon icon = icons.GetIconOfExactSize(size);
        ASSERT_TRUE(icon.IsOk()) << size;
        ASSERT_EQ(icon.GetWidth(), size);
        ASSERT_EQ(icon.GetHeight(), size);
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        const wxImage image = bitmap.ConvertToImage();
        ASSERT_TRUE(image.IsOk()) << size;
        // The listener's blue head in the middle, nothing in the corners
        // (the icon sits on any title bar or task list).
        const int mid = size / 2;
        EXPECT_FALSE(transparentAt(image, mid, mid)) << size;
        EXPECT_EQ(image.GetRed(mid, mid), 0x2F) << size;
        EXPECT_EQ(image.GetGreen(mid, mid), 0x6D) << size;
        EXPECT_EQ(image.GetBlue(mid, mid), 0xB5) << size;
        for (int x : {0, size - 1})
            for (int y : {0, size - 1})
                EXPECT_TRUE(transparentAt(image, x, y)) << size << " at " << x << "," << y;
    }
}

}  // namespace
