// The parameter records of the tools that look at files, drive the desktop application's screens
// and fetch, reveal, export or caption photos. The photo descriptions keep the Mac wording the
// agents know ("Apple PhotoKit local identifier"); on this system the identifier is the one the
// photo library behind the index gives, the same `photo_uuid` column.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/usize.h"

namespace tavrin::mcp {

// Only path is required. The other members stay empty when left out: the defaults 4000, 2, false
// and 0 stand here as text for the agent, and the code that uses the record has to apply them.
struct ExplorePathParams {
  std::string path;
  // A Usize takes whole numbers from zero up; 1.0 and -1 are refused while reading.
  std::optional<codec::Usize> max_tokens;
  std::optional<codec::Usize> depth;
  std::optional<bool> compute_sizes;
  std::optional<codec::Usize> offset;
};

// One description serves both the schema and the reader, which is why V is a template parameter
// and r is not const: reading fills the members. The order of the fields decides which missing one
// is reported first.
template <class V>
void describe(V& v, ExplorePathParams& r) {
  using codec::field;
  v.record("ExplorePathParams");
  v(field("path", r.path).doc("Absolute path to explore (directory or file)"));
  v(field("max_tokens", r.max_tokens)
        .doc(
            "Approximate token budget for the response (default: 4000). Controls how many entries are listed "
            "before truncation."));
  v(field("depth", r.depth)
        .doc("Directory depth to explore (default: 2). Level 1 = children, level 2 = grandchildren, etc."));
  v(field("compute_sizes", r.compute_sizes)
        .doc("When true, compute recursive sizes for directories (slower but gives total_size). Default: "
             "false."));
  // The record has no member for scan_id, so a further page is asked for by repeating path, depth
  // and compute_sizes with a new offset.
  v(field("offset", r.offset)
        .doc("Line offset for pagination. First call returns scan_id; subsequent calls with same "
             "path/depth/compute_sizes serve from cache. Default: 0."));
}

// js is required; without it the read fails with "missing field `js`".
struct EvalFrontendParams {
  std::string js;
};

template <class V>
void describe(V& v, EvalFrontendParams& r) {
  v.record("EvalFrontendParams");
  v(codec::field("js", r.js)
        .doc(
            "JavaScript to evaluate in the desktop app's web view. Runs inside an async IIFE — use `return`\n"
            "to pass back a value. The result is JSON-serialized. Examples:\n"
            "`return document.title` → current page title\n"
            "`return JSON.stringify(window.__appState)` → serialized app state"));
}

// The identifier's format is told to the agent in the text alone. To the reader it is an ordinary
// string.
struct AttachPhotoParams {
  std::string uuid;
};

template <class V>
void describe(V& v, AttachPhotoParams& r) {
  v.record("AttachPhotoParams");
  v(codec::field("uuid", r.uuid)
        .doc("Apple PhotoKit local identifier of the photo (the same UUID found\n"
             "in `query_assets` results under the `photo_uuid` column). Format is\n"
             "`XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX`."));
}

// Neither end of the list's length is checked while reading: an empty list and one of eleven both
// give a record. The limit of 10 must be kept where the record is used.
struct AttachPhotosParams {
  std::vector<std::string> uuids;
};

template <class V>
void describe(V& v, AttachPhotosParams& r) {
  v.record("AttachPhotosParams");
  v(codec::field("uuids", r.uuids)
        .doc("List of Apple PhotoKit UUIDs to fetch. Max 10 per call (each photo\n"
             "is a ~50–100 KB JPEG and large MCP results slow Claude down)."));
}

struct RevealInPhotosParams {
  std::string uuid;
};

template <class V>
void describe(V& v, RevealInPhotosParams& r) {
  v.record("RevealInPhotosParams");
  v(codec::field("uuid", r.uuid).doc("Apple PhotoKit local identifier of the photo to reveal."));
}

// dest_path may be left out or null, and both leave it empty, which stands for the exports
// directory. It must be told apart from an empty string, which counts as a set value.
struct ExportAssetParams {
  std::string uuid;
  std::optional<std::string> dest_path;
};

template <class V>
void describe(V& v, ExportAssetParams& r) {
  using codec::field;
  v.record("ExportAssetParams");
  v(field("uuid", r.uuid)
        .doc("Apple PhotoKit local identifier of the photo (the `photo_uuid` column\n"
             "in query_assets / search_ocr results). Format\n"
             "`XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX`."));
  v(field("dest_path", r.dest_path)
        .doc("Absolute destination path to write the image file to (e.g.\n"
             "`/Users/me/receipts/le-mistral.heic`). Parent directories are created.\n"
             "When omitted, the file is written to a cache exports directory and the\n"
             "path is returned. The file extension is auto-detected from the image\n"
             "bytes when the destination has none."));
}

// paths must be present but may be an empty list. An empty title is kept as a set value, so test
// for presence and for emptiness separately.
struct OpenReviewParams {
  std::vector<std::string> paths;
  std::optional<std::string> title;
  std::optional<std::string> preview;
};

template <class V>
void describe(V& v, OpenReviewParams& r) {
  using codec::field;
  v.record("OpenReviewParams");
  v(field("paths", r.paths)
        .doc("The Markdown files to show, in order: paths relative to the vault, or absolute (a draft in the "
             "team's\nfolder). A folder shows every Markdown file in it, in name order."));
  // or_default adds a default of null to the schema. An optional field may be left out without it
  // too, as dest_path above.
  v(field("title", r.title)
        .or_default()
        .doc("What the person is looking at, e.g. \"Draft: comparison page vs Harvest\". Shown above the "
             "files."));
  v(field("preview", r.preview)
        .or_default()
        .doc("For a website draft: the page as it will look on the site, at the site's dev-preview URL or a "
             "local\n`npm run dev` URL you started (http or https). The view then shows that page beside the "
             "Markdown and reloads\nit when the file changes. Leave it out for anything that is not a web "
             "page."));
}

// A single required string: null is refused and does not count as left out.
struct OpenTranscriptionParams {
  std::string path;
};

template <class V>
void describe(V& v, OpenTranscriptionParams& r) {
  v.record("OpenTranscriptionParams");
  v(codec::field("path", r.path)
        .doc("The recording's file in the library (the Markdown path `transcribe`, `search_transcriptions` "
             "and\n"
             "`list_recent_items` give), or the recording itself (the audio or video file you transcribed). "
             "Relative paths\nare against the vault."));
}

// A list even for one photo: a bare string such as "A-1" is refused with "expected a sequence".
struct RequestCaptionsParams {
  std::vector<std::string> uuids;
};

template <class V>
void describe(V& v, RequestCaptionsParams& r) {
  v.record("RequestCaptionsParams");
  // The restriction to confirmed receipts is an instruction to the agent; the record carries plain
  // identifiers and cannot show whether they were confirmed.
  v(codec::field("uuids", r.uuids)
        .doc("PhotoKit local identifiers (the `photo_uuid` column) of the photos to\n"
             "caption on demand — pass ONLY the user-confirmed receipts, never the\n"
             "whole library."));
}

}  // namespace tavrin::mcp
