/*
 * Feeds hand-built part lists to read_transcription_form and checks the options or the error that
 * comes back. One test sends a full request, one leaves fields out or neutral to see the defaults,
 * and one breaks a single field per case. Errors are compared as whole strings, so rewording a
 * message or changing a limit in the parser means changing the table here as well.
 */
#include "transcription_form.h"

#include <gtest/gtest.h>

namespace tavrin::wirrel {
namespace {

// The content is kept as a view, so pass literals or strings that outlive the part, not a
// temporary std::string.
FormPart part(std::string name, std::string_view content) {
  return {std::move(name), std::nullopt, "", content};
}

TEST(TranscriptionFormTest, ReadsTheServiceRequest) {
  const std::vector<FormPart> parts = {
      {"file", "memo.m4a", "application/octet-stream", "bytes"},
      part("stream", "true"),
      part("language", "de"),
      part("translate", "true"),
      part("n_threads", "7"),
      part("beam_size", "5"),
      part("sampling_strategy", "beam_search"),
      part("prompt", "Quobel, Halvetic"),
  };
  auto form = read_transcription_form(parts);
  ASSERT_TRUE(form) << form.error().to_string();
  // Compares addresses: the form must point at the caller's own element, not at a copy.
  EXPECT_EQ(form->file, &parts[0]);
  EXPECT_EQ(form->options.language, "de");
  EXPECT_TRUE(form->options.translate);
  // 7 is more than default_thread_count can return, so it can only have come from the request.
  EXPECT_EQ(form->options.n_threads, 7);
  EXPECT_TRUE(form->options.beam_search);
  EXPECT_EQ(form->options.beam_size, 5);
  EXPECT_EQ(form->options.prompt, "Quobel, Halvetic");
}

TEST(TranscriptionFormTest, DefaultsDetectTheLanguageWithBeamSearch) {
  // Both spellings must leave the language unset; the unknown "tone" part must not cause an error.
  for (std::string_view language : {"auto", ""}) {
    const std::vector<FormPart> parts = {part("file", "x"), part("language", language), part("tone", "warm")};
    auto form = read_transcription_form(parts);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->options.language, std::nullopt);
    EXPECT_FALSE(form->options.translate);
    EXPECT_EQ(form->options.n_threads, default_thread_count());
    EXPECT_TRUE(form->options.beam_search);
    EXPECT_EQ(form->options.prompt, "");
  }
  // The part list is a temporary that is gone after this statement, so `greedy->file` must not be
  // used below; the options hold their own values.
  auto greedy = read_transcription_form({part("file", "x"), part("sampling_strategy", "greedy")});
  ASSERT_TRUE(greedy);
  EXPECT_FALSE(greedy->options.beam_search);
}

TEST(TranscriptionFormTest, RefusesBadFields) {
  struct Case {
    std::vector<FormPart> parts;
    std::string error;
  };
  // Cases after the first carry a "file" part to get past the check for it. 0 and 17 lie just
  // outside the ranges 1 to 256 and 1 to 16.
  const Case cases[] = {
      {{part("stream", "true")}, "missing form field `file`"},
      {{part("file", "x"), part("language", "xx")}, "unknown language `xx`"},
      {{part("file", "x"), part("n_threads", "0")},
       "invalid value for `n_threads`: expected an integer from 1 to 256"},
      {{part("file", "x"), part("n_threads", "4x")},
       "invalid value for `n_threads`: expected an integer from 1 to 256"},
      {{part("file", "x"), part("beam_size", "17")},
       "invalid value for `beam_size`: expected an integer from 1 to 16"},
      {{part("file", "x"), part("translate", "yes")},
       "invalid value for `translate`: expected true or false"},
      {{part("file", "x"), part("sampling_strategy", "nucleus")},
       "invalid value for `sampling_strategy`: expected beam_search or greedy"},
  };
  for (const auto& c : cases) {
    auto form = read_transcription_form(c.parts);
    ASSERT_FALSE(form) << c.error;
    EXPECT_EQ(form.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace tavrin::wirrel
