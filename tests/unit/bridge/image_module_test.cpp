// The image module: images from pixels, from PNG and ICO data and files, read back by rid.
#include "bridge/modules/image_module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bridge/callback_channel.h"
#include "bridge/modules/image_codec.h"
#include "tests/unit/bridge/image_samples.h"
#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using test::Bytes;
using test::encode_ico;
using test::encode_icon_bitmap;
using test::encode_png;
using test::sample_rgba;

// Drives the image module by its command names and checks the pixels, sizes and error texts that
// come back. A test makes an image with `new`, `from_bytes` or `from_path`, keeps the rid from the
// answer, and reads the image back with `size` and `rgba` to compare it with the sample it was
// encoded from. The fixture offers two ways in: call goes through the harness and gives a value or
// an error, while raw_call invokes the module directly and keeps the response's own kind. The
// tests of refused input also look at the shared resource table, which must stay empty.
json byte_array(const Bytes& bytes) {
    return json(std::vector<int>(bytes.begin(), bytes.end()));
}

// GoogleTest builds a new fixture for each test, so the table starts empty and no rid carries over
// from one test to the next.
struct ImageModuleTest : ::testing::Test {
    test::ModuleHarness h;
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    // Members are initialised in the order of their declaration, and this one uses both `h` and
    // `resources`, so it has to come after them.
    std::unique_ptr<ImageModule> module = h.module(std::make_unique<ImageModule>(resources));

    test::Answer call(std::string_view command, InvokeBody body, const std::string& from = "main") {
        return h.call(*module, command, std::move(body), from);
    }
    // The answer as it left the module, raw bytes included.
    InvokeResponse raw_call(std::string_view command, json body, const std::string& from = "main") {
        // The slot is shared with the responder that the module receives, so the answer can be
        // read here after the responder was handed over. It is read directly after invoke, which
        // requires the module to answer before invoke returns.
        auto out = std::make_shared<std::optional<InvokeResponse>>();
        InvokeRequest request;
        request.body = std::move(body);
        module->invoke(command, Invoke{std::move(request), from, from,
                                       std::make_unique<test::CapturingResponder>(out)});
        EXPECT_TRUE(out->has_value());
        return out->value_or(refusal("no answer"));
    }
    // An error is recorded as a failure together with its text. An answer that is not an unsigned
    // number gives 0, so the calling test goes on and its later checks run against rid 0.
    ResourceId rid_of(std::string_view command, InvokeBody body) {
        test::Answer a = call(command, std::move(body));
        EXPECT_FALSE(a.error) << command << ": " << a.error.value_or("");
        return a.value && a.value->is_number_unsigned() ? a.value->get<ResourceId>() : 0;
    }
    // Uses raw_call because the kind of the response is part of the check: pixels must come as raw
    // bytes, not as JSON. Another kind fails here and gives empty bytes.
    Bytes rgba_of(ResourceId rid) {
        InvokeResponse r = raw_call("rgba", {{"rid", rid}});
        const auto* bytes = std::get_if<invoke_response::Bytes>(&r);
        EXPECT_TRUE(bytes) << "rgba did not answer with raw bytes";
        return bytes ? bytes->bytes : Bytes{};
    }
    // An error gives null, which differs from the object a caller expects, so a failed look-up
    // shows up in the caller's comparison.
    json size_of(ResourceId rid) {
        return call("size", json{{"rid", rid}}).value.value_or(nullptr);
    }
};

TEST_F(ImageModuleTest, KnowsItsFiveCommands) {
    for (const char* command : {"new", "from_bytes", "from_path", "rgba", "size"})
        EXPECT_TRUE(module->knows_command(command)) << command;
    // `New` shows that command names are matched by case.
    for (const char* command : {"close", "from_png", "New"})
        EXPECT_FALSE(module->knows_command(command)) << command;
}

TEST_F(ImageModuleTest, NewKeepsThePixelsAndAnswersThemAsRawBytes) {
    const Bytes pixels = sample_rgba(3, 2);
    // The height 2.0 is deliberate: a JSON number with a fraction part of zero counts as a whole
    // number, while 4.5 is refused as a byte further below.
    const ResourceId rid =
        rid_of("new", json{{"rgba", byte_array(pixels)}, {"width", 3}, {"height", 2.0}});
    EXPECT_EQ(size_of(rid), (json{{"width", 3}, {"height", 2}}));
    EXPECT_EQ(rgba_of(rid), pixels);
    // Each image is a resource of its own.
    EXPECT_NE(rid_of("new", json{{"rgba", byte_array(pixels)}, {"width", 3}, {"height", 2}}), rid);
}

