/*
 * Turns PNG or ICO bytes into RGBA pixels whose size has been checked. The data is recognised by
 * its leading bytes, the sizes it declares are held against the limits, and then it goes to the
 * system codec. An icon is first narrowed down to its largest image, which goes on as a PNG or as
 * a rebuilt ICO with one entry. The decoded picture is measured again at the end, so a successful
 * result has exactly width × height × 4 bytes.
 */
#include "bridge/modules/image_codec.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace velorin::bridge {

namespace {

// PNG (RFC 2083, 3.1): the signature, then the IHDR chunk with width and height big-endian.
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The width lies at bytes 16 to 19 and the height at 20 to 23, so 24 bytes are enough for both
// reads.
constexpr std::size_t kPngHeaderEnd = 8 + 8 + 8;  // signature, chunk length and type, size

// Needs four bytes from at on; the caller checks that. Each byte is widened to unsigned before its
// shift, so a top byte of 0x80 or more does not run into a sign bit.
std::uint32_t big_endian32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint32_t little_endian32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 1]} << 8 | b[at];
}

std::uint16_t little_endian16(std::span<const std::uint8_t> b, std::size_t at) {
    // The bytes are promoted to int before the shift; the result is at most 0xffff and fits the
    // cast.
    return static_cast<std::uint16_t>(b[at + 1] << 8 | b[at]);
}

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

Result<void> fail_decode(std::string why) {
    return fail(ErrorKind::InvalidInput, "failed to decode the image: " + why);
}

Result<void> check_png_header(std::span<const std::uint8_t> png) {
    // The length test must come first, because it keeps the iterators at 12 and 16 inside the
    // data. The signature is not tested here; both callers have done that with is_png.
    if (png.size() < kPngHeaderEnd || !std::equal(png.begin() + 12, png.begin() + 16, "IHDR"))
        return fail_decode("the PNG data has no header");
    return check_image_size(big_endian32(png, 16), big_endian32(png, 20));
}

// ICO: a 6-byte directory header (reserved 0, type 1, count), 16-byte entries, each pointing at
// a PNG stream or a device-independent bitmap whose height counts the colour and mask rows.
bool is_ico(std::span<const std::uint8_t> bytes) {
    // The count is left out of the test, so an icon with count 0 is still recognised and
    // ico_entries can report it as holding no image.
    return bytes.size() >= 6 && little_endian16(bytes, 0) == 0 && little_endian16(bytes, 2) == 1;
}

struct IcoEntry {
    std::size_t index = 0;
    std::span<const std::uint8_t> image;
    bool png = false;
    std::uint64_t width = 0, height = 0;
    std::uint16_t bits = 0;
};

// Every image of the directory, each within the data and within the size limits.
Result<std::vector<IcoEntry>> ico_entries(std::span<const std::uint8_t> ico) {
    const std::size_t count = little_endian16(ico, 4);
    if (count == 0)
        return fail(ErrorKind::InvalidInput,
                    "failed to decode the image: the ICO data holds no image");
    // The whole directory must be present before the loop reads it: with 3 images that is 6 + 3 *
    // 16 = 54 bytes.
    if (ico.size() < 6 + count * 16)
        return fail(ErrorKind::InvalidInput,
                    "failed to decode the image: the ICO data is truncated");
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 16;
        // Both values are kept in 64 bits so that the sum of two 32-bit numbers cannot wrap around
        // and pass the range test.
        const std::uint64_t length = little_endian32(ico, at + 8);
        const std::uint64_t offset = little_endian32(ico, at + 12);
        // The minimum of 12 bytes covers the bitmap reads at 4 and 8 below; a PNG has its own,
        // longer minimum in check_png_header.
        if (offset + length > ico.size() || length < 12)
            return fail(ErrorKind::InvalidInput,
                        "failed to decode the image: the ICO data is truncated");
        IcoEntry entry;
        entry.index = i;
        entry.image = ico.subspan(offset, length);
        entry.bits = little_endian16(ico, at + 6);
        entry.png = is_png(entry.image);
        if (entry.png) {
            VELORIN_TRY(check_png_header(entry.image));
            entry.width = big_endian32(entry.image, 16);
            entry.height = big_endian32(entry.image, 20);
        } else {
            const auto width = static_cast<std::int32_t>(little_endian32(entry.image, 4));
            const auto height = static_cast<std::int32_t>(little_endian32(entry.image, 8));
            // The height is widened before it is negated, since the lowest 32-bit value has no
            // positive counterpart. A stored height of -64 gives 64 rows and so a picture 32 high.
            const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
            // A negative width becomes 0, which check_image_size then refuses as an empty image.
            entry.width = width < 0 ? 0 : static_cast<std::uint64_t>(width);
            entry.height = static_cast<std::uint64_t>(rows / 2);
            VELORIN_TRY(check_image_size(entry.width, entry.height));
        }
        entries.push_back(entry);
    }
    return entries;
}

