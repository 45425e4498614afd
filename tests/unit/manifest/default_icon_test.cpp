// The default window icon's pixels, and the icon files drawn from the same picture.

#include "manifest/default_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velorin::manifest {
namespace {

constexpr std::array<std::uint8_t, 3> kIndigo = {99, 102, 241};
constexpr std::array<std::uint8_t, 3> kWhite = {255, 255, 255};
constexpr int kSide = 32;

struct Pixel {
    std::uint8_t r, g, b, a;
    bool has_rgb(const std::array<std::uint8_t, 3>& c) const {
        return r == c[0] && g == c[1] && b == c[2];
    }
};

Pixel pixel_at(int x, int y) {
    const std::uint8_t* p = kDefaultWindowIconRgba + (y * kSide + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultWindowIcon, IsThirtyTwoSquareWithFourBytesPerPixel) {
    EXPECT_EQ(kDefaultWindowIconWidth, 32u);
    EXPECT_EQ(kDefaultWindowIconHeight, 32u);
    EXPECT_EQ(sizeof(kDefaultWindowIconRgba), 4096u);
    EXPECT_EQ(sizeof(kDefaultWindowIconRgba),
              std::size_t{kDefaultWindowIconWidth} * kDefaultWindowIconHeight * 4);
}

// Each 16 x 16 quarter holds one rounded corner: exactly four fully transparent pixels, among them
// the outermost one, and all of them hugging the corner.
TEST(DefaultWindowIcon, EachCornerHasExactlyFourTransparentPixels) {
    struct Corner {
        const char* name;
        int x0, y0;  // the quarter's top-left pixel
        int cx, cy;  // the image corner pixel in that quarter
    };
    const Corner corners[] = {
        {"top left", 0, 0, 0, 0},
        {"top right", 16, 0, 31, 0},
        {"bottom left", 0, 16, 0, 31},
        {"bottom right", 16, 16, 31, 31},
    };
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.name);
        int transparent = 0;
        for (int y = c.y0; y < c.y0 + 16; ++y) {
            for (int x = c.x0; x < c.x0 + 16; ++x) {
                if (pixel_at(x, y).a != 0) continue;
                ++transparent;
                EXPECT_LE(std::abs(x - c.cx) + std::abs(y - c.cy), 3)
                    << "transparent pixel away from the corner at " << x << "," << y;
            }
        }
        EXPECT_EQ(transparent, 4);
        EXPECT_EQ(pixel_at(c.cx, c.cy).a, 0);
    }
}

// The square's outline is the same at all four corners: alpha mirrors left-right and top-bottom.
TEST(DefaultWindowIcon, SquareOutlineIsMirrorSymmetric) {
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            ASSERT_EQ(pixel_at(x, y).a, pixel_at(kSide - 1 - x, y).a) << x << "," << y;
            ASSERT_EQ(pixel_at(x, y).a, pixel_at(x, kSide - 1 - y).a) << x << "," << y;
        }
    }
}

TEST(DefaultWindowIcon, SquareIsOpaqueIndigoAwayFromTheArrow) {
    // Near each corner (inside the rounding) and in the middle of the top edge.
    const std::array<std::array<int, 2>, 5> spots = {{{4, 4}, {27, 4}, {4, 27}, {27, 27}, {16, 2}}};
    for (const auto& [x, y] : spots) {
        const Pixel p = pixel_at(x, y);
        EXPECT_TRUE(p.has_rgb(kIndigo) && p.a == 255) << "at " << x << "," << y;
    }
    // Everything outside the corner boxes (7 pixels wide, 6 high) is fully opaque.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool in_corner_box = (x < 7 || x >= kSide - 7) && (y < 6 || y >= kSide - 6);
            if (!in_corner_box) {
                ASSERT_EQ(pixel_at(x, y).a, 255) << x << "," << y;
            }
        }
    }
}

