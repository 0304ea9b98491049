// What the site's pages share: the message that ends a request and never
// returns to the page.
#include "site/site_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/zurva.h"
#include "host/test_host.h"
#include "runtime/error.h"
#include "tests/framework/scoped_log.h"

namespace zurvafun::testing {
namespace {

// ------------------------------------------------------------------ endWith

class EndWithTest : public ::testing::Test {
 protected:
  serve::PageContext page() {
    return {h.request(), h.response(), h.session(), h.application(), h.server(), "", "", "", ""};
  }

  ScopedLog log{"end-with"};
  host::TestHost h;
};

// A message that Msg cannot write: it logs the error and returns to its
// caller with the request still open.
Variant unwritable() { return Variant(VariantArray{Variant("a"), Variant("b")}); }

TEST_F(EndWithTest, MsgCanComeBackWithTheRequestOpen) {
  zurva z;
  EXPECT_NO_THROW(z.Msg(unwritable(), "-1", 1));
  EXPECT_FALSE(h.response().ended());
  EXPECT_NE(log.text().find("类型不匹配"), std::string::npos) << log.text();
}

TEST_F(EndWithTest, TheCallerNeverGoesOn) {
  const struct {
    const char* what;
    bool endedBefore;
    Variant message;
    std::string body;
    bool logged;
  } cases[] = {
      {"Msg ends the request", false, "请求错误！",
       "<script Language=javaScript>alert('请求错误！');history.go(-1);</script></body></html>",
       false},
      {"Msg comes back", false, unwritable(), "", true},
      {"the response had ended", true, "请求错误！", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.nextRequest();
    std::filesystem::remove(logFilePath());
    zurva z;
    serve::PageContext p = page();
    if (c.endedBefore) p.Response.End();
    bool wentOn = false;
    try {
      site::endWith(z, p, c.message, "-1", 1);
      wentOn = true;
    } catch (const VbError& e) {
      EXPECT_TRUE(e.isRequestEnd()) << e.description();
    }
    EXPECT_FALSE(wentOn);
    EXPECT_TRUE(h.response().ended());
    p.Response.Write("what the page would write next");
    EXPECT_EQ(h.response().body(), c.body);
    EXPECT_EQ(!log.text().empty(), c.logged) << log.text();
  }
}

}  // namespace
}  // namespace zurvafun::testing
