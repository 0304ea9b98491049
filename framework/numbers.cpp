/*
 * Turns request, cookie and stored values into numbers by rules that each refuse with
 * std::nullopt. `digits` parses plain decimal text by hand, and `money` checks the exact shape
 * before CCur. `guarded` and `guarded16` run the language's conversion behind a
 * length-and-IsNumeric guard. The page helpers share one clamp and differ only in rounding.
 */
#include "framework/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/text.h"

namespace zurvafun::numbers {

namespace {

constexpr double kLongest = 2147483647.0, kLowest = -2147483648.0;

// What the numeric guard lets through: a number of at most 15 characters.
bool passesTheGuard(const Variant& value) {
  return !value.isEmpty() && !value.isNull() && IsNumeric(value) && Len(value.str()) <= 15;
}

// The converted number, or std::nullopt when the conversion overflows.
template <class Convert>
auto converted(const Variant& value, Convert convert) -> std::optional<decltype(convert(value))> {
  if (!passesTheGuard(value)) return std::nullopt;
  try {
    return convert(value);
  } catch (const VbError& e) {
    // Only an overflow becomes a refusal; any other conversion error still reaches the caller.
    if (e.number() != err::Overflow) throw;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> digits(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  // At most ten digits keeps the long long from overflowing (9999999999 fits); a lone sign leaves
  // nothing and is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (negative) n = -n;
  // "2147483648" passes the length test but is refused here; "-2147483648" is accepted.
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return std::int32_t(n);
}

std::optional<std::int32_t> digits(const Variant& value) {
  if (value.isString()) return digits(std::string_view(value.stringValue()));
  // Booleans are refused alongside values that are not numbers.
  if (!value.isNumber() || value.type() == VarType::Boolean) return std::nullopt;
  const double n = toNumber(value);
  // 3.5 is refused as not whole, and 2147483648.0 as beyond 32 bits.
  if (n != std::floor(n) || n < kLowest || n > kLongest) return std::nullopt;
  return std::int32_t(n);
}

std::optional<Variant> money(const Variant& value) {
  if (!value.isString()) return std::nullopt;
  std::string_view text = value.stringValue();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const auto allDigits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Seven whole digits cap the sum at 9999999.99; ".5" is refused for an empty whole part.
  if (whole.empty() || whole.size() > 7 || !allDigits(whole)) return std::nullopt;
  if (point != std::string_view::npos) {
    const std::string_view cents = text.substr(point + 1);
    // "12." leaves empty cents and "1.234" three decimals: both refused.
    if (cents.empty() || cents.size() > 2 || !allDigits(cents)) return std::nullopt;
  }
  // The trimmed text is what gets converted.
  return CCur(Variant(std::string(text)));
}

std::optional<std::int32_t> guarded(const Variant& value) {
  return converted(value, [](const Variant& v) { return CLng(v); });
}

std::optional<std::int16_t> guarded16(const Variant& value) {
  return converted(value, [](const Variant& v) { return CInt(v); });
}

std::optional<double> floored(const Variant& value) {
  if (value.isEmpty() || value.str().empty() || !IsNumeric(value)) return std::nullopt;
  return std::floor(toNumber(value));
}

namespace {

// `page` kept within 1..pageCount; a missing or empty value is page 1.
template <class Round>
long pageWithin(const Variant& value, long pageCount, Round round) {
  if (value.isEmpty() || value.isNull() || value.str().empty()) return 1;
  const double page = round(toNumber(value));
  // The negated comparison also sends a NaN to page 1.
  if (!(page >= 1)) return 1;
  // With page 7 and pageCount 5 this gives 5; a pageCount of 0 or less gives 1 instead of 0.
  return page > double(pageCount) ? std::max(pageCount, 1L) : long(page);
}

}  // namespace

long clampedPage(const Variant& value, long pageCount) {
  return pageWithin(value, pageCount, [](double n) { return std::trunc(n); });
}

long roundedPage(const Variant& value, long pageCount) {
  // bankersRound takes halves to even: "2.5" gives 2 and "3.5" gives 4.
  return pageWithin(value, pageCount, [](double n) { return bankersRound(n); });
}

}  // namespace zurvafun::numbers
