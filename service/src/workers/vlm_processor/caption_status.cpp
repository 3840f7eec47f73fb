/*
 * Renders a note's typed states as the text record that a caption job reports, then that record as
 * JSON. caption_status_of fills the record from the parsed note, and caption_status_json writes it
 * out without looking at the note again. Both the record and the public overloads get their words
 * from one template, so the spelling stays the same.
 */
#include "workers/vlm_processor/caption_status.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "codec/describe.h"
#include "codec/json_members.h"

namespace tavrin::workers {
namespace {

// The wire words with their underscores dropped are the variant names, lower-cased.
template <class E>
std::string variant_text(E value) {
  std::string word(codec::enum_word(value));
  // std::remove only shifts the kept characters forward and returns their new end; erase cuts the
  // leftover tail, so "not_applicable" becomes "notapplicable".
  word.erase(std::remove(word.begin(), word.end(), '_'), word.end());
  return word;
}

template <class E>
std::optional<std::string> optional_text(const std::optional<E>& value) {
  // An absent state stays absent, so the JSON can show null.
  if (!value) return std::nullopt;
  return variant_text(*value);
}

}  // namespace

std::string status_variant_text(models::AssetStatus s) {
  return variant_text(s);
}
std::string status_variant_text(models::VisualStatus s) {
  return variant_text(s);
}
std::string status_variant_text(models::AudioStatus s) {
  return variant_text(s);
}

std::string caption_media_kind(const models::AssetFrontmatter& fm) {
  return fm.media_type.value_or("photo");
}

CaptionStatusUpdate caption_status_of(const std::string& file_path, const models::AssetFrontmatter& fm) {
  return {file_path, variant_text(fm.status), optional_text(fm.audio_status), optional_text(fm.visual_status),
          caption_media_kind(fm)};
}

nlohmann::ordered_json caption_status_json(const CaptionStatusUpdate& u) {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  nlohmann::ordered_json out;
  out["file_path"] = u.file_path;
  out["status"] = codec::text_or_null<nlohmann::ordered_json>(u.status);
  out["audio_status"] = codec::text_or_null<nlohmann::ordered_json>(u.audio_status);
  out["visual_status"] = codec::text_or_null<nlohmann::ordered_json>(u.visual_status);
  out["media_type"] = u.media_type;
  return out;
}

}  // namespace tavrin::workers
