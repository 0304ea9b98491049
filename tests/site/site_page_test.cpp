// What the site's pages share before and after their own work: the entry of
// the members' pages (log in first, the database, a POST that acts), the
// message that ends a request and never returns to the page, and the pieces
// of pages the process keeps (the tops of the pages, the site's links, the
// quick search box), which must read as if made afresh.
#include "site/site_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/zurva.h"
#include "runtime/error.h"
#include "runtime/kept.h"
#include "site/pages.h"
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

// ------------------------------------------------------------------ kept pieces

// The region menu texts the quick search box offers (zurva_system.citymenu).
constexpr const char* kGuangdongMenu =
    "0<><><><><><>广东<><><><><><>广州市@@@@@@1<><><><><><>广东<><><><><><>深圳市";
constexpr const char* kHunanMenu = "50<><><><><><>湖南<><><><><><>长沙市@@@@@@";

class KeptPiecesTest : public ShowcaseTest {
 protected:
  void SetUp() override {
    ShowcaseTest::SetUp();
    addShowMember({.userid = 4, .nickname = "Ann", .emoney = 7});
    addShowMember({.userid = 5, .nickname = "<Bob>", .emoney = 9});
    run("insert into zurva_system(id,citymenu) values(1,?)", {Variant(kGuangdongMenu)});
  }

  serve::PageContext page() {
    return {host->request(), host->response(), host->session(), host->application(),
            host->server(),  kServer,          kUser,           kPassword,
            kDatabase};
  }

  // Who asks, and what he posted.
  struct Visitor {
    long member = 0;  // 0: a guest
    const char* nickname = "";
    bool administrator = false;
    std::vector<std::pair<const char*, const char*>> form = {};
  };
  // What is drawn for him.
  struct Draw {
    const char* what;
    Visitor visitor;
    std::function<void(zurva&, serve::PageContext&)> draw;
  };
  // A state of the site the draws are made in: its link mode and region menu.
  struct State {
    const char* what;
    int linkMode;
    const char* menu;
  };

  // The response body of a request of `d`'s visitor that draws `d`.
  std::string drawn(const Draw& d) {
    host->nextRequest();
    host->request().Cookies.remove("kalimo");
    host->request().Cookies.remove("zurva_admin");
    const Visitor& v = d.visitor;
    if (v.member)
      host->request().Cookies.setFromHeader(
          "kalimo", "username=m" + std::to_string(v.member) + "%40example.com&userid=" +
                        std::to_string(v.member) + "&sex=577&grade=1&nickname=" + v.nickname);
    if (v.administrator) host->request().Cookies.setFromHeader("zurva_admin", "admin_name=root");
    for (const auto& [name, value] : v.form) host->request().Form.add(name, value);
    serve::PageContext p = page();
    zurva z;
    d.draw(z, p);
    return host->response().body();
  }

  // Puts the site in `state`, changing only what differs (a change of the
  // settings alone, or of the menu alone, is what a kept piece must notice).
  void enter(const State& state) {
    if (state.linkMode != linkMode_) settings(linkMode_ = state.linkMode);
    if (state.menu != menu_)
      run("update zurva_system set citymenu=? where id=1", {Variant(menu_ = state.menu)});
  }

  // In each state in turn, every draw (each twice, with what every draw and
  // state before kept) reads as the same draw in a process that has kept
  // nothing.
  void expectKeptAsFresh(const std::vector<State>& states, const std::vector<Draw>& draws) {
    std::vector<std::vector<std::string>> fresh;
    for (const State& state : states) {
      enter(state);
      fresh.emplace_back();
      for (const Draw& d : draws) {
        kept::clearAll();
        fresh.back().push_back(drawn(d));
      }
    }
    kept::clearAll();
    for (std::size_t s = 0; s < states.size(); ++s) {
      SCOPED_TRACE(states[s].what);
      enter(states[s]);
      for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < draws.size(); ++i) {
          SCOPED_TRACE(draws[i].what);
          EXPECT_EQ(drawn(draws[i]), fresh[s][i]);
        }
      }
    }
  }

  // What drawing `draws[draw]` now shows, and what it does not.
  struct Shows {
    std::size_t draw;
    std::vector<const char*> holds;
    std::vector<const char*> lacks;
  };
  void expectShown(const std::vector<Draw>& draws, const std::vector<Shows>& shown) {
    for (const Shows& s : shown) {
      SCOPED_TRACE(draws[s.draw].what);
      const std::string body = drawn(draws[s.draw]);
      for (const char* part : s.holds) EXPECT_NE(body.find(part), std::string::npos) << part;
      for (const char* part : s.lacks) EXPECT_EQ(body.find(part), std::string::npos) << part;
    }
  }

 private:
  int linkMode_ = 0;  // as ShowcaseTest sets up
  const char* menu_ = kGuangdongMenu;
};

