// The app manifest with its icons, against the real server on loopback.
#include "hub/web/api.h"
#include "web_harness.h"

#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Width and height from a PNG's header chunk.
std::pair<int, int> png_size(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto big_endian = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

} // namespace

TEST(WebManifest, InstallsTheCompanionWithItsIcons) {
    WebHub hub;
    const HttpReply reply = hub.get("/static/manifest.webmanifest");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/manifest+json");
    const web::Json manifest = web::Json::parse(reply.body);
    EXPECT_EQ(manifest["name"], "ZentavoHQ");
    EXPECT_EQ(manifest["short_name"], "ZentavoHQ");
    EXPECT_EQ(manifest["start_url"], "/");
    EXPECT_EQ(manifest["scope"], "/");
    EXPECT_EQ(manifest["display"], "standalone");
    for (const char* colour : {"background_color", "theme_color"})
        EXPECT_EQ(manifest[colour].get<std::string>().size(), 7u) << colour;

    int maskable = 0;
    std::vector<std::string> sizes;
    for (const web::Json& icon : manifest["icons"]) {
        const std::string size = icon["sizes"];
        sizes.push_back(size);
        maskable += icon.value("purpose", "") == "any maskable";
        EXPECT_EQ(icon["type"], "image/png") << size;
        const HttpReply image = hub.get(icon["src"].get<std::string>());
        EXPECT_EQ(image.header("content-type"), "image/png") << size;
        const auto [width, height] = png_size(image.body);
        EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), size);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"192x192", "512x512"}));
    EXPECT_EQ(maskable, 1);
    EXPECT_EQ(png_size(hub.get("/static/apple-touch-icon.png").body), std::make_pair(180, 180));
}
