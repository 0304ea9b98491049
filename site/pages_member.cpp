// The member pages: the login form and its handler (which takes the form
// only from a page of the site), the member home and the logout (a POST from
// the member bar), and the check before every page that drops a member
// cookie whose login has ended.
//
// The login form offers a browser's remembered login: the login name filled
// in, the remember-me box ticked, and the password not needed while the
// token of the remember-me cookie still holds (accounts/member_logins.h).
//
// A site with a forum (the application value zurva_forum "1") has the login
// handler hand a verified member to it with a form that posts itself to
// "bbs/action_chk_login.html", which the site's link scheme reads as
// "/bbs/login.asp?action=chk". The forum is a separate package; its stand-in
// here only sends the member on to the member home.
//
// The member home is the member's hub: his profile and photos, his saved
// search, his messages, the gifts he received, the parties he organises and
// those he signed up for (ten of each at most, with a link to all of them),
// and the showcase status box with the purchase.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "accounts/ledger.h"
#include "accounts/member_logins.h"
#include "db/db.h"
#include "framework/copies/rebuilds.h"
#include "framework/html.h"
#include "framework/sql.h"
#include "framework/viewer.h"
#include "framework/zurva.h"
#include "model/member_record.h"
#include "showcase/viewer_row.h"
#include "site/administrator_login.h"
#include "site/emoney_pages.h"
#include "site/pages.h"
#include "site/pages_interaction.h"
#include "site/site_page.h"
#include "site/site_post.h"

namespace zurvafun::site {

namespace {

constexpr std::string_view kMemberHome = "/indexw.asp";

// The login form; the field meanings are those of chklogin.
constexpr html::Fragment kLoginForm =
    R"(    <form name="login" method="post" action="/chklogin.asp">
    <table cellspacing="1" cellpadding="4">
      <tr><td>登录方式：</td><td><select name="log_type">
        <option value="1"{{byAccount}}>按登录名（电子邮箱）</option>
        <option value="2"{{byNickname}}>按昵称</option>
      </select></td></tr>
      <tr><td>用户名：</td><td><input type="text" name="username" size="30" value="{{user}}"></td></tr>
      <tr><td>密　码：</td><td><input type="password" name="password" size="30">{{remembered}}</td></tr>
      <tr><td>&nbsp;</td><td><label><input type="checkbox" name="inpass" value="1"{{remember}}> 记住我（31 天）</label></td></tr>
      <tr><td>&nbsp;</td><td><input type="submit" value="登 录"></td></tr>
    </table>
    </form>
)";
constexpr std::string_view kRememberedNote = "　已记住您的登录，密码可以不填";

// What this browser's remember-me cookie offers the login form: the login
// name with its kind, and whether its token still logs in.
struct Remembered {
  std::string user;
  bool byNickname = false;
  bool token = false;
};

Remembered remembered(serve::PageContext& p) {
  const host::RequestCookie& cookie = p.Request.Cookies("rupeni");
  Remembered r{cookie("user").str(), eq(cookie("log_type"), "2"), false};
  const std::string token = cookie("pass").str();
  if (r.user.empty() || !eq(cookie("inpass"), "1") || !logins::wellFormedToken(token)) return r;
  db::Connection conn = openDatabase(p);
  const sql::Quoted user = sql::text(r.user);
  const sql::Quoted digest = sql::text(logins::tokenDigest(token));
  r.token =
      !conn.Execute(r.byNickname
                        ? sql::statement("select userid from zurva_user where nickname='{}' and "
                                         "remembertoken='{}' and ifdel<>1",
                                         user, digest)
                        : sql::statement("select userid from zurva_user where zurvauser='{}' and "
                                         "remembertoken='{}' and ifdel<>1",
                                         user, digest))
           .eof();
  return r;
}

void loginPage(serve::PageContext& p) {
  zurva z;
  const Remembered r = remembered(p);
  SitePage page(z, p, {.title = "会员登录"});
  const auto flag = [](bool on, const char* attribute) {
    return html::trusted(on ? attribute : "");
  };
  p.Response.Write(kLoginForm({{"byAccount", flag(!r.byNickname, " selected")},
                               {"byNickname", flag(r.byNickname, " selected")},
                               {"user", r.user},
                               {"remembered", flag(r.token, kRememberedNote.data())},
                               {"remember", flag(r.token, " checked")}})
                       .str());
  static constexpr html::Fragment kNotYetAMember =
      "    <p>还不是会员？{{register}}。{{demo}}</p>\n";
  static constexpr html::Fragment kDemoAccounts = "演示账号见{{home}}。";
  p.Response.Write(kNotYetAMember(
      {{"register", html::trusted(siteAnchor(z, "/reg.asp", "免费注册"))},
       {"demo", demoSite()
                    ? kDemoAccounts({{"home", html::trusted(siteAnchor(z, "/index.asp", "首页"))}})
                    : html::Html()}}));
  page.end();
}

// ---- the member home

// One box of the hub: a heading with its links, then its lines.
std::string box(std::string_view heading, const std::string& links, const std::string& lines) {
  static constexpr html::Fragment kBox =
      R"(    <table class="bk hubbox" width="100%" cellspacing="0" cellpadding="4">
      <tr class="bg_l"><td><b>{{heading}}</b>　{{links}}</td></tr>
      <tr><td>{{lines}}</td></tr>
    </table>
)";
  return kBox({{"heading", html::trusted(heading)},
               {"links", html::trusted(links)},
               {"lines", html::trusted(lines)}})
      .str();
}

