// The administrator locks, unlocks and grades members from his member list
// and from a member's page, over HTTP against the demo site as it ships: a
// lock refuses the member's login and ends the cookie he holds, an unlock
// lets him log in again, a grade shows on the list and on his member bar;
// each change ends his open cookies and is logged with the administrator's
// name, and a request that may not act changes nothing. The
// administrator's own logout ends every copy of his cookie.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

class AdminMembersE2E : public e2e::ShippedSiteSuite<AdminMembersE2E> {
 protected:
  static std::string cookieHeader(const std::string& pairs) {
    return pairs.empty() ? "" : "Cookie: " + pairs + "\r\n";
  }
  static std::string memberCookie(const std::string& account, const std::string& password) {
    return cookiePair(
        postLogin(gbkForm({{"username", account}, {"password", password}, {"log_type", "1"}}))
            .setCookie("kalimo"));
  }
  static std::string administrator() {
    return cookiePair(rawPost("/admin/login.asp", "admin_name=admin&admin_password=demo-admin")
                          .setCookie("zurva_admin"));
  }
  // The member home greets the member the cookie names.
  static bool greeted(const std::string& cookie, const std::string& nickname) {
    return utf8(rawGet("/indexw.asp", cookieHeader(cookie))).find("欢迎您，" + nickname + "！") !=
           std::string::npos;
  }
  // Posts the member form of member `userid` as the list's line posts it.
  static std::string act(const std::string& userid, const std::string& fields,
                         const std::string& headers) {
    return utf8(rawPost("/admin/member.asp",
                        "userid=" + userid + "&back=/admin/result.asp?page=1&" + fields, headers));
  }
  // ifdel, grade and cookie version of member `userid`.
  static std::string state(const std::string& userid) {
    return query("select ifdel||'|'||grade||'|'||cookiever from zurva_user where userid=" + userid);
  }
  // The line of member `userid` in the administrator's list.
  static std::string listLine(const std::string& admin, const std::string& userid) {
    const std::string list =
        utf8(rawGet("/admin/result.asp?userid=" + userid, cookieHeader(admin)));
    const size_t from = list.find("<tr><td>" + userid + "</td>");
    return from == std::string::npos ? "<no line>"
                                     : list.substr(from, list.find("</tr>", from) - from);
  }
};