// The top of a page up to its content: the part before the member bar is the
// same for every visitor, the bar his own.
TEST_F(KeptPiecesTest, EveryVisitorSeesHisOwnMemberBar) {
  const auto top = [](site::PageLayout layout) {
    return [layout](zurva& z, serve::PageContext& p) { site::SitePage page(z, p, layout); };
  };
  const std::vector<Draw> draws = {
      {"guest", {}, top({.title = "首页"})},
      {"member 4", {.member = 4, .nickname = "Ann"}, top({.title = "首页"})},
      {"member 5", {.member = 5, .nickname = "%3CBob%3E"}, top({.title = "首页"})},
      {"administrator", {.administrator = true}, top({.title = "首页"})},
      {"member 4 and administrator",
       {.member = 4, .nickname = "Ann", .administrator = true},
       top({.title = "首页"})},
      {"member 4, other title",
       {.member = 4, .nickname = "Ann"},
       top({.title = "会员资料", .cityTable = site::CityTable::File})},
      {"member 4, window",
       {.member = 4, .nickname = "Ann"},
       top({.title = "首页", .frame = site::Frame::Window})},
      {"guest, window", {}, top({.title = "首页", .frame = site::Frame::Window})},
  };
  expectKeptAsFresh({{"static links", 1, kGuangdongMenu}, {"dynamic links", 0, kGuangdongMenu}},
                    draws);

  // What the bars hold (drawn in the dynamic link mode).
  expectShown(draws, {
                         {0, {"您好，欢迎光临！", "href=\"/login.asp\""}, {"欢迎您", "管理员"}},
                         {1, {"欢迎您，Ann！", "余额：7"}, {"Bob", "余额：9", "管理员"}},
                         {2, {"欢迎您，&lt;Bob&gt;！", "余额：9"}, {"Ann", "余额：7"}},
                         {3, {"您好，欢迎光临！", "管理员 root"}, {"欢迎您"}},
                         {4, {"欢迎您，Ann！", "管理员 root"}, {"Bob"}},
                     });
}

// The quick search box of the home, city and quick search pages: the sex
// and the ages posted chosen, the provinces of the region menu, the form
// posted to the quick search in the site's link mode.
TEST_F(KeptPiecesTest, TheQuickSearchBoxFollowsTheFormTheMenuAndTheLinkMode) {
  const auto box = [](zurva& z, serve::PageContext& p) { site::writeQuickSearchBox(z, p); };
  const std::vector<Draw> draws = {
      {"nothing posted", {}, box},
      {"men", {.form = {{"sex", "576"}}}, box},
      {"women", {.form = {{"sex", "577"}}}, box},
      {"a sex there is not", {.form = {{"sex", "5"}}}, box},
      {"ages", {.form = {{"sex", "576"}, {"agefrom", "25"}, {"ageto", "41"}}}, box},
      {"one age", {.form = {{"ageto", "41"}}}, box},
      {"an empty age", {.form = {{"agefrom", ""}}}, box},
      {"a member", {.member = 4, .nickname = "Ann"}, box},
  };
  expectKeptAsFresh({{"static links", 1, kGuangdongMenu},
                     {"dynamic links", 0, kGuangdongMenu},
                     {"another region menu", 0, kHunanMenu}},
                    draws);

  // What the boxes hold (drawn with the last state's menu, dynamic links).
  expectShown(draws,
              {
                  {0,
                   {"action=\"/quicksearch.asp\"", "<option value=\"20\" selected>20</option>",
                    "<option value=\"35\" selected>35</option>", ">湖南</option>"},
                   {"value=\"577\" selected", "value=\"576\" selected", "广东"}},
                  {1, {"<option value=\"576\" selected>找男士"}, {"value=\"577\" selected"}},
                  {2, {"<option value=\"577\" selected>找女士"}, {"value=\"576\" selected"}},
                  {3, {}, {"value=\"577\" selected", "value=\"576\" selected"}},
                  {4,
                   {"<option value=\"576\" selected>", "<option value=\"25\" selected>",
                    "<option value=\"41\" selected>"},
                   {"<option value=\"20\" selected>", "<option value=\"35\" selected>"}},
              });
}

// A link asked for after the response has ended stops the page, as the
// link it makes first and the one kept since both do.
TEST_F(KeptPiecesTest, ALinkAfterTheEndStopsThePage) {
  settings(1);
  {
    zurva z;
    EXPECT_EQ(site::siteLink(z, "/userinfo.asp?id=5"), "/id_5_userinfo.html");
    EXPECT_EQ(site::siteLink(z, "/demo/messages_index.asp?page=2"),
              "/demo/page_2_messages_index.html");
  }
  for (const char* path : {"/userinfo.asp?id=5", "/userinfo.asp?id=6"}) {
    SCOPED_TRACE(path);
    host->nextRequest();
    serve::PageContext p = page();
    zurva z;
    p.Response.End();
    EXPECT_TRUE(endsRequest([&] { site::siteLink(z, path); }));
  }
}

}  // namespace
}  // namespace zurvafun::testing