constexpr html::Fragment kProfileLines =
    "会员编号 {{n}}，相册中已通过审核的照片 {{photos}} 张（{{album}}）。个人头像：{{head}}。";
constexpr html::Fragment kMessageLines = "未读短信 {{unread}} 条。{{friends}}";
constexpr html::Fragment kGiftLine = "{{sender}} 送给您 {{gift}}（{{time}}）<br>";
constexpr html::Fragment kPartyLine = "{{party}}（{{time}}）<br>";
constexpr html::Fragment kBalanceLine = "余额 {{balance}} E币。";

// The member's own row as the hub's first three boxes read it (EOF when the
// member was deleted since logging in).
sql::Statement ownRowSelect(std::int32_t me) {
  return sql::statement(
      "select photo, userbz, smallphoto, emoney, isnull(grade,1) as grade, cardend from "
      "zurva_user where userid={}",
      me);
}

db::Recordset ownRow(db::Connection& conn, std::int32_t me) {
  return conn.Execute(ownRowSelect(me));
}

std::string profileBox(zurva& z, const db::Recordset& rs, std::int32_t me) {
  const Variant photos = rs.eof() ? Variant(0L) : z.photonum(rs("photo"));
  const std::string head = rs.eof() ? "" : rs("smallphoto").str();
  const std::string n = std::to_string(me);
  return box(
      "我的资料与相册",
      siteAnchor(z, "/editinfo.asp", "修改个人资料") + "　" +
          siteAnchor(z, "/userinfo.asp?id=" + n, "查看我的资料") + "　" +
          siteAnchor(z, "/userphoto.asp", "管理我的相册") + "　" +
          siteAnchor(z, "/upload.asp", "上传照片") + "　" +
          siteAnchor(z, "/photoaction.asp", "设置个人头像"),
      kProfileLines({{"n", me},
                     {"photos", photos},
                     {"album", html::trusted(siteAnchor(z, "/xc.asp?id=" + n, "别人看到的相册"))},
                     {"head", head.empty()               ? "还没有设置"
                              : member::isApproved(head) ? "已通过审核"
                                                         : "等待管理员审核"}})
          .str());
}

std::string searchBox(zurva& z, const db::Recordset& rs) {
  const bool saved = !rs.eof() && !rs("userbz").isNull() && !rs("userbz").str().empty();
  return box("我的搜索", siteAnchor(z, "/search.asp", "高级搜索") + "　" + siteAnchor(z, "/newmembers.asp?sex=1", "最新异性会员"),
             saved ? "您已保存速配条件：打开高级搜索时自动选好，点击“高级查找”即可按它搜索。"
                   : "您还没有保存速配条件：在高级搜索中选好条件后点击“存为我的速配”。");
}

// The message box's counts in one select: unread messages, friends,
// requests waiting.
sql::Statement countsSelect(std::int32_t me) {
  const auto [friends, asked] = friendsCounts(me);
  return sql::statement(
      "select (select count(*) from Sendbooks where userid={} and new=1), {}, {}", me, friends,
      asked);
}

std::string messageBox(zurva& z, db::Connection& conn, std::int32_t me) {
  const db::Recordset counts = conn.Execute(countsSelect(me));
  return box("站内短信与好友",
             siteAnchor(z, "/mymessages.asp", "我的对话") + "　" +
                 siteAnchor(z, "/friends.asp", "我的好友") + "　" + favouritesLink(z),
             kMessageLines({{"unread", counts(0)},
                            {"friends", html::trusted(friendsSummary(z, counts(1), counts(2)))}})
                 .str());
}

sql::Statement giftsSelect(std::int32_t me) {
  return sql::statement(
      "select top 5 m.senduserid, u.nickname, p.name, m.addtime from presentmx m "
      "left join present p on p.id=m.presentedid left join zurva_user u on "
      "u.userid=m.senduserid "
      "where m.userid={} order by m.id desc",
      me);
}

