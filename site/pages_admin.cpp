// The administrator's pages. An administrator is a visitor holding the
// administrator cookie "zurva_admin" (sub-key admin_name), which the host
// signs; the login here sets it for the name and password of the server's
// configuration, and the logout ends every copy of it
// (site/administrator_login.h). Without the cookie every other page refuses.
#include <optional>
#include <regex>
#include <string>

#include "accounts/member_logins.h"
#include "db/db.h"
#include "framework/html.h"
#include "framework/log_tags.h"
#include "framework/numbers.h"
#include "framework/sql.h"
#include "framework/viewer.h"
#include "framework/zurva.h"
#include "members/paging_bar.h"
#include "runtime/dates.h"
#include "runtime/text.h"
#include "site/administrator_login.h"
#include "site/emoney_pages.h"
#include "site/pages_showcase.h"
#include "site/profile_pages.h"
#include "site/profile_store.h"
#include "site/site_page.h"
#include "site/site_post.h"

namespace zurvafun::site {

namespace {

constexpr std::string_view kLoginForm = R"(    <form name="adminlogin" method="post" action="/admin/login.asp">
    <table cellspacing="1" cellpadding="4">
      <tr><td>管理员：</td><td><input type="text" name="admin_name" size="20"></td></tr>
      <tr><td>密　码：</td><td><input type="password" name="admin_password" size="20"></td></tr>
      <tr><td>&nbsp;</td><td><input type="submit" value="登 录"></td></tr>
    </table>
    </form>
)";

void loginPage(serve::PageContext& p) {
  zurva z;
  const bool posting = !p.Request.Form.keys().empty();
  if (posting) {
    requireSitePost(z, p);
    if (administratorLoginMatches(p.Request.Form("admin_name").str(),
                                  p.Request.Form("admin_password").str())) {
      writeAdministratorCookie(p);
      p.Response.Redirect("/admin/index.asp");
      return;
    }
  }
  // A refused login answers 403, so that each one stands out in the access log.
  if (posting) p.Response.Status = 403;
  SitePage page(z, p, {.title = "管理员登录"});
  if (posting) page.note("管理员名称或密码不正确。", "bg_l");
  if (administratorLoginOff()) page.note("本站未设置管理员密码，管理员登录已关闭。");
  p.Response.Write(kLoginForm);
  page.end();
}

// Ends every copy of the administrator's cookie, on every server.
void logoutPage(serve::PageContext& p) {
  zurva z;
  confirmBeforeActing(z, p, {.title = "退出管理", .question = "确定退出管理吗？"});
  endAdministratorLogin(p);
  p.Response.Redirect("/admin/login.asp");
}

// The administrator's pages, one line each.
constexpr std::string_view kAdministration =
    R"(    <table class="bk" cellspacing="1" cellpadding="6">
      <tr><td class="bg_l">会员资料</td><td><form method="get" action="/admin/editinfo.asp" style="margin:0">会员编号：<input type="text" name="userid" size="8"> <input type="submit" value="修改资料">　<a href="/admin/editinfo.asp?userid=1">修改 1 号会员的资料</a></form></td></tr>
      <tr><td class="bg_l">会员列表</td><td><a href="/admin/result.asp">会员列表与单项查找</a>（最新注册的在前；为会员充值或扣除 E币；按编号、昵称或登录名查找；可查看、编辑）</td></tr>
      <tr><td class="bg_l">会员相册</td><td><a href="/admin_userphoto.asp">会员相册管理</a>　<a href="/photocheck.asp">待审核照片</a></td></tr>
{SMS}      <tr><td class="bg_l">退出</td><td>{LOGOUT}</td></tr>
    </table>
)";

// The line of the demo's stand-in SMS gateway, which a site without the
// demo does not have.
constexpr std::string_view kDemoSmsGateway =
    R"(      <tr><td class="bg_l">短信网关</td><td><a href="/smsgateway.asp?show=1">最近发出的短信</a>（演示站的短信网关：短信和收信人的手机号码）</td></tr>
)";

void indexPage(serve::PageContext& p) {
  zurva z;
  requireAdministrator(z, p);
  SitePage page(z, p, {.title = "管理首页"});
  page.note("管理员：" + Viewer(p.Request).admin("admin_name").str());
  const std::string logout = postButton(z, "/admin/logout.asp", "退出管理");
  p.Response.Write(Replace(Replace(kAdministration, "{LOGOUT}", logout), "{SMS}",
                           demoSite() ? kDemoSmsGateway : ""));
  page.end();
}

// ------------------------------------------------------------------ a member's lock and grade

// The grades the administrator gives: ordinary, silver card and gold card
// (the codes of the grade display, dj).
constexpr int kGivenGrades[] = {1, 2, 3};

