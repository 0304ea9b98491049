// Winks, favourites and the administrator's message to a member, over HTTP
// on the demo site as it ships (the static link mode), and the cards' links
// in the dynamic link mode: each link of a card asks first, its post acts,
// and what it stores reaches the other member's pages.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

class WinksE2E : public e2e::ShippedSiteSuite<WinksE2E> {
 protected:
  static std::string cookie(const std::string& pairs) { return "Cookie: " + pairs + "\r\n"; }
  static std::string logIn(const std::string& account, const std::string& password) {
    return cookie(cookiePair(
        postLogin(gbkForm({{"username", account}, {"password", password}, {"log_type", "1"}}))
            .setCookie("kalimo")));
  }
  static std::string administrator() {
    return cookie(
        cookiePair(rawPost("/admin/login.asp", "admin_name=admin&admin_password=demo-admin")
                       .setCookie("zurva_admin")));
  }
  static bool holds(const RawResponse& r, const std::string& piece) {
    return utf8(r).find(piece) != std::string::npos;
  }
  // The first group of `pattern` in `text` ("" when it is not there).
  static std::string first(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
  }
  static std::string stored(const std::string& table, const std::string& where) {
    return query("select count(*) from " + table + " where " + where);
  }
};

// What the wink and favourite pages refuse, and that they then store
// nothing: a guest, the member himself, a number that is no member, a
// locked member, a post from another site.
TEST_F(WinksE2E, WinksAndFavouritesRefuseWhomTheyCannotReach) {
  const std::string demo1 = logIn("demo1@example.com", "demo123");
  ASSERT_TRUE(execute("update zurva_user set ifdel=1 where userid=9"));
  const std::string messages = stored("Sendbooks", "1=1");
  const struct {
    const char* path;  // of the wink, then of the favourite, for member N
    const char* winkTail;
    const char* favouritePath;
  } shapes[] = {{"/love1_userid_", "_submitok_ww.html", "/myfiles/userid_%_sc.html"},
                {"/love1.asp?userid=", "&submitok=ww", "/myfiles/sc.asp?userid=%"}};
  const struct {
    const char* who;
    bool member;
    const char* wink;
    const char* favourite;
  } cases[] = {
      {"3", false, "请先", "请先"},
      {"1", true, "不能给自己发送秋波。", "不能收藏自己。"},
      {"999999", true, "没有这位会员。", "没有这位会员。"},
      {"0", true, "请求错误！", "请求错误！"},
      {"9", true, "该会员已被锁定，无法接收秋波。", "该会员已被锁定，不能加入收藏。"},
  };
  for (const auto& shape : shapes)
    for (const auto& c : cases) {
      const std::string winkPath = shape.path + std::string(c.who) + shape.winkTail;
      std::string favouritePath = shape.favouritePath;
      favouritePath.replace(favouritePath.find('%'), 1, c.who);
      SCOPED_TRACE(winkPath + " " + favouritePath);
      const std::string who = c.member ? demo1 : "";
      EXPECT_TRUE(holds(rawPost(winkPath, "", who), c.wink)) << utf8(rawPost(winkPath, "", who));
      EXPECT_TRUE(holds(rawGet(winkPath, who), c.wink));
      EXPECT_TRUE(holds(rawPost(favouritePath, "", who), c.favourite));
      EXPECT_TRUE(holds(rawGet(favouritePath, who), c.favourite));
    }
  // A post from another site's page.
  const std::string elsewhere = demo1 + "Origin: http://evil.example\r\n";
  EXPECT_EQ(rawPost("/love1_userid_3_submitok_ww.html", "", elsewhere).status, 403);
  EXPECT_EQ(rawPost("/myfiles/userid_3_sc.html", "", elsewhere).status, 403);
  EXPECT_EQ(stored("zurva_winks", "senduserid=1"), "0");
  EXPECT_EQ(stored("zurva_favourites", "userid=1"), "0");
  EXPECT_EQ(stored("Sendbooks", "1=1"), messages);
  ASSERT_TRUE(execute("update zurva_user set ifdel=0 where userid=9"));
}

