// A site without the demo, as its owner launches it ("database.demo_members":
// 0, an administrator password of its own, no SMS gateway): the database
// holds what the pages need and nothing of the demo, every page shows its
// empty text, no page any of the demo's texts, the demo's own pages are not
// there, and the site's road starts with its first registration, whose E币
// the ledger records. A site without the demo refuses the demo's
// administrator password, and offers no paid SMS without a gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

class EmptySiteE2E : public e2e::ServerSuite<EmptySiteE2E> {
 public:
  static std::string settings() { return e2e::emptySiteSettings(); }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  static std::string cookie(const std::string& pair) { return "Cookie: " + pair + "\r\n"; }
  static bool holds(const RawResponse& r, const std::string& piece) {
    return utf8(r).find(piece) != std::string::npos;
  }
  // Registers; the member cookie of his first login ("" when refused).
  static std::string registerMember(const std::string& account, const std::string& nickname,
                                    const std::string& sex) {
    const RawResponse r =
        rawPost("/reg.asp", gbkForm(e2e::registrationForm(account, nickname, "walk1234", sex)));
    return cookiePair(r.setCookie("kalimo"));
  }
  static std::string logIn(const std::string& account) {
    return cookiePair(
        postLogin(gbkForm({{"username", account}, {"password", "walk1234"}, {"log_type", "1"}}))
            .setCookie("kalimo"));
  }
  static std::string administrator(const std::string& password) {
    return cookiePair(rawPost("/admin/login.asp", "admin_name=admin&admin_password=" + password)
                          .setCookie("zurva_admin"));
  }
  // How many members' balances differ from what their ledger rows took and
  // gave (a credit is negative).
  static std::string membersOffTheirLedger() {
    return query(
        "select count(*) from zurva_user u where emoney <> -(select coalesce(sum(b_count),0) "
        "from emoneymx m where m.userID=u.userid)");
  }
};

TEST_F(EmptySiteE2E, TheDatabaseHoldsWhatThePagesNeedAndNothingOfTheDemo) {
  const struct {
    const char* what;
    const char* sql;
    const char* expected;
  } rows[] = {
      {"members", "select count(*) from zurva_user", "0"},
      {"forum names", "select count(*) from dv_user", "0"},
      {"parties", "select count(*) from party", "0"},
      {"party sign-ups", "select count(*) from partycj", "0"},
      {"party summaries", "select count(*) from partyzj", "0"},
      {"polls", "select count(*) from vote", "0"},
      {"poll votes", "select count(*) from zurva_vote_counts", "0"},
      {"friendships", "select count(*) from Friends", "0"},
      {"messages", "select count(*) from Sendbooks", "0"},
      {"gifts given", "select count(*) from presentmx", "0"},
      {"ledger rows", "select count(*) from emoneymx", "0"},
      {"the gift catalogue", "select count(*) from present", "8"},
      {"a gift's price", "select emoney from present where id=2", "15"},
      {"the city menu", "select count(*) from zurva_system where citymenu like '%广东%广州市%'",
       "1"},
      {"the province menu", "select count(*) from zurva_system where maincitymenu like '%||||%'",
       "1"},
  };
  for (const auto& r : rows) EXPECT_EQ(query(r.sql), r.expected) << r.what;
}

