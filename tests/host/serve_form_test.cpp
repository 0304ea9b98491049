#include "host/serve/form.h"

#include <gtest/gtest.h>

#include "framework/escape.h"
#include "host/serve/page_encoding.h"

#include <string>
#include <utility>
#include <vector>

namespace zurvafun::serve {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(std::string_view text, Escapes escapes = Escapes::Gbk) {
  host::ValueCollection c;
  addUrlEncodedPairs(text, c, escapes);
  Pairs out;
  for (const std::string& key : c.keys()) out.emplace_back(key, c(key).str());
  return out;
}

TEST(ServeForm, UrlEncodedPairsDecodeGbkEscapes) {
  const struct {
    const char* text;
    Pairs expected;
  } cases[] = {
      {"name=%D6%D0%CE%C4", {{"name", "中文"}}},
      {"%D0%D5%C3%FB=%C0%EE", {{"姓名", "李"}}},  // keys decode too
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},    // empty items skipped
      {"flag&k=", {{"flag", ""}, {"k", ""}}},     // sent without a value: ""
      {"s=a+b%20c", {{"s", "a b c"}}},
      {"x=%ZZ%4", {{"x", "%ZZ%4"}}},     // malformed escapes stay
      {"t=%D6", {{"t", "\uFFFD"}}},      // a lead byte cut short
      {"u=%FFok", {{"u", "\uFFFDok"}}},  // a byte GBK never uses
      {"e=a=b", {{"e", "a=b"}}},         // the value runs to the next "&"
      {"n=a%00b%00", {{"n", "ab"}}},     // a NUL is dropped
      {"n%00k=%00", {{"nk", ""}}},       // from a name too; the value stays ""
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairsOf(c.text), c.expected) << c.text;
}

