#include "desktop/web_assets.h"

#include <brotli/decode.h>

#include <fmt/format.h>

namespace tavrin::desktop {

// Filled by the generated table of the build.
extern const WebAsset kWebAssetTable[];
extern const std::size_t kWebAssetCount;
extern const char kWebScriptHashes[];

std::span<const WebAsset> web_assets() {
  return {kWebAssetTable, kWebAssetCount};
}

std::string_view web_script_hashes() {
  return kWebScriptHashes;
}

std::optional<std::string> load_web_asset(std::string_view key) {
  for (const auto& a : web_assets()) {
    if (a.key != key) continue;
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (st == nullptr) return std::nullopt;
    std::string out;
    std::size_t avail_in = a.body_length;
    const std::uint8_t* next_in = a.body;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      std::size_t avail_out = 0;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, nullptr, nullptr);
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(st, &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
      while (BrotliDecoderHasMoreOutput(st)) {
        chunk = BrotliDecoderTakeOutput(st, &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
      }
    }
    BrotliDecoderDestroyInstance(st);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string_view web_content_type(std::string_view key) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  };
  for (const auto& t : types)
    if (key.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

std::string web_content_policy() {
  // The digests are stored run together; the policy separates them with blanks.
  std::string hashes;
  for (char c : web_script_hashes()) {
    if (c == '\'' && !hashes.empty() && hashes.back() == '\'') hashes += ' ';
    hashes += c;
  }
  // Everything comes from the table. A frame loads nothing at all: a page of the web opens in the
  // person's browser, never inside the app; the app's own page is never held in a frame, its
  // own (a draft's) or anyone's; and a draft's link may only be tried, as an address of the
  // window's own that it asks about and never loads.
  return fmt::format(
      "default-src 'self'; script-src 'self' {}; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
      "blob:; "
      "font-src 'self'; connect-src 'self'; media-src 'self' blob:; frame-src quobel://link; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      hashes);
}

}  // namespace tavrin::desktop
