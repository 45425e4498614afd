#include "base/content_sniffer.h"

#include <algorithm>
#include <array>
#include <string>

namespace velorin::base {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Only the resource header is looked at (WHATWG MIME Sniffing, section 5.2: 1445 bytes).
constexpr std::size_t kResourceHeaderLength = 1445;

// A row of a pattern table (section 4.1, "pattern matching algorithm"). The mask is applied to the
// input byte before the comparison; 0xFF compares exactly, 0xDF folds ASCII letters to upper case,
// 0x00 accepts anything.
struct Pattern {
    std::string_view pattern;
    std::string_view mask;  // empty: every byte exact
    std::string_view type;
    bool skip_whitespace = false;  // leading whitespace bytes are ignored
};

bool is_whitespace_byte(std::uint8_t b) {
    return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

bool is_tag_terminating_byte(std::uint8_t b) {
    return b == 0x20 || b == 0x3E;
}

// Section 3: the bytes whose presence makes a resource binary rather than text.
bool is_binary_data_byte(std::uint8_t b) {
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// Where the pattern matched, one past its end; 0 when it did not.
std::size_t match_at(Bytes input, const Pattern& p) {
    std::size_t s = 0;
    if (p.skip_whitespace)
        while (s < input.size() && is_whitespace_byte(input[s]))
            ++s;
    if (input.size() - s < p.pattern.size())
        return 0;
    for (std::size_t i = 0; i < p.pattern.size(); ++i) {
        const auto mask =
            p.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(p.mask[i]);
        if ((input[s + i] & mask) != static_cast<std::uint8_t>(p.pattern[i]))
            return 0;
    }
    return s + p.pattern.size();
}

using namespace std::string_view_literals;

// Section 7.1 step 1: the scriptable types. Each HTML signature must be followed by a
// tag-terminating byte; letters compare without regard to case.
constexpr std::array kHtmlSignatures = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

bool matches_html(Bytes input) {
    for (std::string_view signature : kHtmlSignatures) {
        // Letters are compared through the mask 0xDF; everything else exactly.
        std::string mask(signature.size(), '\xFF');
        for (std::size_t i = 0; i < signature.size(); ++i)
            if (signature[i] >= 'A' && signature[i] <= 'Z')
                mask[i] = '\xDF';
        const std::size_t end = match_at(input, {signature, mask, "", true});
        if (end != 0 && end < input.size() && is_tag_terminating_byte(input[end]))
            return true;
    }
    return false;
}

// Section 7.1 steps 1-2, after HTML: XML, PDF, PostScript and the byte-order marks.
constexpr std::array kDocumentPatterns = {
    Pattern{"<?xml", "", "text/xml", true},
    Pattern{"%PDF-", "", "application/pdf"},
    Pattern{"%!PS-Adobe-", "", "application/postscript"},
    Pattern{"\xFE\xFF"sv, "", "text/plain"},      // UTF-16BE byte-order mark
    Pattern{"\xFF\xFE"sv, "", "text/plain"},      // UTF-16LE byte-order mark
    Pattern{"\xEF\xBB\xBF"sv, "", "text/plain"},  // UTF-8 byte-order mark
};

// Section 6.1, image type pattern matching. The icon type is the registered
// image/vnd.microsoft.icon, the same as the extension table of the local content scheme gives.
constexpr std::array kImagePatterns = {
    Pattern{"\x00\x00\x01\x00"sv, "", "image/vnd.microsoft.icon"},
    Pattern{"\x00\x00\x02\x00"sv, "", "image/vnd.microsoft.icon"},  // cursor
    Pattern{"BM", "", "image/bmp"},
    Pattern{"GIF87a", "", "image/gif"},
    Pattern{"GIF89a", "", "image/gif"},
    Pattern{"RIFF\x00\x00\x00\x00WEBPVP"sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    Pattern{"\x89PNG\r\n\x1A\n"sv, "", "image/png"},
    Pattern{"\xFF\xD8\xFF"sv, "", "image/jpeg"},
};

// Section 6.2, audio or video type pattern matching (the table part).
constexpr std::array kAudioVideoPatterns = {
    Pattern{"FORM\x00\x00\x00\x00"
            "AIFF"sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    Pattern{"ID3", "", "audio/mpeg"},
    Pattern{"OggS\x00"sv, "", "application/ogg"},
    Pattern{"MThd\x00\x00\x00\x06"sv, "", "audio/midi"},
    Pattern{"RIFF\x00\x00\x00\x00"
            "AVI "sv,
            "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    Pattern{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
            "audio/wave"},
};

// Section 6.3, font type pattern matching.
constexpr std::array kFontPatterns = {
    Pattern{"\x00\x01\x00\x00"sv, "", "font/ttf"},
    Pattern{"OTTO", "", "font/otf"},
    Pattern{"ttcf", "", "font/collection"},
    Pattern{"wOFF", "", "font/woff"},
    Pattern{"wOF2", "", "font/woff2"},
};

// Section 6.4, archive type pattern matching.
constexpr std::array kArchivePatterns = {
    Pattern{"\x1F\x8B\x08"sv, "", "application/x-gzip"},
    Pattern{"PK\x03\x04"sv, "", "application/zip"},
    Pattern{"Rar!\x1A\x07\x00"sv, "", "application/x-rar-compressed"},
};

template <std::size_t N>
std::string_view match_table(Bytes input, const std::array<Pattern, N>& table) {
    for (const Pattern& p : table)
        if (match_at(input, p) != 0)
            return p.type;
    return {};
}

std::uint32_t read_u32_be(Bytes b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// Section 6.2.1, "signature for MP4": an ftyp box naming an mp4 brand.
bool matches_mp4(Bytes b) {
    if (b.size() < 12)
        return false;
    const std::uint32_t box_size = read_u32_be(b, 0);
    if (b.size() < box_size || box_size % 4 != 0)
        return false;
    if (b[4] != 'f' || b[5] != 't' || b[6] != 'y' || b[7] != 'p')
        return false;
    auto is_mp4_brand = [&](std::size_t at) {
        return b[at] == 'm' && b[at + 1] == 'p' && b[at + 2] == '4';
    };
    if (is_mp4_brand(8))
        return true;
    // Skip the minor version; then the compatible brands, four bytes each.
    for (std::size_t read = 16; read + 3 <= box_size && read + 3 <= b.size(); read += 4)
        if (is_mp4_brand(read))
            return true;
    return false;
}

// Section 6.2.2, "signature for WebM": an EBML header whose DocType element says "webm".
bool matches_webm(Bytes b) {
    if (b.size() < 4 || read_u32_be(b, 0) != 0x1A45DFA3u)
        return false;
    for (std::size_t iter = 4; iter + 1 < b.size() && iter < 38; ++iter) {
        if (b[iter] != 0x42 || b[iter + 1] != 0x82)
            continue;
        iter += 2;
        if (iter >= b.size())
            return false;
        // The element size is an EBML variable-length integer: its length is one more than the
        // number of leading zero bits of its first byte.
        std::size_t number_size = 1;
        for (std::uint8_t mask = 0x80; number_size < 8 && number_size < b.size() - iter;
             mask >>= 1) {
            if (b[iter] & mask)
                break;
            ++number_size;
        }
        iter += number_size;
        if (iter + 4 >= b.size())
            return false;
        // A padded sequence: zero bytes may come before the text.
        while (iter < b.size() && b[iter] == 0x00)
            ++iter;
        return b.size() - iter >= 4 && b[iter] == 'w' && b[iter + 1] == 'e' && b[iter + 2] == 'b' &&
               b[iter + 3] == 'm';
    }
    return false;
}

// MPEG audio without an ID3 tag (the case of WHATWG MIME Sniffing, section 6.2.3): two consecutive
// Layer II or Layer III frame headers, the second exactly where the first frame's length puts it.
// The header fields and the frame length follow ISO/IEC 11172-3 and 13818-3.
struct MpegFrame {
    std::size_t length = 0;  // 0: not a valid frame header
};

MpegFrame mpeg_frame_at(Bytes b, std::size_t offset) {
    if (b.size() < offset + 4 || b[offset] != 0xFF || (b[offset + 1] & 0xE0) != 0xE0)
        return {};
    const int version =
        (b[offset + 1] >> 3) & 0x03;  // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = (b[offset + 1] >> 1) & 0x03;  // 1: Layer III, 2: Layer II, 3: Layer I
    const int bitrate_index = b[offset + 2] >> 4;
    const int rate_index = (b[offset + 2] >> 2) & 0x03;
    const bool padded = (b[offset + 2] & 0x02) != 0;
    // Layer I frames and free-format streams are too rare to be worth the tables.
    if (version == 1 || (layer != 1 && layer != 2) || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3)
        return {};

    static constexpr std::uint16_t kMpeg1Layer3[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                                     112, 128, 160, 192, 224, 256, 320};
    static constexpr std::uint16_t kMpeg1Layer2[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                                     128, 160, 192, 224, 256, 320, 384};
    static constexpr std::uint16_t kMpeg2[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                               64, 80, 96, 112, 128, 144, 160};
    static constexpr std::uint32_t kRates[3][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}};
    static constexpr std::uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

    const bool mpeg1 = version == 3;
    const std::uint32_t kbps =
        mpeg1 ? (layer == 1 ? kMpeg1Layer3 : kMpeg1Layer2)[bitrate_index] : kMpeg2[bitrate_index];
    const std::uint32_t rate = mpeg1 ? kMpeg1Rates[rate_index] : kRates[version][rate_index];
    // Samples per frame / 8: 1152 / 8 = 144, except 576 / 8 = 72 for Layer III of MPEG-2 and 2.5.
    const std::uint32_t factor = (!mpeg1 && layer == 1) ? 72 : 144;
    return {factor * kbps * 1000 / rate + (padded ? 1 : 0)};
}

bool matches_mpeg_audio(Bytes b) {
    const MpegFrame first = mpeg_frame_at(b, 0);
    return first.length != 0 && mpeg_frame_at(b, first.length).length != 0;
}

}  // namespace

std::string_view sniff_content_type(std::span<const std::uint8_t> bytes) {
    const Bytes header = bytes.first(std::min(bytes.size(), kResourceHeaderLength));

    if (matches_html(header))
        return "text/html";
    if (auto type = match_table(header, kDocumentPatterns); !type.empty())
        return type;
    if (auto type = match_table(header, kImagePatterns); !type.empty())
        return type;
    if (auto type = match_table(header, kAudioVideoPatterns); !type.empty())
        return type;
    if (matches_mp4(header))
        return "video/mp4";
    if (matches_webm(header))
        return "video/webm";
    if (matches_mpeg_audio(header))
        return "audio/mpeg";
    if (auto type = match_table(header, kFontPatterns); !type.empty())
        return type;
    if (auto type = match_table(header, kArchivePatterns); !type.empty())
        return type;

    if (std::any_of(header.begin(), header.end(), is_binary_data_byte))
        return kOctetStream;
    return kTextPlain;
}

}  // namespace velorin::base
