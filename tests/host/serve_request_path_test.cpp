#include "host/serve/request_path.h"

#include <gtest/gtest.h>

namespace zurvafun::serve {
namespace {

// Each spelling is read once into the text every later step sees, or refused
// with the status the request gets.
TEST(ServeRequestPath, APathIsDecodedOnceOrRefused) {
  const struct {
    const char* raw;
    int refusal;
    const char* path;
  } cases[] = {
      {"/up_article/photo1_2025.jpg", 0, "/up_article/photo1_2025.jpg"},
      {"/%75p%5Farticle/a.jpg", 0, "/up_article/a.jpg"},
      {"/up_article%2Fa.jpg", 0, "/up_article/a.jpg"},  // an escaped "/" is a "/"
      {"/up_article%2fa.jpg", 0, "/up_article/a.jpg"},
      {"//up_article//a.jpg", 0, "//up_article//a.jpg"},  // runs kept for the page lookup
      {"/UP_ARTICLE/a.jpg", 0, "/UP_ARTICLE/a.jpg"},
      {"/up_article/a.jpg.", 0, "/up_article/a.jpg."},
      {"/up_article/a.jpg%20", 0, "/up_article/a.jpg "},
      {"/up_article/a.jpg;x=1", 0, "/up_article/a.jpg;x=1"},
      {"/%255C%252e%252e/a.jpg", 0, "/%5C%2e%2e/a.jpg"},  // decoded once, never twice
      // A "\" as sent or escaped, anywhere.
      {"/up_article\\a.jpg", 400, ""},
      {"/up_article%5Ca.jpg", 400, ""},
      {"/up_article%5ca.jpg", 400, ""},
      {"/up_article\\/a.jpg", 400, ""},
      {"/up_article/a.jpg%5C", 400, ""},
      {"/id_1_a%5Cb_userinfo.html", 400, ""},
      // Dot segments, whatever separates them; before a "\" is looked at.
      {"/up_article/./a.jpg", 403, ""},
      {"/x/../up_article/a.jpg", 403, ""},
      {"/x/%2e%2e/up_article/a.jpg", 403, ""},
      {"/x%2F..%2Fup_article/a.jpg", 403, ""},
      {"/x%5C..%5Cup_article/a.jpg", 403, ""},
      {"/up_article\\.hidden", 403, ""},
      // Control characters, and targets that are no path.
      {"/a.jpg%00.png", 400, ""},
      {"/up_article%0a/a.jpg", 400, ""},
      {"", 400, ""},
      {"up_article/a.jpg", 400, ""},
      {"*", 400, ""},
  };
  for (const auto& c : cases) {
    const RequestPath read = readRequestPath(c.raw);
    EXPECT_EQ(read.refusal, c.refusal) << c.raw;
    EXPECT_EQ(read.path, c.path) << c.raw;
  }
}

// Bytes that are no UTF-8 are GBK (the site's own escapes), and a GBK
// character whose second byte is that of "\" is a character, never a
// separator: Chinese file names and static links are served.
TEST(ServeRequestPath, GbkCharactersAreNeverSeparators) {
  EXPECT_EQ(readRequestPath("/%D6%D0.jpg").path, "/中.jpg");
  const RequestPath gbk = readRequestPath("/%81%5C.jpg");
  EXPECT_EQ(gbk.refusal, 0);
  EXPECT_EQ(gbk.path, "/乗.jpg");
  EXPECT_EQ(readRequestPath("/%E4%B8%AD.jpg").path, "/中.jpg");  // UTF-8 as a browser sends it
}

TEST(ServeRequestPath, TheFilePathReadsRunsOfSlashesAsOne) {
  EXPECT_EQ(filePathOf("//up_article///a.jpg"), "/up_article/a.jpg");
  EXPECT_EQ(filePathOf("/up_article/"), "/up_article/");
  EXPECT_EQ(filePathOf("/a.jpg"), "/a.jpg");
}

}  // namespace
}  // namespace zurvafun::serve