// The home page has none of the demo's texts, nor its list of the site's
// pages (which leads to the administrator's login); the demo's own pages
// (the developers' pages, the stand-in SMS gateway) are not there, and the
// pages that stand in for what the site does not offer name the site, not
// the demo.
TEST_F(EmptySiteE2E, NoPageShowsTheDemo) {
  const RawResponse home = rawGet("/");
  ASSERT_EQ(home.status, 200);
  for (const char* demo :
       {"演示账号", "memberN@example.com", "123456", "开发者页面", "/demo/messages_index", "演示",
        "smsgateway", "组件的方法生成", "本站功能", "/admin/login.asp"})
    EXPECT_FALSE(holds(home, demo)) << demo;
  EXPECT_TRUE(holds(home, "我的交友网"));  // the footer of the owner's settings
  EXPECT_FALSE(holds(rawGet("/login.asp"), "演示账号"));

  const std::string admin = administrator(e2e::kOwnersPassword);
  ASSERT_FALSE(admin.empty());
  for (const std::string& visitor : {std::string(), cookie(admin)}) {
    for (const char* path :
         {"/demo/messages_index.asp", "/demo/index.asp", "/demo/messages_index.html",
          "/demo/messages.asp?what=msg&code=-1&form=1", "/smsgateway.asp?show=1",
          "/show_1_smsgateway.html", "/smsgateway.asp?user=u&pass=p&mobile=139&text=hi"}) {
      SCOPED_TRACE(std::string(path) + (visitor.empty() ? " as a guest" : " as the administrator"));
      const RawResponse r = rawGet(path, visitor);
      EXPECT_EQ(r.status, 404) << utf8(r);
      EXPECT_FALSE(holds(r, "演示")) << utf8(r);
    }
  }
  const RawResponse administration = rawGet("/admin/index.asp", cookie(admin));
  EXPECT_TRUE(holds(administration, "会员列表与单项查找")) << utf8(administration);
  for (const char* demo : {"演示", "smsgateway", "短信网关"})
    EXPECT_FALSE(holds(administration, demo)) << demo;
  const RawResponse partyPhotos = rawGet("/upload.asp?partyid=1");
  EXPECT_TRUE(holds(partyPhotos, "本站暂不开放活动照片上传。")) << utf8(partyPhotos);
  EXPECT_FALSE(holds(partyPhotos, "演示"));
}

// Every page an empty site shows answers with the component's own empty
// text: no member to show, no party, no poll. The guests' pages are seen
// before anybody registers, a member's by the first member, whose profile is
// closed so that no list shows him.
TEST_F(EmptySiteE2E, EveryPageOfAnEmptySiteShowsItsEmptyText) {
  const struct {
    const char* path;
    bool asMember;
    std::vector<const char*> pieces;
  } pages[] = {
      {"/",
       false,
       {"暂时没有我型我秀！", "暂时没有投票", "....暂时没有数据!....",
        "暂时没有查到您需要的资料..."}},
      {"/newmembers.asp", false, {"暂时没有查到您需要的资料..."}},
      {"/city.asp?city=0&city1=1", false, {"暂时没有我型我秀！", "....暂时没有数据!...."}},
      {"/party.asp", false, {"<td>主题</td><td>城市</td><td>活动时间</td>"}},
      {"/present.asp", false, {"巧克力"}},
      {"/stype_view_vote.html", false, {"暂时没有投票。"}},
      {"/quicksearch.asp?sex=576&agefrom=20&ageto=40&province1=0&city1=0",
       true,
       {"暂时没有查到您需要的资料..."}},
      {"/search.asp", true, {"<title>高级搜索"}},
      {"/indexw.asp", true, {"还没有收到礼物。", "我组织的：<br>（没有）"}},
      {"/myshow.asp", true, {"无我型我秀"}},
      {"/mymessages.asp", true, {"给会员发短信"}},
      {"/friends.asp", true, {"等待您同意的好友申请"}},
      {"/partymanage.asp", true, {"发表新活动"}},
      {"/userphoto.asp", true, {"暂时没有像册..."}},
  };
  std::string member;
  for (const bool asMember : {false, true}) {
    if (asMember) {
      member = registerMember("lister@example.com", "看看", "577");
      ASSERT_FALSE(member.empty());
      ASSERT_TRUE(execute("update zurva_user set ifclose=1"));
    }
    for (const auto& page : pages) {
      if (page.asMember != asMember) continue;
      SCOPED_TRACE(page.path);
      const RawResponse r = rawGet(page.path, asMember ? cookie(member) : "");
      EXPECT_EQ(r.status, 200) << utf8(r).substr(0, 400);
      EXPECT_FALSE(holds(r, "请先")) << "asks to log in";
      for (const char* piece : page.pieces)
        EXPECT_TRUE(holds(r, piece)) << piece << "\n" << utf8(r);
    }
  }
  // Gone again, so that the site is empty for the suite's other tests.
  for (const char* table : {"zurva_user", "emoneymx", "dv_user"})
    EXPECT_TRUE(execute(std::string("delete from ") + table));
}

