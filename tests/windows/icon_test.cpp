#include "platform/win32/icon.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velorin::platform::win32 {
namespace {

// 3 x 2 pixels, every one different; alpha 0 at (1,0) and (2,1), partial alpha at (0,1).
const std::vector<std::uint8_t> kPixels = {
    10, 20, 30, 255, 40, 50, 60, 0,   70, 80, 90, 255,  //
    1,  2,  3,  128, 4,  5,  6,  255, 7,  8,  9,  0,
};
const manifest::Icon kIcon{kPixels, 3, 2};

TEST(NativeIcon, SwapsRedAndBlueAndKeepsAlpha) {
    EXPECT_EQ(rgba_to_bgra(kIcon), (std::vector<std::uint8_t>{
                                       30, 20, 10, 255, 60, 50, 40, 0,   90, 80, 70, 255,  //
                                       3,  2,  1,  128, 6,  5,  4,  255, 9,  8,  7,  0,
                                   }));
}

TEST(NativeIcon, MaskMarksTheFullyTransparentPixelsInWordAlignedRows) {
    // Monochrome rows are padded to 16 bits: two bytes per row here.
    EXPECT_EQ(mask_from_alpha(kIcon), (std::vector<std::uint8_t>{0b0100'0000, 0, 0b0010'0000, 0}));
    // 17 pixels wide needs two words per row; the 17th pixel lands in the third byte.
    std::vector<std::uint8_t> wide(17 * 1 * 4, 255);
    wide[16 * 4 + 3] = 0;
    EXPECT_EQ(mask_from_alpha(manifest::Icon{wide, 17, 1}),
              (std::vector<std::uint8_t>{0, 0, 0x80, 0}));
}

// The icon the system holds has our pixels in its colour bitmap and our mask.
TEST(NativeIcon, TheSystemIconCarriesThePixelsAndTheMask) {
    auto icon = make_native_icon(kIcon);
    ASSERT_TRUE(icon) << icon.error().debug();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon->get(), &info));
    UniqueGdiObject color(info.hbmColor), mask(info.hbmMask);
    EXPECT_TRUE(info.fIcon);

    HDC screen = GetDC(nullptr);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = 3;
    request.bmiHeader.biHeight = -2;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bits(3 * 2 * 4);
    const int rows = GetDIBits(screen, static_cast<HBITMAP>(color.get()), 0, 2, bits.data(),
                               &request, DIB_RGB_COLORS);

    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } mono{};
    mono.header.biSize = sizeof(BITMAPINFOHEADER);
    mono.header.biWidth = 3;
    mono.header.biHeight = -2;
    mono.header.biPlanes = 1;
    mono.header.biBitCount = 1;
    mono.header.biCompression = BI_RGB;
    std::array<std::uint8_t, 8> mask_bits{};  // DIB rows are padded to 32 bits
    const int mask_rows =
        GetDIBits(screen, static_cast<HBITMAP>(mask.get()), 0, 2, mask_bits.data(),
                  reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);

    ASSERT_EQ(rows, 2);
    EXPECT_EQ(bits, rgba_to_bgra(kIcon));
    ASSERT_EQ(mask_rows, 2);
    EXPECT_EQ(mask_bits[0] & 0xE0, 0b0100'0000);
    EXPECT_EQ(mask_bits[4] & 0xE0, 0b0010'0000);
}

TEST(NativeIcon, RefusesPixelsThatDoNotMatchTheSize) {
    std::vector<std::uint8_t> short_by_one(kPixels.begin(), kPixels.end() - 1);
    auto icon = make_native_icon(manifest::Icon{short_by_one, 3, 2});
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error().kind, ErrorKind::InvalidInput);
    EXPECT_FALSE(make_native_icon(manifest::Icon{{}, 0, 0}));
}

}  // namespace
}  // namespace velorin::platform::win32
