// Encoded images for the image and menu tests, written here so that every build has them: PNG
// (RFC 2083) with stored deflate blocks (RFC 1951, 3.2.4) in a zlib stream (RFC 1950), and ICO
// directories around PNG or 32-bit bitmap images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velorin::bridge::test {

using Bytes = std::vector<std::uint8_t>;

// A w × h picture whose pixel (x, y) is (x, y, x + y, 200 - x), as straight RGBA.
inline Bytes sample_rgba(std::uint32_t w, std::uint32_t h) {
    Bytes out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t v : {x, y, x + y, 200 - x})
                out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

namespace detail {

inline void put32be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put16le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32le(Bytes& out, std::uint32_t v) {
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}

inline std::uint32_t crc32(const Bytes& data, std::size_t from) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void chunk(Bytes& png, std::string_view type, const Bytes& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, crc32(png, start));
}

}  // namespace detail

// A PNG of the pixels: colour type 6 (RGBA), or 2 (RGB, the alpha dropped) when `alpha` is false.
// `claimed_width/height` put other sizes into the header than the data has.
inline Bytes encode_png(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool alpha = true,
                        std::uint32_t claimed_width = 0, std::uint32_t claimed_height = 0) {
    using namespace detail;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32be(header, claimed_width ? claimed_width : w);
    put32be(header, claimed_height ? claimed_height : h);
    for (std::uint8_t b : {8, alpha ? 6 : 2, 0, 0, 0})
        header.push_back(b);
    chunk(png, "IHDR", header);

    Bytes raw;  // filter type 0 before each row
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
                raw.push_back(rgba[(std::size_t{y} * w + x) * 4 + c]);
    }
    Bytes z{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);  // BFINAL on the last block, BTYPE 00
        put16le(z, static_cast<std::uint32_t>(n));
        put16le(z, static_cast<std::uint32_t>(~n & 0xffff));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, b << 16 | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// A 32-bit bitmap as an icon stores it: header, BGRA rows bottom up, then an all-zero mask.
inline Bytes encode_icon_bitmap(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
    using namespace detail;
    Bytes bmp;
    put32le(bmp, 40);
    put32le(bmp, w);
    put32le(bmp, h * 2);  // colour rows and mask rows
    put16le(bmp, 1);
    put16le(bmp, 32);
    for (int i = 0; i < 6; ++i)
        put32le(bmp, 0);
    for (std::uint32_t row = h; row-- > 0;)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t{row} * w + x) * 4];
            for (int c : {2, 1, 0, 3})
                bmp.push_back(p[c]);
        }
    const std::size_t mask_row = ((w + 31) / 32) * 4;
    bmp.insert(bmp.end(), mask_row * h, 0);
    return bmp;
}

struct IconImage {
    std::uint32_t w, h;
    Bytes data;  // a PNG or a bitmap
};

inline Bytes encode_ico(const std::vector<IconImage>& images) {
    using namespace detail;
    Bytes ico;
    put16le(ico, 0);
    put16le(ico, 1);
    put16le(ico, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const IconImage& image : images) {
        ico.push_back(static_cast<std::uint8_t>(image.w >= 256 ? 0 : image.w));
        ico.push_back(static_cast<std::uint8_t>(image.h >= 256 ? 0 : image.h));
        ico.push_back(0);
        ico.push_back(0);
        put16le(ico, 1);
        put16le(ico, 32);
        put32le(ico, static_cast<std::uint32_t>(image.data.size()));
        put32le(ico, offset);
        offset += static_cast<std::uint32_t>(image.data.size());
    }
    for (const IconImage& image : images)
        ico.insert(ico.end(), image.data.begin(), image.data.end());
    return ico;
}

}  // namespace velorin::bridge::test