// The pages the home page links that a guest cannot use (a member's own)
// ask him to log in, in the site's frame, saying what they are for; no page
// it links answers a guest with a bare refusal.
TEST_F(EmptySiteE2E, AGuestOnAMembersPageGetsTheLogin) {
  const std::string home = utf8(rawGet("/"));
  std::vector<std::string> links;
  const std::regex link(R"~(<a href="(/[^"#]*\.(asp|html)[^"]*)")~");
  for (auto it = std::sregex_iterator(home.begin(), home.end(), link); it != std::sregex_iterator();
       ++it)
    if (std::find(links.begin(), links.end(), (*it)[1].str()) == links.end())
      links.push_back((*it)[1].str());
  ASSERT_GT(links.size(), 6u);
  for (const std::string& path : links) {
    SCOPED_TRACE(path);
    const RawResponse r = rawGet((path.front() == '/' ? "" : "/") + path);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(holds(r, "<td class=\"classtop\">")) << utf8(r);  // the site's frame
    EXPECT_FALSE(holds(r, "非法操作")) << utf8(r);
  }
  const struct {
    const char* path;
    const char* purpose;
  } memberPages[] = {
      {"/myshow.asp", "我型我秀：购买展示天数"},
      {"/userphoto.asp", "我的相册：上传照片"},
      {"/editinfo.asp", "修改个人资料：修改您的基本资料"},
      {"/search.asp", "高级搜索：按年龄、身高、地区"},
      {"/mymessages.asp", "站内短信：您与其他会员之间的对话"},
  };
  for (const auto& page : memberPages) {
    SCOPED_TRACE(page.path);
    const RawResponse r = rawGet(page.path);
    EXPECT_TRUE(holds(r, page.purpose)) << utf8(r);
    EXPECT_TRUE(holds(r, "请先<a href=\"/login.html\">登录</a>")) << utf8(r);
  }
}

