/*
 * Normalises UTF-8 through ICU. to_nfc and to_nfd differ only in the getter they pass to
 * normalized, which returns the input as it stands when ICU fails.
 */
#include "text/normal_form.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace tavrin::text {

namespace {

using Instance = const icu::Normalizer2* (*)(UErrorCode&);

std::string normalized(std::string_view s, Instance instance) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = instance(status);
  if (U_FAILURE(status) || form == nullptr) return std::string(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  form->normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, status);
  // The sink writes into `out` as it goes, so after a failure it may hold part of the text and is
  // dropped.
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

}  // namespace

std::string to_nfc(std::string_view s) {
  return normalized(s, icu::Normalizer2::getNFCInstance);
}

std::string to_nfd(std::string_view s) {
  return normalized(s, icu::Normalizer2::getNFDInstance);
}

}  // namespace tavrin::text