// A lock from the member list: his open cookie ends at once and his login is
// refused; the list marks him and offers the unlock. The unlock lets him log
// in again, but not with the cookie he held before the lock.
TEST_F(AdminMembersE2E, ALockRefusesTheLoginAndEndsTheOpenCookieAndAnUnlockLetsHimIn) {
  const std::string admin = administrator();
  ASSERT_FALSE(admin.empty());
  const std::string nickname = query("select nickname from zurva_user where userid=5");
  const std::string held = memberCookie("member5@example.com", "123456");
  ASSERT_TRUE(greeted(held, nickname));
  const std::string grade = query("select grade from zurva_user where userid=5");
  const long version = std::stol(query("select cookiever from zurva_user where userid=5"));
  const auto stateWith = [&](int ifdel, long raised) {
    return std::to_string(ifdel) + "|" + grade + "|" + std::to_string(version + raised);
  };

  const std::string locked = act("5", "action=lock", cookieHeader(admin));
  EXPECT_NE(locked.find("alert('已锁定会员 5。他不能再登录，已登录的也已退出。');"
                        "window.location.href='/admin/result.asp?page=1';"),
            std::string::npos)
      << locked;
  EXPECT_EQ(state("5"), stateWith(1, 1));
  EXPECT_FALSE(greeted(held, nickname));
  EXPECT_EQ(memberCookie("member5@example.com", "123456"), "");
  const std::string line = listLine(admin, "5");
  EXPECT_NE(line.find("（已锁定）"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(<button type="submit" name="action" value="unlock">解锁</button>)"),
            std::string::npos)
      << line;
  // A second lock changes nothing.
  EXPECT_NE(act("5", "action=lock", cookieHeader(admin)).find("会员 5 已经锁定。"),
            std::string::npos);
  EXPECT_EQ(state("5"), stateWith(1, 1));

  EXPECT_NE(act("5", "action=unlock", cookieHeader(admin)).find("alert('已解锁会员 5。');"),
            std::string::npos);
  EXPECT_EQ(state("5"), stateWith(0, 2));
  EXPECT_FALSE(greeted(held, nickname));
  const std::string again = memberCookie("member5@example.com", "123456");
  EXPECT_TRUE(greeted(again, nickname));
  EXPECT_NE(listLine(admin, "5").find(R"(value="lock">锁定</button>)"), std::string::npos);

  // The error log names the administrator and what he did.
  const std::string log = server_->logText();
  EXPECT_NE(log.find("\\wwtemp, admin_member: 管理员admin锁定会员 5\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\\wwtemp, admin_member: 管理员admin解锁会员 5\n"), std::string::npos) << log;
}

// A grade set from a member's page shows on the list and, once he logs in
// again (his open cookie ends with the change), on his member bar.
TEST_F(AdminMembersE2E, AGradeSetFromTheMembersPageShows) {
  const std::string admin = administrator();
  ASSERT_TRUE(execute("update zurva_user set grade=1 where userid=6"));
  const std::string nickname = query("select nickname from zurva_user where userid=6");
  const std::string held = memberCookie("member6@example.com", "123456");
  ASSERT_TRUE(greeted(held, nickname));

  const std::string page = utf8(rawGet("/admin/editinfo.asp?userid=6", cookieHeader(admin)));
  EXPECT_NE(page.find("会员 6（" + nickname + "）：正常　等级：<font color=red>普通会员</font>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(R"(<input type="hidden" name="back" value="/admin/editinfo.asp?userid=6">)"),
            std::string::npos);
  EXPECT_NE(
      page.find(R"(<option value="1" selected>普通会员</option><option value="2">银卡会员</option>)"
                R"(<option value="3">金卡会员</option>)"),
      std::string::npos);

  const std::string graded = utf8(rawPost(
      "/admin/member.asp", "userid=6&action=grade&grade=3&back=/admin/editinfo.asp?userid=6",
      cookieHeader(admin)));
  EXPECT_NE(graded.find("alert('已将会员 6 的等级由普通会员改为金卡会员。');"
                        "window.location.href='/admin/editinfo.asp?userid=6';"),
            std::string::npos)
      << graded;
  EXPECT_EQ(query("select grade from zurva_user where userid=6"), "3");
  const std::string badge =
      R"(<img src="/Images/golduser3.gif" border="0" alt="金卡会员" title="金卡会员">)";
  EXPECT_NE(listLine(admin, "6").find(badge), std::string::npos) << listLine(admin, "6");
  EXPECT_NE(
      utf8(rawGet("/admin/editinfo.asp?userid=6", cookieHeader(admin))).find("等级：" + badge),
      std::string::npos);
  EXPECT_FALSE(greeted(held, nickname));
  const std::string again = memberCookie("member6@example.com", "123456");
  EXPECT_NE(
      utf8(rawGet("/indexw.asp", cookieHeader(again))).find("欢迎您，" + nickname + "！" + badge),
      std::string::npos);
  EXPECT_NE(server_->logText().find("管理员admin将会员 6 的等级由普通会员改为金卡会员\n"),
            std::string::npos);

  // The same grade again changes nothing, nor ends the new cookie.
  EXPECT_NE(act("6", "action=grade&grade=3", cookieHeader(admin)).find("会员 6 已经是金卡会员。"),
            std::string::npos);
  EXPECT_TRUE(greeted(again, nickname));
}

// Whatever may not act changes nothing: no lock, no grade, no cookie ended.
TEST_F(AdminMembersE2E, ARequestThatMayNotActChangesNothing) {
  const std::string admin = administrator();
  const std::string member = memberCookie("member7@example.com", "123456");
  const std::string nickname = query("select nickname from zurva_user where userid=7");
  ASSERT_TRUE(greeted(member, nickname));
  const std::string before = state("7");
  const struct {
    const char* why;
    std::string fields;
    std::string headers;
    const char* answer;
  } refusals[] = {
      {"from another site", "action=lock", cookieHeader(admin) + "Origin: http://evil.example\r\n",
       "错误或非法操作！"},
      {"a member, not the administrator", "action=lock", cookieHeader(member), "非法操作"},
      {"a guest", "action=grade&grade=3", "", "非法操作"},
      {"no action", "grade=3", cookieHeader(admin), "请求错误！"},
      {"an unknown action", "action=delete", cookieHeader(admin), "请求错误！"},
      {"a grade the administrator does not give", "action=grade&grade=0", cookieHeader(admin),
       "请求错误！"},
      {"a grade above gold", "action=grade&grade=4", cookieHeader(admin), "请求错误！"},
      {"a grade that is no number", "action=grade&grade=abc", cookieHeader(admin), "请求错误！"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.why);
    EXPECT_NE(act("7", r.fields, r.headers).find(r.answer), std::string::npos);
    EXPECT_EQ(state("7"), before);
  }
  const RawResponse get = rawGet("/admin/member.asp?userid=7&action=lock", cookieHeader(admin));
  EXPECT_EQ(get.status, 405);
  const RawResponse elsewhere = rawPost("/admin/member.asp", "userid=7&action=lock",
                                        cookieHeader(admin) + "Origin: http://evil.example\r\n");
  EXPECT_EQ(elsewhere.status, 403);
  const RawResponse nowhere =
      rawPost("/admin/member.asp", "userid=7&action=lock", cookieHeader(admin), false);
  EXPECT_EQ(nowhere.status, 403);
  EXPECT_EQ(state("7"), before);
  EXPECT_TRUE(greeted(member, nickname));

  for (const char* userid : {"", "0", "-7", "7.5", "abc", "99999999999"})
    EXPECT_NE(act(userid, "action=lock", cookieHeader(admin)).find("请求错误！"), std::string::npos)
        << userid;
  EXPECT_NE(act("99999", "action=lock", cookieHeader(admin)).find("没有这个会员。"),
            std::string::npos);
  // A return address off the administrator's pages goes to the list instead.
  EXPECT_NE(utf8(rawPost("/admin/member.asp", "userid=7&action=delete&back=http://evil.example/",
                         cookieHeader(admin)))
                .find("window.location.href='/admin/result.asp';"),
            std::string::npos);
  EXPECT_EQ(state("7"), before);
}

// The administrator's logout ends every copy of his cookie (one copied off
// the wire, another browser's): each is refused, acts on nothing and is
// dropped by the browser; a visitor who is no administrator ends nobody's
// login by posting the logout, and a new login works, also from a browser
// that still sends the old cookie.
TEST_F(AdminMembersE2E, TheLogoutEndsEveryCopyOfTheAdministratorsCookie) {
  const std::string copied = administrator();
  const std::string otherBrowser = administrator();
  const auto administers = [](const std::string& cookie) {
    return utf8(rawGet("/admin/index.asp", cookieHeader(cookie))).find("管理员：admin") !=
           std::string::npos;
  };
  ASSERT_TRUE(administers(copied));
  ASSERT_TRUE(administers(otherBrowser));
  for (const std::string& visitor : {std::string(), memberCookie("member8@example.com", "123456")})
    EXPECT_EQ(rawPost("/admin/logout.asp", "", cookieHeader(visitor)).status, 302);
  EXPECT_TRUE(administers(copied));

  EXPECT_EQ(rawPost("/admin/logout.asp", "", cookieHeader(otherBrowser)).status, 302);
  const std::string before = state("9");
  for (const std::string& cookie : {copied, otherBrowser}) {
    const RawResponse index = rawGet("/admin/index.asp", cookieHeader(cookie));
    EXPECT_NE(utf8(index).find("alert('非法操作');"), std::string::npos) << utf8(index);
    EXPECT_NE(index.setCookie("zurva_admin").find("expires="), std::string::npos);
    EXPECT_NE(act("9", "action=lock", cookieHeader(cookie)).find("非法操作"), std::string::npos);
  }
  EXPECT_EQ(state("9"), before);

  const RawResponse again = rawPost(
      "/admin/login.asp", "admin_name=admin&admin_password=demo-admin", cookieHeader(copied));
  EXPECT_EQ(again.setCookie("zurva_admin").find("expires="), std::string::npos)
      << again.setCookie("zurva_admin");
  EXPECT_TRUE(administers(cookiePair(again.setCookie("zurva_admin"))));
  EXPECT_FALSE(administers(copied));
}

// Each line of the member list names the boxes of its E币 form.
TEST_F(AdminMembersE2E, TheEmoneyFormsBoxesAreLabelled) {
  const std::string line = listLine(administrator(), "2");
  EXPECT_NE(line.find(R"(<label>数额 <input type="text" name="amount" size="6"></label>)"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(R"(<label>说明 <input type="text" name="note" size="10" maxlength="40" )"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace zurvafun