TEST_F(ImageModuleTest, LargePixelDataTakesTheChannelDataPath) {
    // 64 x 64 pixels of 4 bytes each make the 16384 bytes expected below.
    const ResourceId rid = rid_of(
        "new", json{{"rgba", byte_array(sample_rgba(64, 64))}, {"width", 64}, {"height", 64}});
    InvokeResponse response = raw_call("rgba", {{"rid", rid}});
    auto* bytes = std::get_if<invoke_response::Bytes>(&response);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->bytes.size(), 16384u);
    EXPECT_EQ(bytes->bytes, sample_rgba(64, 64));
    // Too large to be written into the page's script: it waits in the queue to be fetched.
    ChannelDataQueue queue;
    // The bytes are moved out here, so their size and contents have to be checked before this
    // line.
    const std::string script = delivery_script(9, std::move(*bytes), queue);
    EXPECT_EQ(queue.size(), 1u);
    // The script must not build the array itself; it may only tell the page to fetch the data.
    EXPECT_EQ(script.find("Uint8Array"), std::string::npos);
}

TEST_F(ImageModuleTest, DecodesPngAndIcoData) {
    const Bytes pixels = sample_rgba(5, 4);
    // An RGB PNG stores no alpha, so the decoder has to fill it in. Alpha is every fourth byte
    // from index 3, and here each is set to 255.
    Bytes opaque = pixels;
    for (std::size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 0xff;
    // This smaller image comes first in its ICO, so a decoder that simply took the first entry
    // would give 2x2 and fail.
    const Bytes small = sample_rgba(2, 2);
    struct Case {
        const char* what;
        Bytes data;
        std::uint32_t w, h;
        Bytes expected;
    };
    // The picture is 5x4 and not square, so swapped sides are noticed. The bitmap case stores its
    // rows bottom up and its channels as BGRA, so it matches only if both are turned back.
    const std::vector<Case> cases{
        {"RGBA PNG", encode_png(pixels, 5, 4), 5, 4, pixels},
        {"RGB PNG gets opaque alpha", encode_png(pixels, 5, 4, false), 5, 4, opaque},
        {"ICO with a PNG image", encode_ico({{5, 4, encode_png(pixels, 5, 4)}}), 5, 4, pixels},
        {"ICO with a bitmap image", encode_ico({{5, 4, encode_icon_bitmap(pixels, 5, 4)}}), 5, 4,
         pixels},
        {"ICO: the largest image",
         encode_ico({{2, 2, encode_png(small, 2, 2)}, {5, 4, encode_png(pixels, 5, 4)}}), 5, 4,
         pixels},
    };
    for (const Case& c : cases) {
        // Names the case in failures raised inside rid_of and rgba_of as well, where `c` is not
        // visible.
        SCOPED_TRACE(c.what);
        const ResourceId rid = rid_of("from_bytes", json{{"bytes", byte_array(c.data)}});
        EXPECT_EQ(size_of(rid), (json{{"width", c.w}, {"height", c.h}}));
        EXPECT_EQ(rgba_of(rid), c.expected);
    }
    // The data may also come as the call's raw body.
    const ResourceId rid = rid_of("from_bytes", encode_png(pixels, 5, 4));
    EXPECT_EQ(rgba_of(rid), pixels);
}

TEST_F(ImageModuleTest, ReadsImageFiles) {
    const std::filesystem::path dir = h.data_dir / "images";
    std::filesystem::create_directories(dir);
    const Bytes pixels = sample_rgba(7, 3);
    const Bytes png = encode_png(pixels, 7, 3);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the module opens it.
    std::ofstream(dir / "icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    const ResourceId rid = rid_of("from_path", json{{"path", (dir / "icon.png").string()}});
    EXPECT_EQ(rgba_of(rid), pixels);

    const std::string missing = (dir / "missing.png").string();
    // rfind with position 0 gives 0 only if the message starts with the text. The part after the
    // colon is left open, since it is the reason why the file could not be read.
    EXPECT_EQ(
        call("from_path", json{{"path", missing}})
            .error.value_or("")
            .rfind("invalid args `path` for command `from_path`: failed to read the image file `" +
                       missing + "`: ",
                   0),
        0u);
    // A directory exists but cannot be an image file; its reason is a fixed text, so the whole
    // message is compared.
    EXPECT_EQ(call("from_path", json{{"path", dir.string()}}).error,
              "invalid args `path` for command `from_path`: failed to read the image file `" +
                  dir.string() + "`: not a file");
}

TEST_F(ImageModuleTest, DataThatIsNoImageIsRefused) {
    const Bytes png = encode_png(sample_rgba(4, 4), 4, 4);
    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes keep the whole header and cut
    // the next chunk after 7 bytes. The size is therefore readable and the failure comes from the
    // decoding.
    const Bytes truncated(png.begin(), png.begin() + 40);
    // Sizes are checked before anything is decoded: this header claims 4 GiB of pixels.
    const Bytes bomb = encode_png(sample_rgba(1, 1), 1, 1, true, 40000, 30000);
    const std::string prefix = "invalid args `bytes` for command `from_bytes`: ";
    struct Case {
        Bytes data;
        std::string error;
    };
    // The last case cuts the PNG after 20 bytes: 8 of signature, 4 of length, 4 of chunk type and
    // the width, so the header is incomplete. The ICO entry still claims 4x4.
    const std::vector<Case> cases{
        {{'G', 'I', 'F', '8', '9', 'a'},
         prefix + "unsupported image format: expected PNG or ICO data"},
        {Bytes{}, prefix + "unsupported image format: expected PNG or ICO data"},
        {bomb, prefix + "the image is too large: 40000x30000 pixels"},
        {encode_png({}, 0, 0), prefix + "the image is empty: 0x0 pixels"},
        {encode_ico({}), prefix + "failed to decode the image: the ICO data holds no image"},
        {encode_ico({{4, 4, Bytes(png.begin(), png.begin() + 20)}}),
         prefix + "failed to decode the image: the PNG data has no header"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("from_bytes", json{{"bytes", byte_array(c.data)}}).error, c.error);
    // The codec's own complaint follows the common beginning.
    EXPECT_EQ(call("from_bytes", json{{"bytes", byte_array(truncated)}})
                  .error.value_or("")
                  .rfind(prefix + "failed to decode the image: ", 0),
              0u);
    // No refused input may leave a resource behind.
    EXPECT_EQ(resources->size("main"), 0u);
}

TEST_F(ImageModuleTest, ArgumentsThatDoNotFit) {
    const std::string bytes_reason = "expected an array of bytes (whole numbers from 0 to 255)";
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // The rows with 256, -1 and 4.5 each break the byte rule in one way. A 0x5 image needs 0 bytes
    // and gets 0, so a check of the length alone would accept it; the test for emptiness has to
    // catch it. Rid 99 is well formed but unknown, so its error speaks of the resource and not of
    // the arguments.
    const std::vector<Case> cases{
        {"new",
         {{"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: missing required key rgba"},
        {"new",
         {{"rgba", "abcd"}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: " + bytes_reason},
        {"new",
         {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: " + bytes_reason},
        {"new",
         {{"rgba", {1, 2, 3, -1}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: " + bytes_reason},
        {"new",
         {{"rgba", {1, 2, 3, 4.5}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: " + bytes_reason},
        {"new",
         {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: the RGBA buffer has 3 bytes, expected 4 for 1x1"},
        {"new",
         {{"rgba", json::array()}, {"width", 0}, {"height", 5}},
         "invalid args `rgba` for command `new`: the image is empty: 0x5 pixels"},
        {"new",
         {{"rgba", {1, 2, 3, 4}}, {"height", 1}},
         "invalid args `width` for command `new`: missing required key width"},
        {"new",
         {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", -1}},
         "invalid args `height` for command `new`: expected a whole number from 0 to 4294967295"},
        {"from_bytes", json::object(),
         "invalid args `bytes` for command `from_bytes`: missing required key bytes"},
        {"from_path",
         {{"path", 5}},
         "invalid args `path` for command `from_path`: expected a string"},
        {"size", json::object(), "invalid args `rid` for command `size`: missing required key rid"},
        {"rgba",
         {{"rid", "1"}},
         "invalid args `rid` for command `rgba`: expected a whole number from 0 to 4294967295"},
        {"size", {{"rid", 99}}, "resource id 99 is invalid"},
        {"rgba", {{"rid", 99}}, "resource id 99 is invalid"},
        {"size", json::array({1}),
         "invalid args `rid` for command `size`: the arguments must be a JSON object"},
        {"new", json::array({1}),
         "invalid args `rgba` for command `new`: the arguments must be a JSON object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.command, c.args).error, c.error) << c.command << " " << c.args.dump();
    EXPECT_EQ(resources->size("main"), 0u);
}

TEST_F(ImageModuleTest, ImagesBelongToThePageThatMadeThem) {
    // The second window must be open before it can act as a caller.
    h.open_window("settings");
    const ResourceId rid =
        rid_of("new", json{{"rgba", byte_array(sample_rgba(1, 1))}, {"width", 1}, {"height", 1}});
    // The other page gets the same text as for a rid that does not exist, such as 99 above.
    EXPECT_EQ(call("size", json{{"rid", rid}}, "settings").error,
              "resource id " + std::to_string(rid) + " is invalid");
    // The refused look-up must leave the image usable for its owner.
    EXPECT_TRUE(call("size", json{{"rid", rid}}).value);
}

}  // namespace
}  // namespace velorin::bridge