TEST(DefaultWindowIcon, ArrowIsSolidWhiteFromLowerLeftToUpperRight) {
    // On the rising first stroke, at the dip, on the last stroke and inside the arrow head.
    const std::array<std::array<int, 2>, 4> spots = {{{9, 19}, {13, 16}, {20, 16}, {25, 10}}};
    for (const auto& [x, y] : spots) {
        const Pixel p = pixel_at(x, y);
        EXPECT_TRUE(p.has_rgb(kWhite) && p.a == 255) << "at " << x << "," << y;
    }
    // The line rises: its white pixels reach lower on the left half than on the right half.
    int lowest_left = -1, lowest_right = -1, highest_left = kSide, highest_right = kSide;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (!pixel_at(x, y).has_rgb(kWhite)) continue;
            int& lowest = x < kSide / 2 ? lowest_left : lowest_right;
            int& highest = x < kSide / 2 ? highest_left : highest_right;
            lowest = std::max(lowest, y);
            highest = std::min(highest, y);
        }
    }
    EXPECT_GT(lowest_left, lowest_right);
    EXPECT_GT(highest_left, highest_right);
}

// Anti-aliasing with straight alpha: the square's rim fades out through partial alpha while
// keeping the full indigo colour (premultiplied data would darken it), and the arrow's rim mixes
// white into indigo on opaque pixels.
TEST(DefaultWindowIcon, EdgesAreAntiAliasedWithStraightAlpha) {
    int rim = 0, blended = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Pixel p = pixel_at(x, y);
            if (p.a > 0 && p.a < 255) {
                ++rim;
                EXPECT_TRUE(p.has_rgb(kIndigo)) << "rim pixel at " << x << "," << y;
            } else if (p.a == 255 && !p.has_rgb(kIndigo) && !p.has_rgb(kWhite)) {
                ++blended;
                // A mix of the two lies between them in every channel, all by one share of white.
                const double share = (p.r - 99) / 156.0;
                EXPECT_GT(share, 0.0) << x << "," << y;
                EXPECT_LT(share, 1.0) << x << "," << y;
                EXPECT_NEAR(p.g, 102 + share * 153, 1.0) << x << "," << y;
                EXPECT_NEAR(p.b, 241 + share * 14, 1.0) << x << "," << y;
            }
        }
    }
    EXPECT_GE(rim, 4 * 4);
    EXPECT_GE(blended, 20);
}

// ---- icon files -----------------------------------------------------------------------------

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8;
}
std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return le16(d, at) | le16(d, at + 2) << 16;
}
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t{d[at]} << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// Checks a PNG image (ISO/IEC 15948): signature, then IHDR with the side length, 8-bit RGBA.
void expect_rgba_png(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t length,
                     std::uint32_t side) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(length, 33u);
    ASSERT_LE(at + length, d.size());
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), d.begin() + at));
    EXPECT_EQ(std::string(d.begin() + at + 12, d.begin() + at + 16), "IHDR");
    EXPECT_EQ(be32(d, at + 16), side);
    EXPECT_EQ(be32(d, at + 20), side);
    EXPECT_EQ(d[at + 24], 8) << "bit depth";
    EXPECT_EQ(d[at + 25], 6) << "colour type RGBA";
}

const std::string kCommittedDir = std::string(VELORIN_SOURCE_DIR) + "/icons/";
const std::string kGeneratedDir = std::string(VELORIN_BINARY_DIR) + "/generated/icons/";

TEST(IconFiles, CommittedPackagingIconsMatchTheGenerator) {
    for (const char* name :
         {"32x32.png", "128x128.png", "128x128@2x.png", "icon.ico", "icon.icns"}) {
        SCOPED_TRACE(name);
        const auto committed = read_file(kCommittedDir + name);
        const auto generated = read_file(kGeneratedDir + name);
        EXPECT_FALSE(committed.empty());
        EXPECT_TRUE(committed == generated)
            << "icons/" << name << " is stale; refresh it with "
            << "`python3 tools/gen_icons.py --packaging icons`";
    }
}

// The format checks run on the copies in the tree (what packaging picks up) and on what the
// generator writes now (so a change to the drawing code is checked before anyone commits it).
class IconFileFormat : public ::testing::TestWithParam<std::string> {
protected:
    std::vector<std::uint8_t> read(const std::string& name) const {
        return read_file(GetParam() + name);
    }
};

