/*
 * Checks the packed table of web files against the functions that read it. The tests run on the
 * real table linked into the test program, so a change to the pages or to their packing can fail
 * them with no change in the code. The stored digests are compared with digests computed afresh
 * from the decompressed scripts, since the policy is built from the stored ones.
 */
#include "desktop/web_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

std::string sha256_base64(const std::string& data) {
  return crypto::base64_encode(crypto::digest(crypto::Hash::sha256, data));
}

TEST(WebAssets, EveryBodyUnpacksAndEveryScriptHasItsDigest) {
  std::string expected_hashes;
  for (const auto& asset : web_assets()) {
    auto body = load_web_asset(asset.key);
    ASSERT_TRUE(body.has_value()) << asset.key;
    EXPECT_FALSE(body->empty()) << asset.key;
    EXPECT_TRUE(asset.key.starts_with("/")) << asset.key;
    // Digests cover the decompressed text and are joined with no separator in table order, because
    // the stored run is compared as one string.
    if (asset.key.ends_with(".js")) expected_hashes += "'sha256-" + sha256_base64(*body) + "'";
  }
  EXPECT_EQ(web_script_hashes(), expected_hashes);
  auto index = load_web_asset("/index.html");
  ASSERT_TRUE(index.has_value());
  // The page's scripts load in order: the libraries first, then the one bundle that uses them.
  std::size_t at = 0;
  // Each search starts after the tag found before it, so a script that stands too early in the
  // page is not found.
  for (const char* script : {"xterm.js", "addon-fit.js", "vendor/echarts.min.js", "app.js"}) {
    auto tag = std::string("<script defer src=\"") + script + "\"></script>";
    auto found = index->find(tag, at);
    ASSERT_NE(found, std::string::npos) << script;
    EXPECT_TRUE(load_web_asset(std::string("/") + script).has_value()) << script;
    at = found + tag.size();
  }
  for (const char* font :
       {"/fonts/instrument-serif-latin-400-normal.woff2", "/fonts/ibm-plex-mono-latin-400-normal.woff2",
        "/fonts/OFL-instrument-serif.txt", "/fonts/OFL-ibm-plex-mono.txt"})
    EXPECT_TRUE(load_web_asset(font).has_value()) << font;
}

TEST(WebAssets, OnlyExactKeysAreServed) {
  // Near misses of a real key: no leading slash, other case, a trailing slash, a path with dots.
  // None is normalised into a match.
  for (const char* key : {"index.html", "/INDEX.html", "/index.html/", "/../index.html", "/nothing.js", ""})
    EXPECT_FALSE(load_web_asset(key).has_value()) << key;
}

TEST(WebAssets, ContentTypesAndPolicy) {
  EXPECT_EQ(web_content_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(web_content_type("/vendor/echarts.min.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web_content_type("/fonts/IBMPlexMono-Regular.ttf"), "font/ttf");
  EXPECT_EQ(web_content_type("/fonts/ibm-plex-mono-latin-400-normal.woff2"), "font/woff2");
  EXPECT_EQ(web_content_type("/blob"), "application/octet-stream");
  std::string policy = web_content_policy();
  EXPECT_THAT(policy, HasSubstr("script-src 'self' 'sha256-")) << policy;
  // Two quotes side by side would mean that two digests were left without a blank between them.
  EXPECT_THAT(policy, Not(HasSubstr("''"))) << policy;
  EXPECT_THAT(policy, Not(HasSubstr("unsafe-eval")));
  // No frame of the web or of the app's own pages in the app's page (a draft's link only is
  // tried there), and the app's page in no one's frame.
  EXPECT_THAT(policy, HasSubstr("; frame-src quobel://link;")) << policy;
  EXPECT_THAT(policy, Not(HasSubstr("http:"))) << policy;
  EXPECT_THAT(policy, HasSubstr("frame-ancestors 'none'")) << policy;
}

}  // namespace
}  // namespace tavrin::desktop