constexpr html::Fragment kMemberForm =
    R"(<form class="memberform" method="post" action="/admin/member.asp"><input type="hidden" name="userid" value="{{userid}}">)"
    R"(<input type="hidden" name="back" value="{{back}}">)"
    R"(<button type="submit" name="action" value="{{lock}}">{{lockText}}</button>)"
    R"( <label>等级 <select name="grade">{{grades}}</select></label>)"
    R"( <button type="submit" name="action" value="grade">设置等级</button></form>)";
constexpr html::Fragment kGradeOption = R"(<option value="{{code}}"{{selected}}>{{name}}</option>)";

// The stored grade as the pages read it: none is ordinary.
Variant gradeOrOrdinary(const Variant& grade) { return grade.isNull() ? Variant(1) : grade; }

// The lock and grade form of member `userid`, who is `locked` and of
// `grade` now; it posts to "/admin/member.asp", which returns to `back`.
std::string memberForm(zurva& z, long userid, bool locked, const Variant& grade,
                       std::string_view back) {
  // The grade shown as his is marked: every grade above gold shows as gold.
  const Variant shown = z.dj1(gradeOrOrdinary(grade));
  std::string options;
  for (int code : kGivenGrades) {
    const Variant name = z.dj1(code);
    kGradeOption.appendTo(options, {{"code", code},
                                    {"selected", html::trusted(eq(name, shown) ? " selected" : "")},
                                    {"name", name}});
  }
  return kMemberForm({{"userid", userid},
                      {"back", back},
                      {"lock", locked ? "unlock" : "lock"},
                      {"lockText", locked ? "解锁" : "锁定"},
                      {"grades", html::trusted(options)}})
      .str();
}

constexpr html::Fragment kMemberState =
    R"(    <div class="bg_l memberstate">会员 {{id}}（{{nickname}}）：{{state}}　等级：{{badge}}　{{form}}</div>
)";

// The member's state above the administrator's form: locked or not, his
// grade, and the form that changes them. Nothing for an unknown member (the
// form says so).
void writeMemberState(zurva& z, serve::PageContext& p) {
  const std::optional<std::int32_t> userid = numbers::digits(p.Request.QueryString("userid"));
  if (!userid) return;
  // A database that cannot be opened: the form below says so.
  std::optional<db::Connection> conn = openDatabaseOrNothing(p);
  if (!conn) return;
  db::Recordset rs = conn->Execute(sql::statement(
      "select nickname,isnull(ifdel,0),grade from zurva_user where userid={}", *userid));
  if (rs.eof()) return;
  const bool locked = eq(rs(1), 1);
  const std::string self = "/admin/editinfo.asp?userid=" + std::to_string(*userid);
  p.Response.Write(
      kMemberState({{"id", *userid},
                    {"nickname", rs(0)},
                    {"state", locked ? "已锁定（不能登录，也不在任何列表中出现）" : "正常"},
                    {"badge", html::trusted(gradeBadge(z, gradeOrOrdinary(rs(2))))},
                    {"form", html::trusted(memberForm(z, *userid, locked, rs(2), self))}})
          .str());
}

void editPage(serve::PageContext& p) {
  zurva z;
  requireAdministrator(z, p);
  SitePage page(z, p, formFrame("修改会员资料"));
  if (eq(p.Request.QueryString("saved"), "1")) page.note("会员资料已保存。", "bg_l");
  writeMemberState(z, p);
  p.Response.Write(z.admin_editinfo(p.SqlLocalName, p.SqlUserName, p.SqlPassword, p.SqlDatabaseName).str());
  page.end();
}

// The change a post to "/admin/member.asp" asks for (a lock, an unlock, or
// one of kGivenGrades), or std::nullopt for anything else.
std::optional<logins::StandingChange> changeOf(const host::ValueCollection& form) {
  const Variant action = form("action");
  if (eq(action, "lock")) return logins::StandingChange{.lock = 1};
  if (eq(action, "unlock")) return logins::StandingChange{.lock = 0};
  if (!eq(action, "grade")) return std::nullopt;
  const std::optional<std::int32_t> grade = numbers::digits(form("grade"));
  for (int code : kGivenGrades)
    if (grade == code) return logins::StandingChange{.grade = code};
  return std::nullopt;
}