// An icon holds one picture at several sizes: the largest is decoded, alone, so that every codec
// makes the same choice. PNG images are decoded as PNG (not every icon decoder takes them).
Result<DecodedImage> decode_ico(std::span<const std::uint8_t> ico) {
    const std::vector<IcoEntry> entries = VELORIN_TRY(ico_entries(ico));
    // Dereferencing the result is valid because ico_entries fails on an empty directory.
    const IcoEntry& best =
        *std::max_element(entries.begin(), entries.end(), [](const IcoEntry& a, const IcoEntry& b) {
            // The area decides and the bit count breaks ties: 48x48 at 4 bits beats 32x32 at 32
            // bits, which beats 32x32 at 8. On a full tie the earlier entry wins.
            return std::pair(a.width * a.height, a.bits) < std::pair(b.width * b.height, b.bits);
        });
    if (best.png)
        return decode_with_system_codec(best.image, ImageFormat::Png);
    // The new icon is the old 6-byte header with its count set to 1, one entry, then the image.
    std::vector<std::uint8_t> single(ico.begin(), ico.begin() + 6);
    single[4] = 1;
    single[5] = 0;
    const auto entry = ico.subspan(6 + best.index * 16, 16);
    // The entry's first 12 bytes still hold, the length included, as the image is copied whole.
    // Its last four, the offset, are written anew: the image now starts at 6 + 16 = 22, stored as
    // 22, 0, 0, 0.
    single.insert(single.end(), entry.begin(), entry.begin() + 12);
    for (std::uint32_t v = 6 + 16; const int shift : {0, 8, 16, 24})
        single.push_back(static_cast<std::uint8_t>(v >> shift));
    single.insert(single.end(), best.image.begin(), best.image.end());
    return decode_with_system_codec(single, ImageFormat::Ico);
}

}  // namespace

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
    if (width == 0 || height == 0)
        return fail(ErrorKind::InvalidInput, "the image is empty: " + size);
    // The sides are tested before the product, which therefore cannot overflow. 16384x4096 is
    // exactly the pixel limit and passes; 16384x4097 does not.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        return fail(ErrorKind::InvalidInput, "the image is too large: " + size);
    return {};
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
    DecodedImage image;
    if (is_png(bytes)) {
        VELORIN_TRY(check_png_header(bytes));
        image = VELORIN_TRY(decode_with_system_codec(bytes, ImageFormat::Png));
    } else if (is_ico(bytes)) {
        image = VELORIN_TRY(decode_ico(bytes));
    } else {
        return fail(ErrorKind::Unsupported, "unsupported image format: expected PNG or ICO data");
    }
    // The decoder reports its own size, which need not be the one the header declared, so the
    // limits are applied to it as well.
    VELORIN_TRY(check_image_size(image.width, image.height));
    if (image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
        return fail(ErrorKind::Runtime,
                    "failed to decode the image: the decoder gave a wrong size");
    return image;
}

}  // namespace velorin::bridge
