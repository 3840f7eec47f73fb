// Runs the project's own readers and writers of question cards and bill files over texts read
// from standard input, for tests/quobel/bill_card_yaml_fuzz.py to hold against YAML readers.
//
// Input: records "<op> <byte count>\n<bytes>", op one of "card", "answer" (a JSON object of the
// card's `text` and the answer's `words`), "approve", "bill", "scalar" (a text as a plain YAML
// scalar) and "reemit" (a YAML text read and written again, as an entity's field edit does).
// Output: one JSON object a line per record.
#include <cstdint>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/yaml_codec.h"
#include "codec/yaml_scalar.h"
#include "decisions/money_round/bills.h"
#include "decisions/question_cards/question_cards.h"

namespace {

using namespace tavrin::decisions;

constexpr std::string_view kVault = "/home/ana/Quobel";
constexpr std::string_view kName = "2026-10-24-payee";

// A stand-in for the person's keyed stamp: FNV-1a over the covered text.
std::string stamp_of(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", h);
}
bool stamp_matches(std::string_view text, std::string_view stamp) {
  return stamp == stamp_of(text);
}

nlohmann::json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json refusal_of(const tavrin::Result<std::string>& written) {
  return written ? nlohmann::json(nullptr) : nlohmann::json(written.error().outermost());
}

nlohmann::json card(const std::string& text, std::string_view words = "Yes, \"pay\" it\tnow") {
  nlohmann::json out;
  const auto read = parse_question_card(text);
  out["card"] = static_cast<bool>(read);
  if (read) {
    out["slug"] = read->slug;
    out["status"] = read->status;
    out["question"] = read->question;
    out["answer"] = optional_text(read->answer);
    out["period"] = optional_text(read->period);
  }
  out["refusal"] = optional_text(card_rewrite_refusal(text));
  const auto answered = answered_question_card(text, words, "2026-10-24T09:00:00Z");
  const auto dismissed = dismissed_question_card(text, std::string_view("Not mine"), "2026-10-24T09:00:00Z");
  out["answer_refusal"] = refusal_of(answered);
  out["dismiss_refusal"] = refusal_of(dismissed);
  out["answered"] = answered.value_or(text);
  out["dismissed"] = dismissed.value_or(text);
  return out;
}

nlohmann::json answer(const std::string& input) {
  const auto given = nlohmann::json::parse(input);
  return card(given.at("text").get<std::string>(), given.at("words").get<std::string>());
}

// The OK as the app writes it, stamped; the text unchanged when the app would refuse it.
nlohmann::json approve(const std::string& text) {
  const std::string at = "2026-10-24T09:00:00Z";
  const std::string draft = approve_bill_text(text, at, "");
  nlohmann::json out;
  const auto approved = approved_bill_text(text, at, stamp_of(bill_ok_stamp_text(kVault, kName, draft)));
  out["approved"] = approved.value_or(text);
  out["refusal"] = refusal_of(approved);
  return out;
}

nlohmann::json scalar(const std::string& text) {
  using tavrin::codec::YamlPlainReading;
  nlohmann::json out;
  const YamlPlainReading reading = tavrin::codec::yaml_plain_reading(text);
  out["reading"] = reading == YamlPlainReading::text        ? "text"
                   : reading == YamlPlainReading::timestamp ? "timestamp"
                   : reading == YamlPlainReading::other     ? "other"
                                                            : "refused";
  out["plain"] = tavrin::codec::yaml_plain_reads_as_text(text);
  out["needs_quotes"] = tavrin::codec::yaml_text_needs_quotes(text);
  return out;
}

nlohmann::json reemit(const std::string& text) {
  nlohmann::json out;
  auto value = tavrin::codec::from_yaml<tavrin::codec::YamlValue>(text);
  auto written = value ? tavrin::codec::to_yaml(*value) : tavrin::Result<std::string>(std::string());
  out["written"] = value && written ? nlohmann::json(*written) : nlohmann::json(nullptr);
  return out;
}

nlohmann::json bill(const std::string& text) {
  nlohmann::json out;
  out["says_approved"] = bill_file_says_approved(text);
  const auto problems = bill_payable_problems(kVault, kName, text, &stamp_matches);
  out["payable"] = !problems;
  out["problems"] = problems ? nlohmann::json(*problems) : nlohmann::json::array();
  nlohmann::json values = nlohmann::json::object();
  for (const char* key : {"status", "approved_at", "approved_amount", "approved_iban", "approved_reference",
                          "approved_due", "approved_payee", "approved_currency", "approved_stamp", "amount",
                          "iban", "reference", "due", "payee", "currency"})
    values[key] = optional_text(bill_file_field(text, key));
  out["values"] = values;
  out["withdrawn"] = optional_text(withdraw_bill_ok_text(text));
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string op;
  std::size_t size = 0;
  while (std::cin >> op >> size) {
    std::cin.get();  // the line feed
    std::string text(size, '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(size));
    nlohmann::json out = op == "card"      ? card(text)
                         : op == "answer"  ? answer(text)
                         : op == "approve" ? approve(text)
                         : op == "scalar"  ? scalar(text)
                         : op == "reemit"  ? reemit(text)
                                           : bill(text);
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
