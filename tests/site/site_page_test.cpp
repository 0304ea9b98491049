// What the site's pages share before and after their own work: the entry of
// the members' pages (log in first, the database, a POST that acts) and the
// message that ends a request and never returns to the page.
#include "site/site_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "framework/zurva.h"
#include "runtime/error.h"
#include "tests/framework/scoped_log.h"
#include "tests/showcase/showcase_fixture.h"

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

// ------------------------------------------------------------------ memberPage

// The body forms a members' page can take.
enum class Takes { Member, Database, Post };

class MemberPageTest : public ShowcaseTest {
 protected:
  // What the body saw; std::nullopt when it did not run.
  struct Seen {
    std::int32_t me = 0;
    bool posted = false;
    std::string nickname;  // read through the database it was given
  };

  serve::PageContext page(const char* password = kPassword) {
    return {host->request(), host->response(), host->session(), host->application(),
            host->server(),  kServer,          kUser,           password,
            kDatabase};
  }

  static std::string nicknameOf(db::Connection& conn, std::int32_t me) {
    return conn.Execute("select nickname from zurva_user where userid=" + std::to_string(me))(0)
        .str();
  }

  // Runs a members' page whose body takes `takes`; true in `ended` when the
  // request ended before the page returned.
  std::optional<Seen> visit(Takes takes, serve::PageContext p, bool& ended) {
    std::optional<Seen> seen;
    const site::LogInFirst ask = {.title = "我的好友", .purpose = "好友：您的好友和好友申请。"};
    ended = endsRequest([&] {
      switch (takes) {
        case Takes::Member:
          site::memberPage(p, ask, [&](zurva&, std::int32_t me) { seen = Seen{me, false, ""}; });
          break;
        case Takes::Database:
          site::memberPage(p, ask, [&](zurva&, std::int32_t me, db::Connection& conn) {
            seen = Seen{me, false, nicknameOf(conn, me)};
          });
          break;
        case Takes::Post:
          site::memberPage(p, ask, [&](zurva&, std::int32_t me, db::Connection& conn, bool posted) {
            seen = Seen{me, posted, nicknameOf(conn, me)};
          });
          break;
      }
    });
    return seen;
  }

  // A new request of a new visitor (the host before it gone first: its
  // request context is the calling thread's until then).
  void newVisitor(bool member, const char* method, const char* origin) {
    host.reset();
    host = std::make_unique<host::TestHost>();
    settings(0);
    if (member) logIn(4, 577, 1);
    host->request().ServerVariables.set("REQUEST_METHOD", method);
    host->request().ServerVariables.set("SERVER_NAME", "www.example.cn");
    host->request().ServerVariables.set("HTTP_ORIGIN", origin);
  }

  // The page askToLogIn writes for the same title and purpose.
  std::string logInPage() {
    newVisitor(false, "GET", "");
    serve::PageContext p = page();
    zurva z;
    site::askToLogIn(z, p, "我的好友", "好友：您的好友和好友申请。");
    return host->response().body();
  }
};

TEST_F(MemberPageTest, AGuestIsAskedToLogInAndAMemberGetsWhatHisPageTakes) {
  addShowMember({.userid = 4, .nickname = "四号"});
  const std::string askedToLogIn = logInPage();
  ASSERT_NE(askedToLogIn.find("好友：您的好友和好友申请。"), std::string::npos);
  const char* const kRefused = "alert('错误或非法操作！')";

  const struct {
    const char* what;
    bool member;
    const char* method;
    const char* origin;
    Takes takes;
    bool databaseOpens;
    bool ran;
    bool posted;
    int status;
    const char* shows;  // the whole page, or a part of it
  } cases[] = {
      {"guest", false, "GET", "", Takes::Member, true, false, false, 200, nullptr},
      {"guest, database page", false, "GET", "", Takes::Database, true, false, false, 200, nullptr},
      {"guest, page that acts", false, "GET", "", Takes::Post, true, false, false, 200, nullptr},
      {"guest posting from elsewhere", false, "POST", "http://evil.example", Takes::Post, true,
       false, false, 403, kRefused},
      {"guest posting from the site", false, "POST", "http://www.example.cn", Takes::Post, true,
       false, false, 200, nullptr},
      {"member", true, "GET", "", Takes::Member, true, true, false, 200, ""},
      {"member, database page", true, "GET", "", Takes::Database, true, true, false, 200, ""},
      {"member shown the page that acts", true, "GET", "", Takes::Post, true, true, false, 200, ""},
      {"member posting from the site", true, "POST", "http://www.example.cn", Takes::Post, true,
       true, true, 200, ""},
      {"member posting from elsewhere", true, "POST", "http://evil.example", Takes::Post, true,
       false, false, 403, kRefused},
      {"member, no database", true, "GET", "", Takes::Database, false, false, false, 200,
       "SQL数据库连接出错，请检查连接字串。"},
      {"member, no database, page without it", true, "GET", "", Takes::Member, false, true, false,
       200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    newVisitor(c.member, c.method, c.origin);
    bool ended = false;
    const std::optional<Seen> seen =
        visit(c.takes, page(c.databaseOpens ? kPassword : "wrong"), ended);
    EXPECT_EQ(seen.has_value(), c.ran);
    EXPECT_EQ(ended, !c.ran && c.shows != nullptr);
    EXPECT_EQ(host->response().Status, c.status);
    const std::string body = host->response().body();
    if (c.shows == nullptr) {
      EXPECT_EQ(body, askedToLogIn);
    } else if (*c.shows != '\0') {
      EXPECT_NE(body.find(c.shows), std::string::npos) << body;
      EXPECT_EQ(body.find("请先"), std::string::npos) << body;
    } else {
      EXPECT_EQ(body, "");  // the body wrote nothing
    }
    if (!seen) continue;
    EXPECT_EQ(seen->me, 4);
    EXPECT_EQ(seen->posted, c.posted);
    EXPECT_EQ(seen->nickname, c.takes == Takes::Member ? "" : "四号");
  }
}

}  // namespace
}  // namespace zurvafun::testing
