/*
 * Checks which media type sniff_content_type reports for the opening bytes of a resource: HTML
 * tags, binary signatures, MP4 boxes, EBML headers, MPEG audio frames, and the choice between
 * plain text and application/octet-stream when nothing else fits. Two sniff overloads turn strings
 * and byte vectors into the byte span it takes, and the tests compare the returned name. Samples
 * are built by hand, and literals with NUL bytes inside carry the s suffix so that their full
 * length reaches the sniffer.
 */
#include "base/content_sniffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::base {
namespace {

std::string_view sniff(std::string_view text) {
    // The length comes from the view, so embedded NULs are passed on. A plain literal converted to
    // string_view would already have ended at its first NUL.
    return sniff_content_type(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string_view sniff(const std::vector<std::uint8_t>& bytes) {
    return sniff_content_type(bytes);
}

using namespace std::string_literals;

TEST(ContentSniffer, RecognisesHtmlByItsOpeningTagInAnyCase) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // The near misses share a beginning with a known tag: <bold> starts like <b> and <pre> like
    // <p>, so comparing the prefix alone would wrongly report HTML.
    const Case cases[] = {
        // The embedded page's own beginning.
        {"<!doctype html>\r\n<html lang=\"zh-CN\">", "text/html"},
        {"<!DOCTYPE HTML>", "text/html"},
        {"<HtMl>", "text/html"},
        {"<head>", "text/html"},
        {"<script src=x>", "text/html"},
        {"<IFRAME ", "text/html"},
        {"<h1>Title</h1>", "text/html"},
        {"<div>", "text/html"},
        {"<font>", "text/html"},
        {"<table>", "text/html"},
        {"<a href=\"/\">", "text/html"},
        {"<style>", "text/html"},
        {"<title>", "text/html"},
        {"<b>", "text/html"},
        {"<body>", "text/html"},
        {"<br>", "text/html"},
        {"<p>", "text/html"},
        {"<!-- note -->", "text/html"},
        // Leading whitespace is skipped.
        {" \t\r\n\f<p>", "text/html"},
        // The tag must end right after its name: a space or ">".
        {"<bold>", "text/plain"},
        {"<p", "text/plain"},
        {"<p\t", "text/plain"},
        {"<pre>", "text/plain"},
        {"<span>", "text/plain"},
        {"<!--x-->", "text/plain"},
        // Only at the beginning.
        {"text <html>", "text/plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniff(c.text), c.expected) << c.text;
}

TEST(ContentSniffer, RecognisesBinarySignatures) {
    struct Case {
        std::string bytes;
        std::string_view expected;
    };
    // Zero bytes count as binary, so a sample whose signature goes unrecognised comes out as
    // application/octet-stream, not as text.
    const std::string zeros(32, '\0');
    // The four bytes after RIFF are a size field that the match has to ignore; the WebP and WAVE
    // samples differ there and are told apart by the name that follows.
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n" + zeros, "image/png"},
        {"\xFF\xD8\xFF\xE0" + zeros, "image/jpeg"},
        {"GIF87a" + zeros, "image/gif"},
        {"GIF89a" + zeros, "image/gif"},
        {"RIFF\x10\x20\x30\x40WEBPVP8 "s + zeros, "image/webp"},
        {"BM" + zeros, "image/bmp"},
        {"\x00\x00\x01\x00"s + zeros, "image/vnd.microsoft.icon"},
        {"OggS\x00"s + zeros, "application/ogg"},
        {"RIFF\x24\x08\x00\x00WAVEfmt "s + zeros, "audio/wave"},
        {"ID3\x04\x00"s + zeros, "audio/mpeg"},
        {"wOFF" + zeros, "font/woff"},
        {"wOF2" + zeros, "font/woff2"},
        {"\x00\x01\x00\x00"s + zeros, "font/ttf"},
        {"OTTO" + zeros, "font/otf"},
        {"PK\x03\x04"s + zeros, "application/zip"},
        {"\x1F\x8B\x08"s + zeros, "application/x-gzip"},
        {"Rar!\x1A\x07\x00"s + zeros, "application/x-rar-compressed"},
        {"%PDF-1.7\n", "application/pdf"},
        {"<?xml version=\"1.0\"?>", "text/xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniff(c.bytes), c.expected) << c.expected;
}

TEST(ContentSniffer, FindsMp4ByAnyMp4BrandOfItsFileTypeBox) {
    // size 24, "ftyp", major brand, minor version, compatible brands.
    const std::string major =
        "\x00\x00\x00\x18"
        "ftypmp42\x00\x00\x00\x00isommp41"s;
    // Here the major brand is isom and the first compatible brand iso2; only mp41, in the last
    // four of the 24 bytes, makes this MP4, so the search must run to the end of the box.
    const std::string compatible =
        "\x00\x00\x00\x18"
        "ftypisom\x00\x00\x02\x00iso2mp41"s;
    const std::string none =
        "\x00\x00\x00\x18"
        "ftypqt  \x00\x00\x00\x00qt  qt  "s;
    // A box larger than the data cannot be believed.
    const std::string truncated =
        "\x00\x00\x01\x00"
        "ftypmp42\x00\x00\x00\x00"s;
    EXPECT_EQ(sniff(major), "video/mp4");
    EXPECT_EQ(sniff(compatible), "video/mp4");
    // The last box declares 0x100 = 256 bytes but only 16 are present, so its mp42 brand does not
    // count. Both checks only rule out video/mp4 and leave open which type is reported instead.
    EXPECT_NE(sniff(none), "video/mp4");
    EXPECT_NE(sniff(truncated), "video/mp4");
}

TEST(ContentSniffer, FindsWebmByTheDocTypeOfItsEbmlHeader) {
    // EBML header; DocType element (42 82), size 0x84 (one byte, length 4), "webm".
    const std::string webm = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s;
    // Same header, but size 0x88 announces the eight letters of matroska. The EBML magic alone is
    // not enough, and control bytes such as 0x01 make the data binary.
    const std::string matroska =
        "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska\x42\x87"s;
    EXPECT_EQ(sniff(webm), "video/webm");
    EXPECT_EQ(sniff(matroska), "application/octet-stream");
}

TEST(ContentSniffer, FindsMpegAudioByTwoConsecutiveFrameHeaders) {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 144 * 128000 / 44100 = 417 bytes a frame.
    std::vector<std::uint8_t> two_frames(417 + 4, 0);
    // The high half of 0x90 selects the bit rate, the next two bits the sample rate. The second
    // copy goes to offset 417 and ends exactly at the end of the buffer.
    const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x00};
    std::copy(std::begin(header), std::end(header), two_frames.begin());
    std::copy(std::begin(header), std::end(header), two_frames.begin() + 417);
    EXPECT_EQ(sniff(two_frames), "audio/mpeg");

    // The second header one byte off, or missing: not audio.
    std::vector<std::uint8_t> misplaced(417 + 5, 0);
    std::copy(std::begin(header), std::end(header), misplaced.begin());
    std::copy(std::begin(header), std::end(header), misplaced.begin() + 418);
    // Offset 417 holds a zero here, so no frame header is found where the first frame ends.
    EXPECT_EQ(sniff(misplaced), "application/octet-stream");

    // With padding the frame is one byte longer.
    std::vector<std::uint8_t> padded(418 + 4, 0);
    // 0x92 is 0x90 with the padding bit 0x02 set, which moves the next header to offset 418.
    const std::uint8_t padded_header[] = {0xFF, 0xFB, 0x92, 0x00};
    std::copy(std::begin(padded_header), std::end(padded_header), padded.begin());
    std::copy(std::begin(header), std::end(header), padded.begin() + 418);
    EXPECT_EQ(sniff(padded), "audio/mpeg");
}

TEST(ContentSniffer, TellsTextFromUnknownBinary) {
    EXPECT_EQ(sniff(""), "text/plain");
    EXPECT_EQ(sniff("body { color: red; }\n"), "text/plain");
    EXPECT_EQ(sniff("{\"a\": 1}"), "text/plain");
    EXPECT_EQ(sniff("中文文本"), "text/plain");            // bytes above 0x7F are not binary
    EXPECT_EQ(sniff("\xEF\xBB\xBF<html>"), "text/plain");  // a byte-order mark comes first
    // The UTF-16 byte-order mark decides first; otherwise the NUL bytes behind it would make this
    // binary.
    EXPECT_EQ(sniff("\xFF\xFE<\x00h\x00"s), "text/plain");
    EXPECT_EQ(sniff("text\x01more"s), "application/octet-stream");
    EXPECT_EQ(sniff("\0asm\x01\0\0\0"s), "application/octet-stream");
    // Escape (0x1B) and form feed are text.
    EXPECT_EQ(sniff("\x1B[0m\f"s), "text/plain");
}

TEST(ContentSniffer, LooksOnlyAtTheResourceHeader) {
    // A binary byte after the first 1445 bytes does not make text binary.
    std::string text(1445, 'a');
    EXPECT_EQ(sniff(text + "\x01"), "text/plain");
    // Dropping one letter leaves 1444, so the control byte sits at index 1444, the last one
    // examined; in the line above it sits at 1445, just outside.
    EXPECT_EQ(sniff(text.substr(1) + "\x01"), "application/octet-stream");
}

}  // namespace
}  // namespace velorin::base