std::string giftBox(zurva& z, db::Connection& conn, std::int32_t me) {
  std::string lines;
  for (db::Recordset rs = conn.Execute(giftsSelect(me)); !rs.eof(); rs.MoveNext()) {
    kGiftLine.appendTo(
        lines,
        {{"sender", html::trusted(siteAnchor(z, "/userinfo.asp?id=" + rs(0).str(), rs(1).str()))},
         {"gift", rs(2).str()},
         {"time", rs(3).str()}});
  }
  return box("收到的礼物", siteAnchor(z, "/present.asp", "礼物商店"), lines.empty() ? "还没有收到礼物。" : lines);
}

// The parties of each list the hub shows at most; a list that has more ends
// with a link to the page of all of them.
constexpr long kPartiesShown = 10;

struct PartyLine {
  std::string id, title, time;
};

// The first lines of `rs` (id, title, time), one more telling whether there
// are more.
std::vector<PartyLine> partyLines(db::Recordset rs) {
  std::vector<PartyLine> lines;
  for (; !rs.eof() && long(lines.size()) <= kPartiesShown; rs.MoveNext())
    lines.push_back({rs(0).str(), rs(1).str(), rs(2).str()});
  return lines;
}

std::string partyText(zurva& z, const std::vector<PartyLine>& lines, const std::string& all) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && long(i) < kPartiesShown; ++i)
    kPartyLine.appendTo(
        text, {{"party", html::trusted(siteAnchor(z, "/partyinfo.asp?partyid=" + lines[i].id,
                                                  lines[i].title))},
               {"time", lines[i].time}});
  if (long(lines.size()) > kPartiesShown) text += siteAnchor(z, all, "更多…") + "<br>";
  return text;
}

// The parties the member organised, the latest first (an index range by
// organiser and time), then those of his latest sign-ups (an index range by
// member and sign-up), which the hub shows the latest first: one more than
// it shows of each, to know whether there are more.
std::array<sql::Statement, 2> partySelects(std::int32_t me) {
  return {interaction_pages::organisedPartiesSelect(me, kPartiesShown + 1),
          sql::statement("select top {} p.id,p.bt,p.partytime from partycj c join party p on "
                         "p.id=c.partyid where c.userid={} order by c.id desc",
                         kPartiesShown + 1, me)};
}

std::string partyBox(zurva& z, db::Connection& conn, std::int32_t me) {
  const auto [organisedSelect, joinedSelect] = partySelects(me);
  const std::string organised =
      partyText(z, partyLines(conn.Execute(organisedSelect)), "/partymanage.asp");
  std::vector<PartyLine> signedUp = partyLines(conn.Execute(joinedSelect));
  // Those shown in the order of their time (a date as text sorts by it),
  // the latest first.
  std::stable_sort(signedUp.begin(),
                   signedUp.begin() + std::min<long>(long(signedUp.size()), kPartiesShown),
                   [](const PartyLine& a, const PartyLine& b) { return a.time > b.time; });
  const std::string joined = partyText(z, signedUp, "/partyjoined.asp");
  return box("聚会活动",
             siteAnchor(z, "/party.asp", "全部活动") + "　" + siteAnchor(z, "/partymanage.asp", "我组织的活动") + "　" +
                 siteAnchor(z, "/partyedit.asp", "发表新活动"),
             "我组织的：<br>" + (organised.empty() ? "（没有）<br>" : organised) + "我报名的：<br>" +
                 (joined.empty() ? "（没有）" : joined));
}

std::string emoneyBox(zurva& z, serve::PageContext& p, db::Connection& conn,
                      const db::Recordset& own, std::int32_t me) {
  // The balance as the gift and SMS pages read it: Null is none.
  const std::optional<Variant> balance =
      own.eof() ? std::nullopt
                : std::optional<Variant>(own("emoney").isNull() ? CCur(0) : CCur(own("emoney")));
  const std::string rows = ledgerRows(conn, me, 5);
  return box(
      "我的E币",
      siteAnchor(z, "/History.asp", "E币收支记录") + "　" + siteAnchor(z, "/chongzhi.asp", "充值") +
          "　" + siteAnchor(z, "/ReadyBuy.asp", "会员升级"),
      kBalanceLine({{"balance", balance ? *balance : Variant(0)}}).str() +
          (own.eof() ? std::string() : cardStatus(z, own("grade"), own("cardend"))) +
          cardPrices(p) + "<br>" +
          (rows.empty()
               ? std::string("还没有收支记录。")
               : "最近的收支：<table class=\"ledger\" cellspacing=\"0\" cellpadding=\"2\">\n" +
                     rows + "      </table>"));
}

