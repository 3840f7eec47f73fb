// The values of a bill that the person's OK covers, each read one way only: the amount as a
// positive number in its currency's minor units, the currency, the IBAN by its check digits and
// the payee's letters in one script. The app's pay control and the night's payment check both
// read them here, so that the person, the paying round and the bank read the same thing. Pure
// but for today's date; the app's own dated list tells the currencies, ICU's data the scripts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// The minor digits of a currency in use today, by its ISO 4217 code in capitals (2 for "EUR", 0
// for "JPY", 3 for "KWD"); none for any other text, precious metals, funds and test codes among
// them, and for a code ISO 4217's amendments ended (BGN since the euro of 2026) or not made yet.
std::optional<int> currency_minor_digits(std::string_view code);
// The same on `day` ("YYYY-MM-DD", UTC).
std::optional<int> currency_minor_digits_on(std::string_view code, std::string_view day);

// The currency a bill is paid in: the code closing its `amount` ("295.00 EUR") or, without one,
// its `currency` value. Fails with why (a clause that follows the amount) when neither names a
// currency in use, or when the two name different ones.
std::expected<std::string, std::string> bill_currency(std::string_view amount,
                                                      std::optional<std::string_view> currency);

struct BillAmount {
  std::int64_t minor_units = 0;  // 29500 for "295.00 EUR"
  int minor_digits = 2;
  friend bool operator==(const BillAmount&, const BillAmount&) = default;
};

// The digits a payment amount may have in all, so that every reader (a program reading it as a
// double among them) reads the same number.
inline constexpr int kAmountSignificantDigits = 15;

// The amount of a bill in `currency` (a code closing the text is left aside): digits, the whole
// part grouped in threes by single spaces or by the mark that is not the decimal one, at most
// the currency's minor digits after a "." or "," decimal mark. Fails with why, as a clause that
// follows the value ("is not above zero"), for a sign, zero, a leading 0, more minor digits than
// the currency has, a mark followed by three digits that reads as a decimal mark to some and a
// group to others ("295.001"), more than kAmountSignificantDigits digits, or anything else.
std::expected<BillAmount, std::string> payable_amount(std::string_view amount, std::string_view currency);

// Why `iban` is not an account number that reads one way, as a clause that follows the value;
// none when it is: capitals and digits in groups of single spaces, the country's two letters and
// two check digits first, 15 to 34 characters, and the ISO 13616 check (mod 97) holding.
std::optional<std::string> iban_problem(std::string_view iban);

// Whether the text begins as an IBAN does, its check digits aside: two capitals naming a country
// of ISO 13616's registry, then two digits ("FI22 1234 …", "FI221234…"). A reference written so
// is an account number, whatever its check digits say.
bool looks_like_iban(std::string_view text);

// The IBAN's letters and digits in groups of four, as banks print it ("FI21 1234 5600 0007 85");
// the text unchanged when it holds anything but ASCII letters, digits and spaces.
std::string iban_grouped(std::string_view iban);

// The characters of a name that make it look like another one: where its letters mix scripts
// beyond what ICU's moderately restrictive level allows (a Cyrillic "е" among Latin letters),
// those outside its main script; where they are all of one other script and read as Latin
// letters ("АВС"), all of them; among Latin letters, every letter of another script that
// Unicode's confusables table reads as an ASCII one (Armenian "օ", Hebrew "ס"), and small
// capitals ("ᴏ"); digits of another script. Empty for a name that reads as itself.
std::vector<char32_t> lookalike_characters(std::string_view name);

// Whether a letter reads as a digit beside digits: one whose skeleton by ICU's confusables table
// is a digit's ("l" and "I" as 1, "O" as 0, "Ʒ" as 3, "Ƽ" as 5), and the small "o".
bool reads_as_digit(char32_t c);
// The digit such a letter draws as ('1' for "l", '0' for "O" and "o"); none for any other.
std::optional<char> drawn_digit(char32_t c);

// A Latin letter of the phonetic alphabets rather than of a language's: small capitals and the
// like ("ᴇᴜʀ", "ᴏ"), which read as the capitals or small letters beside them without being them.
bool phonetic_latin_letter(char32_t c);

// The text with each letter of a script other than Latin that reads as a Latin letter (by the
// confusables table lookalike_characters reads, "Е" of Cyrillic as "E") written as that letter,
// in words that hold Latin letters or digits; other characters and words as they are.
std::string lookalikes_folded(std::string_view text);

}  // namespace tavrin::decisions