// "/admin/member.asp": locks or unlocks a member, or gives him a grade, from
// the member list or his page. The change ends his logins (his cookies on
// every browser and every server, logins::changeStanding); the error log
// keeps a line that names the administrator. A change to what he is already
// changes nothing.
void memberActionPage(serve::PageContext& p) {
  zurva z;
  requireSitePost(z, p);
  requireAdministrator(z, p);
  const std::string back = administratorPage(p.Request.Form("back"));
  const std::optional<std::int32_t> userid = numbers::digits(p.Request.Form("userid"));
  const std::optional<logins::StandingChange> change = changeOf(p.Request.Form);
  if (!userid || *userid <= 0 || !change) endWith(z, p, "请求错误！", back, 1);
  const std::string member = "会员 " + std::to_string(*userid);

  db::Connection conn = openDatabase(p);
  db::Recordset row = conn.Execute(sql::statement(
      "select isnull(ifdel,0),isnull(grade,1) from zurva_user where userid={}", *userid));
  if (row.eof()) endWith(z, p, "没有这个会员。", back, 1);
  const std::string before = z.dj1(row(1)).str();
  row.Close();
  const bool changed =
      logins::changeStanding(conn, *userid, *change, logins::ChangedBy::Administrator).has_value();
  const std::string grade = change->grade ? z.dj1(*change->grade).str() : "";
  if (!changed)
    endWith(z, p,
            change->grade        ? member + " 已经是" + grade + "。"
            : *change->lock == 1 ? member + " 已经锁定。"
                                 : member + " 没有锁定。",
            back, 1);

  const std::string done = change->grade ? "将" + member + " 的等级由" + before + "改为" + grade
                           : *change->lock == 1 ? "锁定" + member
                                                : "解锁" + member;
  static constexpr LogTag kTag = logTagOf("admin_member");
  WriteLog(logMessage(kTag, "管理员" + Viewer(p.Request).admin("admin_name").str() + done));
  // The showcase list shows only members who are not locked, with their grade.
  refreshShowcaseList(p, true);
  endWith(z, p, "已" + done + "。" + (change->lock == 1 ? "他不能再登录，已登录的也已退出。" : ""),
          back, 1);
}

// The single search form of the administrator's member list.
constexpr std::string_view kSingleSearch = R"(    <form name="adminsearch" method="post" action="/admin/result.asp?menu=1">
    查找会员：<select name="s_value"><option value="0">会员编号</option><option value="1">昵称</option><option value="2">登录名</option></select>
    <input type="text" name="s_name" size="24"> <input type="submit" value="查找">
    </form>
)";

constexpr long kMembersOnAPage = 20;

constexpr html::Fragment kListTop =
    R"(    <p>共 <b>{{count}}</b> 位会员，最新注册的在前。每一行可以为会员充值或扣除 E币（记入他的 E币收支记录）。
    <form method="get" action="/admin/result.asp" style="display:inline">只看会员编号：<input type="text" name="userid" size="8"> <input type="submit" value="查看"></form>　<a href="/admin/result.asp">全部会员</a></p>
    <table class="bk adminlist" width="100%" cellspacing="1" cellpadding="3">
      <tr class="bg_l"><td>编号</td><td>昵称</td><td>登录名</td><td>等级</td><td>E币</td><td>注册时间</td><td>管理</td><td>E币 充值 / 扣除</td></tr>
)";
constexpr html::Fragment kListLine =
    R"(      <tr><td>{{id}}</td><td><a href="/userinfo.asp?id={{id}}" target="_blank">{{nickname}}</a>{{locked}}</td><td>{{account}}</td>)"
    R"(<td>{{badge}}</td><td>{{emoney}}</td><td>{{addtime}}</td>)"
    R"(<td><a href="/admin/editinfo.asp?userid={{id}}">编辑</a> <a href="/admin_userphoto.asp?userid={{id}}">相册</a> <a href="/admin/admin_msg.asp?a=add&amp;user_id={{id}}">短信</a> {{member}}</td><td>{{form}}</td></tr>)"
    "\n";