std::string showcaseBox(zurva& z, serve::PageContext& p) {
  const Variant status = z.myshow_info(p.SqlLocalName, p.SqlUserName, p.SqlPassword, p.SqlDatabaseName);
  return box("我型我秀",
             siteAnchor(z, "/myshow.asp", "我型我秀状态") + "　" + siteAnchor(z, "/Apply.asp", "购买我型我秀") + "　" +
                 siteAnchor(z, "/History.asp", "E币收支记录"),
             status.str() + "<br>每天 30 E币，购买后第二天起在首页的“我型我秀”中展示。");
}

// Every select of the member home (the member bar's, each box's), asked for
// at once: on a database server, one round trip instead of one each.
std::vector<std::string> memberHomeSelects(std::int32_t me) {
  const auto [organised, joined] = partySelects(me);
  return {ledger::balanceSelect(me).str(),
          ownRowSelect(me).str(),
          ledgerSelect(me, 5).str(),
          countsSelect(me).str(),
          giftsSelect(me).str(),
          organised.str(),
          joined.str(),
          showcase::memberRowSelect(showcase::statusBoxColumns(), me).str()};
}

void memberHome(serve::PageContext& p) {
  memberPage(p, {.title = "会员中心"}, [&](zurva& z, std::int32_t me, db::Connection& conn) {
    // The member check before the page asked for these with its own; asked
    // again, they are not sent again.
    if (conn.sendsAhead()) conn.prefetch(memberHomeSelects(me));
    SitePage page(z, p, {.title = "会员中心"});
    const db::Recordset own = ownRow(conn, me);
    p.Response.Write(profileBox(z, own, me) + emoneyBox(z, p, conn, own, me) + searchBox(z, own) +
                     messageBox(z, conn, me) + giftBox(z, conn, me) + partyBox(z, conn, me) +
                     showcaseBox(z, p));
    page.end();
  });
}

void logout(serve::PageContext& p) {
  zurva z;
  confirmBeforeActing(z, p, {.title = "退出登录", .question = "确定退出登录吗？"});
  endMemberLogin(p);
  p.Response.Redirect("/index.asp");
}

}  // namespace

// A member cookie whose login has ended is a guest's: it leaves the request,
// so that no page trusts it, and the browser drops it.
void dropEndedMemberCookie(serve::PageContext& p) {
  {
    const Viewer viewer(p.Request);
    if (!viewer.isMember()) return;
    // A database that cannot be opened: the page says so in its own way.
    std::optional<db::Connection> conn = openDatabaseOrNothing(p);
    if (!conn) return;
    // The member bar's balance and the page's own selects come with the
    // check, in its round trip (on a database server: the embedded file
    // answers each at once, and the list is not made).
    const std::optional<std::int32_t> id = viewer.memberNumber();
    if (id && conn->sendsAhead()) {
      std::vector<std::string> selects = memberSelectsOf(p, *id);
      selects.push_back(logins::cookieCheckSelect(*id));
      selects.push_back(ledger::balanceSelect(*id).str());
      conn->prefetch(selects);
    }
    if (logins::memberCookieCurrent(*conn, viewer)) return;
  }
  p.Request.Cookies.remove(kMemberCookie);
  expireCookie(p, kMemberCookie);
}

// Once a minute at most, a page has the rebuild thread make every member
// whose card ran out an ordinary member (accounts/member_logins.h), so that
// his grade is right where others see it (badges, the showcase list) even
// when he does not come back. Each instance sweeps; whichever is first
// writes the row, and a sweep that finds nothing writes nothing.
void sweepRunOutCards(serve::PageContext& p) {
  static std::atomic<long long> last{-1};  // steady-clock seconds
  const long long second = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  long long seen = last.load();
  if (seen >= 0 && second - seen < 60) return;
  if (!last.compare_exchange_strong(seen, second)) return;  // another page posted it
  rebuilds::post([params = databaseParams(p)] {
    db::Connection conn;
    if (conn.Open(params)) logins::endRunOutCards(conn);
  });
}

void registerMemberPages(serve::PageRegistry& pages) {
  pages.add("/login.asp", loginPage);
  pages.add("/chklogin.asp", [](serve::PageContext& p) {
    zurva z;
    // Only the site's own login form may log a visitor in: a form on another
    // site could otherwise log him into an account of its choosing.
    requireSitePost(z, p);
    z.chklogin(p.SqlLocalName, p.SqlUserName, p.SqlPassword, p.SqlDatabaseName);
  });
  pages.add("/bbs/login.asp", [](serve::PageContext& p) { p.Response.Redirect(kMemberHome); });
  pages.add("/indexw.asp", memberHome);
  registerMemberSelects("/indexw.asp", memberHomeSelects);
  pages.add("/logout.asp", logout);
}

}  // namespace zurvafun::site