// What a member typed into a GBK form, as the browser sends it, read by the
// form reader, and written back into a page's text and into a script string
// of a page, as the GBK bytes the page goes out in. A character GBK cannot
// hold comes as its decimal reference, is stored as the character and goes
// out as that reference again, which the browser shows as the character (a
// script gets its \u escapes: it reads no references). Everything else the
// member typed is shown as he typed it.
TEST(ServeForm, TextAGbkFormCannotCarryIsReadAsTheCharacter) {
  const struct {
    const char* typed;
    const char* sent;
    const char* stored;
    const char* html;
    const char* script;
  } cases[] = {
      {"😀", "%26%23128512%3B", "😀", "&#128512;", "\\uD83D\\uDE00"},
      {"📷", "%26%23128247%3B", "📷", "&#128247;", "\\uD83D\\uDCF7"},
      {"𠮷", "%26%23134071%3B", "𠮷", "&#134071;", "\\uD842\\uDFB7"},
      {"喆", "%86%B4", "喆", "\x86\xB4", "\x86\xB4"},  // GBK holds it: sent whole
      {"&amp;", "%26amp%3B", "&amp;", "&amp;amp;", "&amp;"},
      {"&#60;script", "%26%2360%3Bscript", "&#60;script", "&amp;#60;script", "&#60;script"},
      {"&#38;", "%26%2338%3B", "&#38;", "&amp;#38;", "&#38;"},
      {"&#x1F600;", "%26%23x1F600%3B", "&#x1F600;", "&amp;#x1F600;", "&#x1F600;"},
      {"&#55357;", "%26%2355357%3B", "&#55357;", "&amp;#55357;", "&#55357;"},
      {"&#20013;", "%26%2320013%3B", "&#20013;", "&amp;#20013;", "&#20013;"},
      {"<b>'\"", "%3Cb%3E%27%22", "<b>'\"", "&lt;b&gt;&#39;&quot;", "<b>\\'\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    host::ValueCollection form;
    addUrlEncodedPairs(std::string("content=") + c.sent, form);
    const std::string stored = form("content").str();
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(encodePage("<p>" + htmlEscape(stored) + "</p>", {}),
              std::string("<p>") + c.html + "</p>");
    EXPECT_EQ(encodePage("alert('" + jsEscape(stored) + "');", {}),
              std::string("alert('") + c.script + "');");
  }
  // The same from a multipart form.
  MultipartForm multipart(1000, 10);
  ASSERT_TRUE(multipart.beginPart("content", ""));
  ASSERT_TRUE(multipart.append("&#128512;&#38;\xD6\xD0", 16));
  host::ValueCollection form;
  multipart.fill(form);
  EXPECT_EQ(form("content").str(), "😀&#38;中");
}

TEST(ServeForm, RepeatedKeysJoinAndCaseIsIgnored) {
  host::ValueCollection c;
  addUrlEncodedPairs("tag=a&TAG=b&id=1", c);
  EXPECT_EQ(c("tag").str(), "a, b");
  EXPECT_EQ(c("ID").str(), "1");
  EXPECT_TRUE(c("missing").isEmpty());
}

TEST(ServeForm, PathValuesAreUtf8WhenValidElseGbk) {
  // What a browser sends for characters typed into a path (UTF-8), and what
  // the site wrote itself with Server.URLEncode (GBK), read the same.
  EXPECT_EQ(pairsOf("city=%E5%8C%97%E4%BA%AC", Escapes::Path), (Pairs{{"city", "北京"}}));
  EXPECT_EQ(pairsOf("city=%B1%B1%BE%A9", Escapes::Path), (Pairs{{"city", "北京"}}));
  EXPECT_EQ(pairsOf("a=x+y", Escapes::Path), (Pairs{{"a", "x y"}}));
  EXPECT_EQ(pairsOf("id=1%00", Escapes::Path), (Pairs{{"id", "1"}}));
}

TEST(ServeForm, PercentDecodingAndUtf8Validity) {
  EXPECT_EQ(percentDecode("/a%20b+c%2F%zz%", false), "/a b+c/%zz%");
  EXPECT_EQ(percentDecode("a+b", true), "a b");
  EXPECT_TRUE(isValidUtf8("plain 中文 😀"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(isValidUtf8("\xE4\xB8"));          // cut short
  EXPECT_FALSE(isValidUtf8("\xD6\xD0\xCE\xC4"));  // GBK 中文
  EXPECT_EQ(pathBytesToText("\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(pathBytesToText("中文"), "中文");
}

TEST(ServeForm, HeaderValuesAsTheyArrived) {
  const std::string_view raw =
      "GET /cookie:x HTTP/1.1\r\nHost: a\r\ncookie:  k=%D6%D0 \r\nX-Cookie: no\r\nCOOKIE: b=2\r\n\r\nCookie: body";
  EXPECT_EQ(headerValues(raw, "Cookie"), (std::vector<std::string_view>{"k=%D6%D0", "b=2"}));
  EXPECT_EQ(headerValues(raw, "host"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(headerValues(raw, "Referer").empty());
}

TEST(ServeMultipart, TextFieldsInOrderFilesLeftOut) {
  MultipartForm m(1000, 100);
  ASSERT_TRUE(m.beginPart("nick", ""));
  ASSERT_TRUE(m.append("\xC4\xE3", 2));  // 你好 in two pieces
  ASSERT_TRUE(m.append("\xBA\xC3", 2));
  ASSERT_TRUE(m.beginPart("photo", "me.jpg"));
  ASSERT_TRUE(m.append("\xFF\xD8\xFF\xE0 binary", 10));
  ASSERT_TRUE(m.beginPart("empty", ""));
  ASSERT_TRUE(m.beginPart("a b", ""));
  ASSERT_TRUE(m.append("x&y", 3));
  ASSERT_TRUE(m.beginPart("nul", ""));
  ASSERT_TRUE(m.append("a\0b", 3));

  host::ValueCollection form;
  m.fill(form);
  EXPECT_EQ(form.keys(), (std::vector<std::string>{"nick", "empty", "a b", "nul"}));
  EXPECT_EQ(form("nick").str(), "你好");
  EXPECT_TRUE(form("empty").isString());
  EXPECT_EQ(form("a b").str(), "x&y");
  EXPECT_EQ(form("nul").str(), "ab");  // a NUL is dropped, as from a URL-encoded form
  EXPECT_TRUE(form("photo").isEmpty());
  EXPECT_EQ(form().str(), "nick=%C4%E3%BA%C3&empty=&a+b=x%26y&nul=a%00b");
}

TEST(ServeMultipart, BodyBoundCountsEveryPart) {
  MultipartForm m(8, 100);
  ASSERT_TRUE(m.beginPart("file", "a.bin"));
  EXPECT_TRUE(m.append("12345", 5));
  ASSERT_TRUE(m.beginPart("text", ""));
  EXPECT_FALSE(m.append("6789", 4));
  EXPECT_TRUE(m.tooLarge());

  MultipartForm parts(1000, 2);
  EXPECT_TRUE(parts.beginPart("a", ""));
  EXPECT_TRUE(parts.beginPart("b", "b.jpg"));  // files count as parts too
  EXPECT_FALSE(parts.beginPart("c", ""));
  EXPECT_TRUE(parts.tooLarge());
}

// The pairs counted as the bytes arrive are the pairs the form gets.
TEST(ServeForm, PairCounterCountsWhatTheFormGets) {
  for (const char* text : {"", "a=1", "a=1&b=2", "&&a&&b=&", "a=1&a=2&A=3", "=x&&", "a%26b=1&c"}) {
    host::ValueCollection form;
    const size_t added = addUrlEncodedPairs(text, form);
    PairCounter whole, pieces;
    whole.feed(text);
    for (const char* p = text; *p; ++p) pieces.feed(std::string_view(p, 1));
    EXPECT_EQ(whole.pairs(), added) << text;
    EXPECT_EQ(pieces.pairs(), added) << text;
  }
}

}  // namespace
}  // namespace zurvafun::serve
