// Reading the agent's draft letter to the accountant: header values written in the front matter
// or as (bold) header lines of the body, the HTML entities agents leave in them, the body's
// paragraphs and the greeting. Pure functions over texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// The value of a front-matter line "Name: value" (name case-blind), one pair of enclosing double
// quotes dropped; none when the line is another key or the value is blank.
std::optional<std::string> letter_front_matter_value(std::string_view line, std::string_view name);

// The value of a body line "**Name:** value", "**Name**: value" or "Name: value" (case-blind,
// list markers ignored); the first form that matches decides, so a blank value there is none.
std::optional<std::string> letter_header_value(std::string_view line, std::string_view name);

// "&lt;", "&gt;", "&quot;", "&#39;" and last "&amp;" decoded (case counts); nothing else.
std::string decode_html_entities(std::string_view text);

// The letter's paragraphs: lines joined by spaces, or by line feeds after a hard break (a final
// backslash or two spaces); a blank line or the start of a list, quote or heading begins a new one.
std::vector<std::string> letter_paragraphs(std::string_view text);

// The readable part of a name before the first separator ("Ledger Partners — main office" gives
// "Ledger Partners", "Ledger & Co <books@ledger.example>" gives "Ledger & Co"); none when it
// holds no letter.
std::optional<std::string> person_display_name(std::string_view text);

// "Dear <name>," or "Hello,".
std::string letter_greeting(std::string_view accountant_name);

}  // namespace tavrin::decisions
