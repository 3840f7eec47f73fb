#include "text/ascii_transliterate.h"

#include <unicode/ustring.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrin::text {

namespace {

struct TransliteratorCloser {
  void operator()(UTransliterator* t) const { utrans_close(t); }
};

// One transliterator per thread: ICU's transliterators must not be used by two threads at once,
// and opening one compiles its rules, which is too slow to repeat for every name.
UTransliterator* ascii_transliterator() {
  thread_local std::unique_ptr<UTransliterator, TransliteratorCloser> t = [] {
    static constexpr UChar kId[] = u"Any-Latin; Latin-ASCII";
    UErrorCode status = U_ZERO_ERROR;
    UTransliterator* opened = utrans_openU(kId, -1, UTRANS_FORWARD, nullptr, 0, nullptr, &status);
    return std::unique_ptr<UTransliterator, TransliteratorCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return t.get();
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_ascii_transliteration(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  UTransliterator* t = ascii_transliterator();
  if (!t) return std::string(s);

  // Ill-formed bytes become U+FFFD, which has no ASCII form.
  constexpr UChar32 kReplacement = 0xFFFD;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), kReplacement, nullptr,
                       &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(s);
  std::vector<UChar> source(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(source.data(), length, &length, s.data(), static_cast<int32_t>(s.size()), kReplacement,
                       nullptr, &status);
  if (U_FAILURE(status)) return std::string(s);

  // Room to grow: one character can become several ("ß" gives "ss", a CJK one a syllable); a
  // text that outgrows the guess is done again with more.
  std::size_t capacity = source.size() * 4 + 16;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<UChar> work(source);
    work.resize(capacity);
    int32_t text_length = length;
    int32_t limit = length;
    status = U_ZERO_ERROR;
    utrans_transUChars(t, work.data(), &text_length, static_cast<int32_t>(work.size()), 0, &limit, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = std::max(capacity * 4, static_cast<std::size_t>(text_length) + 16);
      continue;
    }
    if (U_FAILURE(status)) return std::string(s);
    std::string out(static_cast<std::size_t>(text_length) * 3 + 4, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, work.data(), text_length, &status);
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
  }
  return std::string(s);
}

}  // namespace tavrin::text