// The road of the site's first members: registration with the configured
// E币 and its ledger row, the owner's administrator login (the demo's
// refused), a search that finds the other member, a photo approved, a
// friendship, a message, a gift, a credit; every balance is its ledger's
// sum.
TEST_F(EmptySiteE2E, TheFirstMembersRegisterFindEachOtherAndPay) {
  const std::string her = registerMember("first@example.com", "第一位", "577");
  ASSERT_FALSE(her.empty());
  EXPECT_EQ(query("select userid from zurva_user where lower(zurvauser)='first@example.com'"), "1");
  // Field 6 of the shipped settings: 100 E币 at registration, with its row.
  EXPECT_EQ(query("select emoney from zurva_user where userid=1"), "100");
  EXPECT_EQ(query("select b_count||'|'||b_history from emoneymx where userID=1"),
            "-100|注册赠送E币");
  EXPECT_TRUE(holds(rawGet("/indexw.asp", cookie(her)), "您的 E币 余额：100"));
  EXPECT_TRUE(holds(rawGet("/History.asp", cookie(her)), "注册赠送E币"));

  EXPECT_EQ(administrator("demo-admin"), "");
  const std::string admin = administrator(e2e::kOwnersPassword);
  ASSERT_FALSE(admin.empty());

  const std::string him = registerMember("second@example.com", "第二位", "576");
  ASSERT_FALSE(him.empty());
  EXPECT_EQ(query("select userid from zurva_user where lower(zurvauser)='second@example.com'"),
            "2");
  EXPECT_TRUE(holds(
      rawPost("/quicksearch.asp", "sex=577&agefrom=20&ageto=50&province1=0&city1=0", cookie(him)),
      "第一位"));
  EXPECT_TRUE(holds(rawGet("/newmembers.asp"), "第二位"));

  // Her first photo waits for the administrator, then shows in her album.
  std::ifstream in(ZURVA_SOURCE_DIR "/site/www/images/demo/portrait3.jpg", std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(holds(rawPost("/upload.asp?act=upload",
                            "photodata=" + gbk::urlEncode(base64(picture)), cookie(her)),
                    "上传成功，请等待管理员审核！"));
  const std::string entry = query("select photo from zurva_user where userid=1");
  ASSERT_EQ(entry.back(), '0');
  EXPECT_EQ(rawPost("/photocheck.asp", "userid=1&entry=" + entry + "&kind=album&action=approve",
                    cookie(admin))
                .status,
            302);
  const std::string file = entry.substr(0, entry.size() - 1);
  EXPECT_TRUE(holds(rawGet("/xc.asp?id=1", cookie(him)), "/mup_article/" + file));
  EXPECT_EQ(rawGet("/up_article/" + file, cookie(him)).status, 200);

  // He asks to be her friend, she accepts, he writes to her.
  EXPECT_TRUE(holds(rawPost("/userid_1_addfriends.html", "", cookie(him)), "好友申请已发送"));
  const std::string friends = utf8(rawGet("/friends.asp", cookie(her)));
  const std::size_t at = friends.find("/friends_act_accept_id_");
  ASSERT_NE(at, std::string::npos) << friends;
  EXPECT_EQ(rawPost(friends.substr(at, friends.find('"', at) - at), "", cookie(her)).status, 302);
  EXPECT_EQ(query("select ifok from Friends where userid=1 and senduserid=2"), "1");
  EXPECT_LT(rawPost("/userid_1_messagesend.html", gbkForm({{"content", "你好，很高兴认识你！"}}),
                    cookie(him))
                .status,
            400);
  EXPECT_EQ(query("select count(*) from Sendbooks where userid=1 and senduserid=2"), "1");

  EXPECT_TRUE(holds(rawPost("/sendsave.asp", gbkForm({{"to", "1"}, {"id", "2"}}), cookie(him)),
                    "已成功送出礼物"));
  EXPECT_EQ(query("select emoney from zurva_user where userid=2"), "85");
  EXPECT_TRUE(holds(rawPost("/admin/emoney.asp", "userid=1&amount=50&action=credit", cookie(admin)),
                    "余额 150"));
  EXPECT_EQ(membersOffTheirLedger(), "0");
}

// Without a gateway the site offers no paid SMS, and its start says so: the
// gift form has no SMS box, and a posted notice is refused with a message
// before anything is given or charged, for a silver card member who would
// pay for it; the gift without it goes.
TEST_F(EmptySiteE2E, ASiteWithoutAGatewayOffersNoPaidSms) {
  EXPECT_NE(server_->logText().find("no SMS gateway (application.zurva_sms_gateway): paid SMS is "
                                    "not offered"),
            std::string::npos)
      << server_->logText();
  ASSERT_FALSE(registerMember("receiver@example.com", "收礼人", "577").empty());
  ASSERT_FALSE(registerMember("giver@example.com", "送礼人", "576").empty());
  const std::string receiver =
      query("select userid from zurva_user where lower(zurvauser)='receiver@example.com'");
  const std::string giver =
      query("select userid from zurva_user where lower(zurvauser)='giver@example.com'");
  ASSERT_TRUE(execute("update zurva_user set grade=2 where userid=" + giver));
  const std::string member = logIn("giver@example.com");
  ASSERT_FALSE(member.empty());
  const auto balance = [&] { return query("select emoney from zurva_user where userid=" + giver); };
  const auto rows = [&](const std::string& table, const std::string& column) {
    return query("select count(*) from " + table + " where " + column + "=" + giver);
  };
  ASSERT_EQ(balance(), "100");

  const RawResponse form = rawGet("/sendpresent.asp?id=2&reid=" + receiver, cookie(member));
  EXPECT_TRUE(holds(form, "name=id value=\"2\"")) << utf8(form);
  EXPECT_FALSE(holds(form, "ifsms"));
  EXPECT_FALSE(holds(form, "发送短信"));

  const RawResponse refused = rawPost(
      "/sendsave.asp", gbkForm({{"to", receiver}, {"id", "2"}, {"ifsms", "1"}}), cookie(member));
  EXPECT_TRUE(holds(refused, "本站没有开通短信通知，礼物没有送出，也没有扣除E币。"))
      << utf8(refused);
  EXPECT_FALSE(holds(refused, "成功"));
  EXPECT_EQ(balance(), "100");
  EXPECT_EQ(rows("presentmx", "senduserid"), "0");
  EXPECT_EQ(rows("emoneymx", "userID"), "1");  // his registration's E币

  EXPECT_TRUE(
      holds(rawPost("/sendsave.asp", gbkForm({{"to", receiver}, {"id", "2"}}), cookie(member)),
            "已成功送出礼物"));
  EXPECT_EQ(balance(), "92.5");  // half of 15: a silver card
  EXPECT_EQ(rows("presentmx", "senduserid"), "1");
  EXPECT_EQ(membersOffTheirLedger(), "0");
}

// The demo's administrator password, published with the demo, stops a site
// without the demo at its start, naming the key.
TEST_F(EmptySiteE2E, ASiteWithoutTheDemoRefusesTheDemosAdministratorPassword) {
  e2e::ServerProcess refused;
  std::string error;
  EXPECT_FALSE(refused.start(
      R"("database": {"demo_members": 0}, "administrator": {"password": "demo-admin"})",
      "/login.asp", error));
  refused.stop();
  EXPECT_NE(error.find("\"administrator.password\": is the demo's password"), std::string::npos)
      << error;
}

// A site without the demo started with the shipped settings, whose footer's
// copyright line names the demo, is warned of it at its start (this suite's
// owner set his own line: no warning).
TEST_F(EmptySiteE2E, TheServerWarnsOfTheDemosFooterOnASiteWithoutTheDemo) {
  EXPECT_EQ(server_->logText().find("field 4"), std::string::npos) << server_->logText();
  std::ifstream in(ZURVA_SOURCE_DIR "/config/zurva-serve.json");
  const nlohmann::json shipped = nlohmann::json::parse(in);
  e2e::ServerProcess started;
  std::string error;
  ASSERT_TRUE(started.start(R"("worker_threads": 2, "database": {"demo_members": 0},
      "administrator": {"password": ")" +
                                std::string(e2e::kOwnersPassword) + R"("}, "application": )" +
                                shipped["application"].dump(),
                            "/login.asp", error))
      << error;
  const std::string log = started.logText();
  started.stop();
  EXPECT_NE(
      log.find("warning: the copyright line of every page's footer (field 4 of "
               "application.zurva_base_info) is the demo's: \"Copyright © zurva 交友演示站\""),
      std::string::npos)
      << log;
}

// SMS texts carry the site address of the settings: the shipped one names
// port 8080, and this server serves on another.
TEST_F(EmptySiteE2E, TheServerWarnsOfASiteAddressOnAnotherPort) {
  EXPECT_NE(server_->logText().find(
                "warning: the site address http://127.0.0.1:8080/ (field 1 of "
                "application.zurva_base_info, which SMS texts carry) names port 8080, but the "
                "server serves on port " +
                std::to_string(server_->port())),
            std::string::npos)
      << server_->logText();
}

}  // namespace
}  // namespace zurvafun