// The list of every member (or of the one member `userid` asks for), newest
// first, twenty to a page with the paging bar, each line with his balance
// and the credit and debit form. `requested`: the page asked for (guardedPage).
void writeMemberList(zurva& z, serve::PageContext& p, const Variant& requested) {
  db::Connection conn = openDatabase(p);
  const std::optional<std::int32_t> one = numbers::digits(p.Request.QueryString("userid"));
  db::Recordset rs;
  if (one) {
    rs.Open(sql::statement("select userid,nickname,zurvauser,grade,emoney,addtime,ifdel from "
                           "zurva_user where userid={}",
                           *one),
            conn, db::adOpenKeyset, db::adLockReadOnly);
  } else {
    // Every member: the page's rows read in the order of the member number,
    // from whichever end is nearer, not every member for twenty.
    rs.OpenPaged(
        "select userid,nickname,zurvauser,grade,emoney,addtime,ifdel from zurva_user "
        "order by userid desc",
        "select count(*) from zurva_user", conn, db::Recordset::PagedReading::FromEitherEnd);
  }
  if (rs.eof()) {
    p.Response.Write("    <p>没有这位会员。" +
                     std::string(R"(<a href="/admin/result.asp">全部会员</a>)") + "</p>\n");
    return;
  }
  rs.PageSize = kMembersOnAPage;
  members::PagingBar bar{.page = numbers::clampedPage(requested, rs.PageCount()),
                         .pageCount = rs.PageCount(),
                         .records = rs.RecordCount(),
                         .base = "/admin/result.asp?",
                         .carried = "",
                         .jumpSelect = false};
  rs.setAbsolutePage(bar.page);
  const std::string back = one ? "/admin/result.asp?userid=" + std::to_string(*one)
                               : "/admin/result.asp?page=" + std::to_string(bar.page);
  std::string out = kListTop({{"count", rs.RecordCount()}}).str();
  for (long i = 0; i < kMembersOnAPage && !rs.eof(); ++i, rs.MoveNext()) {
    const long id = CLng(rs("userid"));
    const bool locked = eq(rs("ifdel"), 1);
    kListLine.appendTo(out,
                       {{"id", id},
                        {"nickname", rs("nickname")},
                        {"locked", html::trusted(locked ? "（已锁定）" : "")},
                        {"account", rs("zurvauser")},
                        {"badge", html::trusted(gradeBadge(z, rs("grade")))},
                        {"emoney", rs("emoney").isNull() ? Variant(0) : rs("emoney")},
                        {"addtime", rs("addtime")},
                        {"member", html::trusted(memberForm(z, id, locked, rs("grade"), back))},
                        {"form", html::trusted(emoneyForm(id, back))}});
  }
  out += "    </table>\n    <table width=\"100%\">" + members::pagingBar(z, bar) + "</table>\n";
  p.Response.Write(out);
}

// "/admin/result.asp": every member, or with menu=1 the result of the
// single search (the component's administrator view of it).
void resultPage(serve::PageContext& p) {
  zurva z;
  requireAdministrator(z, p);
  const bool single =
      eq(p.Request.QueryString("menu"), "1") || eq(p.Request.QueryString("menu"), "1#");
  const Variant found = single ? z.seach_result(p.SqlLocalName, p.SqlUserName, p.SqlPassword,
                                                p.SqlDatabaseName, 120, 150, "admin")
                               : Variant();
  const Variant requested = single ? Variant() : guardedPage(z, p);
  SitePage page(
      z, p, {.title = "会员列表", .styles = {"/inc/search.css"}, .scripts = {"/inc/search.js"}});
  p.Response.Write(kSingleSearch);
  if (single) {
    p.Response.Write("    <p><a href=\"/admin/result.asp\">返回会员列表</a></p>\n");
    p.Response.Write(found);
  } else {
    writeMemberList(z, p, requested);
  }
  page.end();
}

// The save page of the administrator's form: the member the form names.
void savePage(serve::PageContext& p) {
  zurva z;
  requireSitePost(z, p);
  requireAdministrator(z, p);
  const long userid = numbers::digits(p.Request.Form("id")).value_or(0);
  if (userid <= 0) endWith(z, p, "请求错误！", "-1", 1);
  const std::string password = p.Request.Form("password").str();
  try {
    db::Connection conn = openDatabase(p);
    saveProfile(conn, userid, p.Request.Form, Editor::Administrator,
                password.empty() ? "" : z.MD5(password, 16).str());
  } catch (const ProfileRejected& refused) {
    SitePage page(z, p, formFrame("修改会员资料"));
    p.Response.Write(errorBox(z, "保存失败", refused.what()));
    page.end();
    return;
  }
  p.Response.Redirect("/admin/editinfo.asp?userid=" + std::to_string(userid) + "&saved=1");
}

}  // namespace

void registerAdministratorPages(serve::PageRegistry& pages) {
  pages.add("/admin/login.asp", loginPage);
  // Where the component's time-out line links: the same login, limited as it is.
  pages.alias("/admin/admin_login.asp", "/admin/login.asp");
  pages.add("/admin/logout.asp", logoutPage);
  pages.add("/admin/index.asp", indexPage);
  pages.add("/admin/editinfo.asp", editPage);
  pages.add("/admin/u_mod1.asp", editPage);  // where the member list's edit links lead
  pages.add("/admin/result.asp", resultPage);
  pages.add("/admin/reg_submit.asp", savePage);
  pages.add("/admin/member.asp", memberActionPage);
}

std::string administratorPage(const Variant& back) {
  static const std::regex kPage(
      R"(/admin/(result\.asp(\?[A-Za-z0-9=&]*)?|editinfo\.asp\?userid=[0-9]{1,10}))");
  const std::string text = back.str();
  return std::regex_match(text, kPage) ? text : std::string("/admin/result.asp");
}

}  // namespace zurvafun::site
