// The pages, scripts and styles carried inside the program: one table of Brotli-compressed
// files built with the program (desktop/tools/pack_web_assets.cpp), looked up by exact key.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::desktop {

struct WebAsset {
  std::string_view key;       // path from the web root with a leading "/"
  const unsigned char* body;  // Brotli-compressed bytes
  std::size_t body_length;
};

std::span<const WebAsset> web_assets();
// The script digests, "'sha256-<base64>'" per script, run together in the table's script order.
std::string_view web_script_hashes();

// The decompressed file of `key` ("/index.html"); none when the table has no such key or the
// body does not decompress.
std::optional<std::string> load_web_asset(std::string_view key);
// The content type by the key's extension (HTML, JavaScript, CSS, TrueType, plain text, JSON,
// SVG, PNG); "application/octet-stream" otherwise.
std::string_view web_content_type(std::string_view key);
// The content policy served with the pages: scripts only from the table itself (no inline
// script, no eval), everything else from the table, images also from data: URLs.
std::string web_content_policy();

}  // namespace tavrin::desktop