INSTANTIATE_TEST_SUITE_P(Folders, IconFileFormat, ::testing::Values(kCommittedDir, kGeneratedDir),
                         [](const auto& info) {
                             return info.param == kCommittedDir ? "Committed" : "Generated";
                         });

TEST_P(IconFileFormat, PackagingPngsHaveTheirNamedSizes) {
    const struct {
        const char* name;
        std::uint32_t side;
    } cases[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = read(c.name);
        expect_rgba_png(d, 0, d.size(), c.side);
    }
}

// ICO layout: ICONDIR (reserved 0, type 1, count), then 16-byte entries (width, height, colour
// count, reserved, planes, bits per pixel, byte size, offset). A side of 256 is stored as 0.
TEST_P(IconFileFormat, IcoHoldsTheSixIconGroupImagesInOrder) {
    const auto ico = read("icon.ico");
    ASSERT_GE(ico.size(), 6u + 6 * 16);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u);
    ASSERT_EQ(le16(ico, 4), 6u);

    const std::uint32_t sides[] = {32, 16, 24, 48, 64, 256};
    std::size_t expected_offset = 6 + 6 * 16;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(sides[i]) + " px");
        const std::size_t e = 6 + i * 16;
        const std::uint32_t stored = sides[i] == 256 ? 0 : sides[i];
        EXPECT_EQ(ico[e], stored);
        EXPECT_EQ(ico[e + 1], stored);
        EXPECT_EQ(ico[e + 2], 0) << "colour count";
        EXPECT_EQ(le16(ico, e + 4), 1u) << "planes";
        EXPECT_EQ(le16(ico, e + 6), 32u) << "bits per pixel";
        const std::uint32_t size = le32(ico, e + 8);
        const std::uint32_t offset = le32(ico, e + 12);
        EXPECT_EQ(offset, expected_offset);
        ASSERT_LE(std::size_t{offset} + size, ico.size());
        expect_rgba_png(ico, offset, size, sides[i]);
        // The same bytes as the icon-group image the executable carries.
        const auto image =
            read_file(kGeneratedDir + "icon_group_" + std::to_string(sides[i]) + ".png");
        EXPECT_TRUE(std::equal(ico.begin() + offset, ico.begin() + offset + size, image.begin(),
                               image.end()));
        expected_offset = std::size_t{offset} + size;
    }
    EXPECT_EQ(expected_offset, ico.size());
}

// ICNS layout: 'icns', big-endian total length, then entries of type, length (with its 8-byte
// header) and data; every entry here is a PNG of the size its type stands for.
TEST_P(IconFileFormat, IcnsIsAContainerOfPngEntries) {
    const auto icns = read("icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(be32(icns, 4), icns.size());

    const struct {
        const char* type;
        std::uint32_t side;
    } known[] = {{"icp4", 16}, {"icp5", 32}, {"icp6", 64},  {"ic07", 128}, {"ic08", 256},
                 {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
    std::vector<std::string> seen;
    std::size_t at = 8;
    while (at + 8 <= icns.size()) {
        const std::string type(icns.begin() + at, icns.begin() + at + 4);
        const std::uint32_t length = be32(icns, at + 4);
        ASSERT_GE(length, 8u) << type;
        ASSERT_LE(at + length, icns.size()) << type;
        const auto* entry = std::find_if(std::begin(known), std::end(known),
                                         [&](const auto& k) { return type == k.type; });
        ASSERT_NE(entry, std::end(known)) << "unexpected entry " << type;
        SCOPED_TRACE(type);
        expect_rgba_png(icns, at + 8, length - 8, entry->side);
        seen.push_back(type);
        at += length;
    }
    EXPECT_EQ(at, icns.size());
    // The 128 to 512 px sizes, at normal and at double density, are all there.
    for (const char* type : {"ic07", "ic08", "ic09", "ic11", "ic12", "ic13", "ic14"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), type), seen.end()) << type;
    }
}

}  // namespace
}  // namespace velorin::manifest