// A wink from a card reaches the member in his messages, once a day.
TEST_F(WinksE2E, AWinkReachesTheMembersMessagesOnceADay) {
  const std::string demo1 = logIn("demo1@example.com", "demo123");
  const std::string demo2 = logIn("demo2@example.com", "demo456");
  ASSERT_TRUE(execute("delete from Sendbooks where userid=2 and senduserid=1"));
  const std::string unreadBefore = stored("Sendbooks", "userid=2 and new=1");

  // The cards' link leads to the page, which asks first and stores nothing.
  const std::string card = utf8(rawGet("/newmembers.asp", demo1));
  const std::string link =
      first(card, R"(window\.open\('(love1_userid_[0-9]+_submitok_ww\.html)')");
  ASSERT_FALSE(link.empty()) << card;
  const RawResponse asked = rawGet("/" + link, demo1);
  EXPECT_EQ(asked.status, 200);
  EXPECT_TRUE(holds(asked, "确定给TA发送秋波吗？"));
  EXPECT_TRUE(holds(asked, "<form method=\"post\" action=\"/love1.asp?userid="));
  EXPECT_EQ(stored("zurva_winks", "senduserid=1"), "0");

  const RawResponse sent = rawPost("/love1_userid_2_submitok_ww.html", "", demo1);
  EXPECT_TRUE(holds(sent, "秋波已发送")) << utf8(sent);
  EXPECT_EQ(stored("zurva_winks", "senduserid=1 and userid=2"), "1");
  // The second of the day is refused and stores nothing, in either link shape.
  for (const char* again : {"/love1_userid_2_submitok_ww.html", "/love1.asp?userid=2&submitok=ww"})
    EXPECT_TRUE(holds(rawPost(again, "", demo1), "您今天已经给TA发送过秋波了")) << again;
  EXPECT_EQ(stored("Sendbooks", "userid=2 and senduserid=1"), "1");
  EXPECT_EQ(stored("zurva_winks", "senduserid=1 and userid=2"), "1");

  // Demo2 finds it: one unread message more, the conversation with demo1
  // listed, the wink in its frame.
  EXPECT_EQ(std::stol(stored("Sendbooks", "userid=2 and new=1")), std::stol(unreadBefore) + 1);
  const std::string nickname = query("select nickname from zurva_user where userid=1");
  const std::string messages = utf8(rawGet("/mymessages.asp", demo2));
  EXPECT_NE(messages.find("<tr><td>" + nickname + "（1）</td><td>1</td>"), std::string::npos)
      << messages;
  EXPECT_TRUE(holds(rawGet("/userid_1_msgfal.html", demo2), "【秋波】向您暗送秋波，表示好感。"));
  EXPECT_EQ(stored("Sendbooks", "userid=2 and senduserid=1 and new=1"), "0");

  // A blacklisted pair winks no more.
  ASSERT_TRUE(execute("insert into Friends(userid,senduserid,ifok,ifhmd,new) values(4,1,0,1,0)"));
  EXPECT_TRUE(holds(rawPost("/love1_userid_4_submitok_ww.html", "", demo1), "黑名单！"));
  EXPECT_EQ(stored("zurva_winks", "senduserid=1 and userid=4"), "0");
  ASSERT_TRUE(execute("delete from Friends where userid=4 and senduserid=1 and ifhmd=1"));
}

