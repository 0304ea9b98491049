// The rules by which a number is read from a request value, a cookie or a
// stored text: one table of inputs, each read by every rule.
#include "framework/numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zurvafun {
namespace {

using Read = std::optional<double>;
// `no` is the expected result wherever a rule refuses the input. Because EXPECT_EQ compares
// optionals, an absent result matches only `no`, so a read of 0 still counts as a read.
constexpr Read no = std::nullopt;

// Widens whatever optional number a rule returns to `std::optional<double>`, so every column of
// the table compares against one type. An absent result stays absent.
template <class T>
Read asRead(const std::optional<T>& n) {
  return n ? Read(double(*n)) : no;
}

// One row of the table. Each `Read` field holds the result expected from the rule of the same name
// for `input`, or `no` where that rule must refuse it.
struct Case {
  const char* what;
  Variant input;
  Read digits, guarded, guarded16, floored, money;
};

// Wraps a C string as a string Variant, so the text rows differ in type from the Empty, Null,
// boolean and double rows.
Variant text(const char* s) { return Variant(std::string(s)); }

// `numbers::money` answers with a Variant, not a number. An accepted value must come back typed
// Currency before `toNumber` turns it into a `Read`. A refused input returns `no` without the type
// check.
Read moneyRead(const Variant& value) {
  const std::optional<Variant> sum = numbers::money(value);
  if (!sum) return no;
  EXPECT_EQ(sum->type(), VarType::Currency);
  return toNumber(*sum);
}

// For example, "3.5" is refused by `digits`. `guarded` and `guarded16` round it half to even,
// giving 4, while `floored` gives 3 and `money` keeps 3.5. The row "9999999.99" rounds to 10000000
// under `guarded`, which `guarded16` refuses.
TEST(NumberRulesTest, EveryRuleOnOneTableOfInputs) {
  const Case cases[] = {
      // what                  input                  digits  guarded  guarded16  floored  money
      {"Empty", Variant(), no, no, no, no, no},
      {"Null", Variant::null(), no, no, no, no, no},
      {"True", Variant(true), no, -1, -1, -1, no},
      {"\"\"", text(""), no, no, no, no, no},
      {"blanks", text("  "), no, no, no, no, no},
      {"plain", text("12"), 12, 12, 12, 12, 12},
      {"blanks around", text(" 12 "), 12, 12, 12, 12, 12},
      {"plus", text("+12"), 12, 12, 12, 12, no},
      {"minus", text("-12"), -12, -12, -12, -12, no},
      {"leading zeros", text("0012"), 12, 12, 12, 12, 12},
      {"sign alone", text("-"), no, no, no, no, no},
      {"sign and blank", text("- 12"), no, no, no, no, no},
      {"fraction", text("2.5"), no, 2, 2, 2, 2.5},
      {"fraction rounds to even", text("3.5"), no, 4, 4, 3, 3.5},
      {"negative fraction", text("-0.5"), no, 0, 0, -1, no},
      {"hundredths", text("1.23"), no, 1, 1, 1, 1.23},
      {"thousandths", text("1.234"), no, 1, 1, 1, no},
      {"point without decimals", text("1."), no, 1, 1, 1, no},
      {"point without units", text(".5"), no, 0, 0, 0, no},
      {"grouping", text("1,000"), no, 1000, 1000, 1000, no},
      {"hexadecimal", text("&H10"), no, 16, 16, 16, no},
      {"exponent", text("1e3"), no, 1000, 1000, 1000, no},
      {"tab before", text("\t12"), no, 12, 12, 12, no},
      {"trailing letter", text("12a"), no, no, no, no, no},
      {"largest sum", text("9999999.99"), no, 10000000, no, 9999999, 9999999.99},
      {"eight digits", text("10000000"), 10000000, 10000000, no, 10000000, no},
      {"largest 32-bit", text("2147483647"), 2147483647, 2147483647, no, 2147483647, no},
      {"past 32 bits", text("2147483648"), no, no, no, 2147483648, no},
      {"smallest 32-bit", text("-2147483648"), -2147483648.0, -2147483648.0, no, -2147483648.0, no},
      {"past 16 bits", text("32768"), 32768, 32768, no, 32768, 32768},
      {"eleven digits", text("00000000012"), no, 12, 12, 12, no},
      {"sixteen characters", text("0000000000000012"), no, no, no, 12, no},
      {"a whole double", Variant(7.0), 7, 7, 7, 7, no},
      {"a fractional double", Variant(7.5), no, 8, 8, 7, no},
      {"a double past 32 bits", Variant(3e9), no, no, no, 3e9, no},
  };
  // Every row goes through all five rules, and `c.what` names the row when a check fails.
  for (const Case& c : cases) {
    EXPECT_EQ(asRead(numbers::digits(c.input)), c.digits) << c.what;
    EXPECT_EQ(asRead(numbers::guarded(c.input)), c.guarded) << c.what;
    EXPECT_EQ(asRead(numbers::guarded16(c.input)), c.guarded16) << c.what;
    // `floored` is compared as it is, without `asRead`; rows such as "past 32 bits" expect it to
    // keep values beyond 32 bits.
    EXPECT_EQ(numbers::floored(c.input), c.floored) << c.what;
    EXPECT_EQ(moneyRead(c.input), c.money) << c.what;
  }
}

TEST(NumberRulesTest, PageNumbersStayWithinThePages) {
  struct Page {
    Variant requested;
    long clamped, rounded;  // of 5 pages
  };
  const Page cases[] = {
      {Variant(), 1, 1},   {text(""), 1, 1},      {text("3"), 3, 3}, {text("2.5"), 2, 2},
      {text("2.7"), 2, 3}, {text("3.5"), 3, 4},   {text("0"), 1, 1}, {text("-4"), 1, 1},
      {text("9"), 5, 5},   {text("1e300"), 5, 5},
  };
  for (const Page& p : cases) {
    EXPECT_EQ(numbers::clampedPage(p.requested, 5), p.clamped) << p.requested.str();
    EXPECT_EQ(numbers::roundedPage(p.requested, 5), p.rounded) << p.requested.str();
  }
  // A list without pages still shows page 1.
  EXPECT_EQ(numbers::clampedPage(text("3"), 0), 1);
  EXPECT_EQ(numbers::roundedPage(text("3"), 0), 1);
}

}  // namespace
}  // namespace zurvafun
