/*
 * Finds cut positions in UTF-8 text and returns views into the caller's bytes. Code point
 * functions step with next_char; the cluster functions ask a per-thread ICU iterator for
 * boundaries and fall back to code points when ICU reports a failure. That iterator is shared by
 * the calls on a thread, so each function sets its own text before moving it.
 */
#include "text/truncate.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace tavrin::text {

namespace {

// Byte offset after the next character starting at `i`.
int32_t next_char(std::string_view s, int32_t i) {
  // U8_NEXT advances i itself; on ill-formed input it still moves forward, so loops built on this
  // end.
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  (void)c;
  return i;
}

// Break iterators are costly to make and not safe to share, so each thread keeps one.
icu::BreakIterator* grapheme_iterator() {
  // The initializer runs once per thread. If creation fails, the null pointer is kept too, and
  // later calls on that thread take their fallback without trying again.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  // The thread keeps ownership; callers must not delete the iterator or hand it to another thread.
  return it.get();
}

}  // namespace

std::string_view first_chars(std::string_view s, std::size_t count) {
  int32_t i = 0;
  const auto size = static_cast<int32_t>(s.size());
  for (std::size_t n = 0; n < count && i < size; ++n) i = next_char(s, i);
  return s.substr(0, static_cast<std::size_t>(i));
}

std::string_view prefix_within_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  int32_t i = 0;
  const auto size = static_cast<int32_t>(s.size());
  while (i < size) {
    const int32_t next = next_char(s, i);
    // next is the end of the character, so one that would cross the limit is left out whole.
    if (static_cast<std::size_t>(next) > max_bytes) break;
    i = next;
  }
  return s.substr(0, static_cast<std::size_t>(i));
}

std::string_view truncate_at_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  icu::BreakIterator* it = grapheme_iterator();
  if (!it) return prefix_within_bytes(s, max_bytes);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return prefix_within_bytes(s, max_bytes);
  it->setText(ut, status);
  std::size_t cut = 0;
  // preceding finds the last boundary strictly before its argument, so the + 1 lets a cluster end
  // exactly at max_bytes. In "ae" plus a two-byte accent plus "z" the boundaries are 0, 1, 4 and
  // 5: a limit of 3 asks before 4 and cuts at 1, a limit of 4 asks before 5 and cuts at 4.
  if (U_SUCCESS(status)) {
    // On UTF-8 text the iterator's positions are byte offsets.
    const int32_t at = it->preceding(static_cast<int32_t>(max_bytes) + 1);
    if (at != icu::BreakIterator::DONE) cut = static_cast<std::size_t>(at);
  } else {
    cut = prefix_within_bytes(s, max_bytes).size();
  }
  utext_close(ut);
  return s.substr(0, cut);
}

std::vector<std::string_view> grapheme_clusters(std::string_view s) {
  std::vector<std::string_view> out;
  const auto size = static_cast<int32_t>(s.size());
  icu::BreakIterator* it = grapheme_iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = it ? utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status) : nullptr;
  if (ut && U_SUCCESS(status)) it->setText(ut, status);
  // Covers a missing iterator, a failed open and a failed setText alike; the text is then split by
  // code points.
  if (!ut || U_FAILURE(status)) {
    for (int32_t i = 0; i < size;) {
      const int32_t next = next_char(s, i);
      out.push_back(s.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(next - i)));
      i = next;
    }
  } else {
    // On UTF-8 text the iterator's positions are byte offsets.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
      out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  // ut is null when there was no iterator to open it for.
  if (ut) utext_close(ut);
  return out;
}

std::string_view first_clusters(std::string_view s, std::size_t count) {
  icu::BreakIterator* it = grapheme_iterator();
  if (!it) return first_chars(s, count);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return first_chars(s, count);
  it->setText(ut, status);
  // Starts as the whole text, which stays the answer when next runs out of boundaries and returns
  // DONE, or when count is too large for its int32_t argument.
  std::size_t cut = s.size();
  if (U_SUCCESS(status)) {
    // On UTF-8 text the iterator's positions are byte offsets; next(n) stops at the end.
    it->first();
    if (count == 0) {
      cut = 0;
    } else if (count <= static_cast<std::size_t>(INT32_MAX)) {
      const int32_t at = it->next(static_cast<int32_t>(count));
      if (at != icu::BreakIterator::DONE) cut = static_cast<std::size_t>(at);
    }
  } else {
    cut = first_chars(s, count).size();
  }
  utext_close(ut);
  return s.substr(0, cut);
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  int32_t i = 0;
  const auto size = static_cast<int32_t>(s.size());
  while (i < size) {
    i = next_char(s, i);
    ++n;
  }
  return n;
}

}  // namespace tavrin::text