// A favourite from a card is listed on 我的收藏, reached from the member
// home, where the member removes it.
TEST_F(WinksE2E, AFavouriteIsListedAndRemoved) {
  const std::string demo2 = logIn("demo2@example.com", "demo456");
  ASSERT_TRUE(execute("delete from zurva_favourites where userid=2"));
  const std::string card = utf8(rawGet("/newmembers.asp", demo2));
  const std::string link = first(card, R"(window\.open\('(myfiles/userid_[0-9]+_sc\.html)')");
  ASSERT_FALSE(link.empty()) << card;
  EXPECT_TRUE(holds(rawGet("/" + link, demo2), "确定把TA加入我的收藏吗？"));
  EXPECT_EQ(stored("zurva_favourites", "userid=2"), "0");

  EXPECT_TRUE(holds(rawPost("/myfiles/userid_5_sc.html", "", demo2), "已加入我的收藏。"));
  EXPECT_TRUE(holds(rawPost("/myfiles/sc.asp?userid=5", "", demo2), "TA已经在您的收藏中了。"));
  EXPECT_TRUE(holds(rawPost("/myfiles/userid_6_sc.html", "", demo2), "已加入我的收藏。"));
  EXPECT_EQ(stored("zurva_favourites", "userid=2"), "2");

  const std::string home = utf8(rawGet("/indexw.asp", demo2));
  const std::string listPath = first(home, R"~(<a href="(/myfiles/index[^"]*)">我的收藏</a>)~");
  ASSERT_FALSE(listPath.empty()) << home;
  const std::string five = query("select nickname from zurva_user where userid=5");
  const std::string six = query("select nickname from zurva_user where userid=6");
  std::string list = utf8(rawGet(listPath, demo2));
  EXPECT_NE(list.find(">" + five + "</a>（5）"), std::string::npos) << list;
  EXPECT_NE(list.find(">" + six + "</a>（6）"), std::string::npos);
  EXPECT_LT(list.find(">" + six + "</a>"), list.find(">" + five + "</a>"));  // the latest first
  // A member locked since is not shown.
  ASSERT_TRUE(execute("update zurva_user set ifdel=1 where userid=6"));
  EXPECT_EQ(utf8(rawGet(listPath, demo2)).find(">" + six + "</a>"), std::string::npos);
  ASSERT_TRUE(execute("update zurva_user set ifdel=0 where userid=6"));

  // Removing: a post of the list's own button; a GET or another member's
  // post removes nothing.
  list = utf8(rawGet(listPath, demo2));
  const std::string remove = first(list, R"~(action="(/myfiles/index[^"]*5[^"]*)")~");
  ASSERT_FALSE(remove.empty()) << list;
  EXPECT_EQ(rawGet(remove, demo2).status, 200);
  const std::string demo1 = logIn("demo1@example.com", "demo123");
  EXPECT_TRUE(holds(rawPost(remove, "", demo1), "TA不在您的收藏中。"));
  EXPECT_EQ(stored("zurva_favourites", "userid=2 and favouriteid=5"), "1");
  EXPECT_EQ(rawPost(remove, "", demo2).status, 302);
  EXPECT_EQ(stored("zurva_favourites", "userid=2 and favouriteid=5"), "0");
  list = utf8(rawGet(listPath, demo2));
  EXPECT_EQ(list.find(">" + five + "</a>"), std::string::npos);
  EXPECT_NE(list.find(">" + six + "</a>"), std::string::npos);
  // A guest gets the login.
  EXPECT_TRUE(holds(rawGet(listPath), "请先"));
}

// The administrator's message reaches the member as one from the site,
// listed apart on his messages page and read once shown.
TEST_F(WinksE2E, TheAdministratorsMessageReachesTheMemberFromTheSite) {
  const std::string admin = administrator();
  const std::string demo2 = logIn("demo2@example.com", "demo456");
  ASSERT_TRUE(execute("delete from Sendbooks where userid=4 and senduserid=0"));
  // The member list links the form; only the administrator gets it.
  EXPECT_TRUE(holds(rawGet("/admin/result.asp?userid=4", admin),
                    "<a href=\"/admin/admin_msg.asp?a=add&amp;user_id=4\">短信</a>"));
  const std::string form = "/admin/admin_msg.asp?a=add&user_id=4";
  EXPECT_TRUE(holds(rawGet(form, admin), "<textarea name=\"content\""));
  // So does the component's view of the member in the single search, by a
  // link relative to the administrator's folder.
  const std::string found = utf8(rawPost("/admin/result.asp?menu=1", "s_value=0&s_name=4", admin));
  const std::string relative = first(found, R"~(<a href="(admin_msg\.asp\?a=add&user_id=4)">)~");
  ASSERT_FALSE(relative.empty()) << found;
  EXPECT_TRUE(holds(rawGet("/admin/" + relative, admin), "<textarea name=\"content\""));
  EXPECT_FALSE(holds(rawGet(form, demo2), "<textarea name=\"content\""));
  EXPECT_FALSE(holds(rawPost(form, gbkForm({{"content", "冒充管理员"}}), demo2), "系统短信已发送"));
  EXPECT_EQ(rawPost(form, gbkForm({{"content", "别处"}}), admin + "Origin: http://evil.example\r\n")
                .status,
            403);
  EXPECT_TRUE(holds(rawPost(form, gbkForm({{"content", "  "}}), admin), "请输入短信内容"));
  EXPECT_TRUE(holds(rawGet("/admin/admin_msg.asp?a=add&user_id=999999", admin), "没有这位会员。"));
  EXPECT_EQ(stored("Sendbooks", "userid=4 and senduserid=0"), "0");

  const RawResponse sent =
      rawPost(form, gbkForm({{"content", "您的资料已通过审核，<欢迎>！"}}), admin);
  EXPECT_TRUE(holds(sent, "系统短信已发送")) << utf8(sent);
  EXPECT_EQ(stored("Sendbooks", "userid=4 and senduserid=0 and new=1"), "1");

  const std::string member4 = logIn("member4@example.com", "123456");
  const std::string unread = first(utf8(rawGet("/indexw.asp", member4)), "未读短信 ([0-9]+) 条");
  ASSERT_FALSE(unread.empty());
  const std::string messages = utf8(rawGet("/mymessages.asp", member4));
  EXPECT_NE(messages.find("<h3>系统短信</h3>"), std::string::npos) << messages;
  EXPECT_NE(messages.find(" <b>新</b></td><td>您的资料已通过审核，&lt;欢迎&gt;！</td>"),
            std::string::npos)
      << messages;
  // Read once shown.
  EXPECT_EQ(stored("Sendbooks", "userid=4 and senduserid=0 and new=1"), "0");
  EXPECT_EQ(utf8(rawGet("/mymessages.asp", member4)).find("<b>新</b>"), std::string::npos);
  EXPECT_EQ(first(utf8(rawGet("/indexw.asp", member4)), "未读短信 ([0-9]+) 条"),
            std::to_string(std::stol(unread) - 1));
}

// The cards' links in the dynamic link mode lead to the same pages.
class WinksDynamicLinksE2E : public e2e::ServerSuite<WinksDynamicLinksE2E> {
 public:
  static std::string settings() {
    return R"("worker_threads": 4, "database": {"demo_members": 12}, "rate_limit": {"paths": []},
      "application": {"zurva_skinbase_info": ["默认风格##/skins/default/##css.css##760##2"]})";
  }
  static constexpr const char* kReadyPath = "/login.asp";
};

TEST_F(WinksDynamicLinksE2E, TheCardsLinksAskThenAct) {
  const std::string demo1 =
      "Cookie: " +
      cookiePair(postLogin("username=demo1%40example.com&password=demo123&log_type=1")
                     .setCookie("kalimo")) +
      "\r\n";
  const std::string card = utf8(rawGet("/newmembers.asp", demo1));
  std::smatch wink, favourite;
  ASSERT_TRUE(std::regex_search(
      card, wink,
      std::regex(R"(window\.open\('(love1\.asp\?userid=([0-9]+)(&amp;|&)submitok=ww)')")))
      << card;
  ASSERT_TRUE(std::regex_search(
      card, favourite, std::regex(R"(window\.open\('myfiles/(sc\.asp\?userid=([0-9]+))')")));
  const std::string winkPath = "/" + std::regex_replace(wink[1].str(), std::regex("&amp;"), "&");
  const std::string favouritePath = "/myfiles/" + favourite[1].str();
  EXPECT_NE(utf8(rawGet(winkPath, demo1)).find("确定给TA发送秋波吗？"), std::string::npos);
  EXPECT_NE(utf8(rawGet(favouritePath, demo1)).find("确定把TA加入我的收藏吗？"), std::string::npos);
  EXPECT_NE(utf8(rawPost(winkPath, "", demo1)).find("秋波已发送"), std::string::npos);
  EXPECT_NE(utf8(rawPost(favouritePath, "", demo1)).find("已加入我的收藏。"), std::string::npos);
  EXPECT_EQ(
      query("select count(*) from zurva_winks where senduserid=1 and userid=" + wink[2].str()),
      "1");
  EXPECT_EQ(query("select count(*) from zurva_favourites where userid=1 and favouriteid=" +
                  favourite[2].str()),
            "1");
  const std::string list = utf8(rawGet("/myfiles/index.asp", demo1));
  EXPECT_NE(list.find("（" + favourite[2].str() + "）"), std::string::npos) << list;
}

}  // namespace
}  // namespace zurvafun
