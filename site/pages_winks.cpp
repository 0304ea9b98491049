// Winks, favourites and the site's messages on the demo site:
//
//   winks          "/love1.asp?userid=N&submitok=ww", the member cards'
//                  暗送秋波: member N finds the wink in his messages, as a
//                  message from the member who sent it (Sendbooks), at most
//                  one a day from each member (zurva_winks);
//   favourites     "/myfiles/sc.asp?userid=N", the cards' 加入收藏: member N
//                  is kept in the member's favourites (zurva_favourites),
//                  which his page 我的收藏 ("/myfiles/index.asp") lists, each
//                  with a button that removes him;
//   site messages  "/admin/admin_msg.asp?a=add&user_id=N", where the
//                  administrator's member lists lead: a form whose text
//                  reaches member N as a message from the site (a Sendbooks
//                  row with sender 0), which "/mymessages.asp" lists apart.
//
// The cards open the wink and the favourite by GET in a small window, so
// those pages ask first and act on the POST their button sends; the site's
// own pages post the links at once (site/site_post.h). A locked member gets
// neither.
#include <optional>
#include <string>

#include "framework/html.h"
#include "framework/numbers.h"
#include "framework/sql.h"
#include "framework/zurva.h"
#include "runtime/dates.h"
#include "runtime/text.h"
#include "site/pages.h"
#include "site/site_page.h"
#include "site/site_post.h"

namespace zurvafun::site {

namespace {

// The sender of the messages the site itself sends: no member has number 0.
constexpr std::int32_t kSiteSender = 0;

// Characters a message of the site may hold.
constexpr long kSiteMessageLimit = 500;

// The members one member may keep in his favourites, and his page of them.
constexpr long kMostFavourites = 200;
constexpr std::string_view kFavouritesPage = "/myfiles/index.asp";

// The text a wink leaves in the conversation of the two members.
constexpr std::string_view kWinkText = "【秋波】向您暗送秋波，表示好感。";

// ------------------------------------------------------------------ the card's two links

// The two members of a card's action.
struct Pair {
  std::int32_t me = 0;
  std::int32_t other = 0;
};

// What a card's wink or favourite link does: its window, what it asks,
// and what it says when the member it names cannot take it.
struct CardAction {
  std::string_view title;
  std::string_view purpose;   // on the login page a guest gets
  std::string_view question;  // asked before acting
  std::string_view himself;   // the member named himself
  std::string_view locked;    // the member named is locked
  // What it does, as the text the window shows.
  std::string (*act)(db::Connection& conn, const Pair& pair);
  // A page of the site the window links to after acting ({} for none).
  std::string_view then = {};
  std::string_view thenText = {};
};

// Takes a request of a card's link up to the point where it may act: a POST
// from elsewhere is refused, a guest gets the login, a number that is no
// member, the member himself or a locked member gets a note, and a GET the
// question, whose button posts the same address. Each of those ends the
// page (std::nullopt); otherwise the page acts on the pair.
std::optional<Pair> cardRequest(zurva& z, serve::PageContext& p, db::Connection& conn,
                                const CardAction& action) {
  const bool acting = postedToAct(z, p);
  const std::optional<std::int32_t> me = loggedInMember(p);
  if (!me) {
    askToLogIn(z, p, action.title, action.purpose);
    return std::nullopt;
  }
  const PageLayout window = {.title = action.title, .frame = Frame::Window};
  const std::optional<std::int32_t> other = numbers::digits(p.Request.QueryString("userid"));
  std::optional<std::string_view> refused;
  if (!other || *other <= 0) {
    refused = "请求错误！";
  } else if (*other == *me) {
    refused = action.himself;
  } else {
    const db::Recordset rs =
        conn.Execute(sql::statement("select ifdel from zurva_user where userid={}", *other));
    if (rs.eof())
      refused = "没有这位会员。";
    else if (eq(rs(0), 1))
      refused = action.locked;
  }
  if (refused) {
    notePage(z, p, window, *refused);
    return std::nullopt;
  }
  if (!acting)
    confirmBeforeActing(
        z, p, {.title = action.title, .question = action.question, .frame = Frame::Window});
  return Pair{*me, *other};
}

// Today as the number yyyymmdd.
long dayNumber() {
  const Variant today = Today();
  return Year(today) * 10000L + Month(today) * 100L + Day(today);
}

// What a wink of `pair.me` at `pair.other` does, as the text the window
// shows. One transaction: on a database server two winks of the same pair
// ask the same question of zurva_winks, so the second waits for the first
// and finds its row (its key refuses a second row all the same).
std::string wink(db::Connection& conn, const Pair& pair) {
  std::string answer;
  conn.transaction([&] {
    const bool blacklisted =
        !conn
             .Execute(sql::statement(
                 "select id from Friends where (userid={} and senduserid={} or senduserid={} "
                 "and userid={}) and ifhmd=1",
                 pair.me, pair.other, pair.me, pair.other))
             .eof();
    if (blacklisted) {
      answer = "黑名单！互相无法发送和查看消息！";
      return;
    }
    const long day = dayNumber();
    if (!conn.Execute(sql::statement("select id from zurva_winks where senduserid={} and "
                                     "userid={} and winkday={}",
                                     pair.me, pair.other, day))
             .eof()) {
      answer = "您今天已经给TA发送过秋波了，明天再来吧。";
      return;
    }
    const std::string now = Now().str();
    conn.ExecuteAction(sql::statement(
        "insert into zurva_winks(senduserid,userid,winkday,addtime) values({},{},{},'{}')", pair.me,
        pair.other, day, sql::text(now)));
    // New to the receiver, not yet in either frame, as a message is sent.
    conn.ExecuteAction(
        sql::statement("insert into Sendbooks(userid,senduserid,content,addtime,new,pop,sendnew) "
                       "values({},{},'{}','{}',1,0,1)",
                       pair.other, pair.me, sql::text(kWinkText), sql::text(now)));
    answer = "秋波已发送，对方会在站内短信中收到您的秋波。";
  });
  return answer;
}

// What keeping `pair.other` in the favourites of `pair.me` does, as the
// text the window shows; one transaction, as a wink.
std::string keepFavourite(db::Connection& conn, const Pair& pair) {
  std::string answer;
  conn.transaction([&] {
    if (!conn.Execute(sql::statement(
                          "select id from zurva_favourites where userid={} and favouriteid={}",
                          pair.me, pair.other))
             .eof()) {
      answer = "TA已经在您的收藏中了。";
      return;
    }
    long kept = 0;
    for (db::Recordset rs = conn.Execute(
             sql::statement("select id from zurva_favourites where userid={}", pair.me));
         !rs.eof(); rs.MoveNext())
      ++kept;
    if (kept >= kMostFavourites) {
      answer =
          "您的收藏已满" + std::to_string(kMostFavourites) + "位会员，请先在“我的收藏”中移除一些。";
      return;
    }
    conn.ExecuteAction(sql::statement(
        "insert into zurva_favourites(userid,favouriteid,addtime) values({},{},'{}')", pair.me,
        pair.other, sql::text(Now())));
    answer = "已加入我的收藏。";
  });
  return answer;
}

constexpr CardAction kWink = {
    .title = "暗送秋波",
    .purpose = "暗送秋波：一种不用文字的好感表达方式，对方会在站内短信中收到您的秋波。",
    .question = "确定给TA发送秋波吗？",
    .himself = "不能给自己发送秋波。",
    .locked = "该会员已被锁定，无法接收秋波。",
    .act = wink};

constexpr CardAction kFavourite = {
    .title = "我的收藏",
    .purpose = "我的收藏：把感兴趣的会员加入收藏，今后可在会员中心的“我的收藏”中直接查看。",
    .question = "确定把TA加入我的收藏吗？",
    .himself = "不能收藏自己。",
    .locked = "该会员已被锁定，不能加入收藏。",
    .act = keepFavourite,
    .then = kFavouritesPage,
    .thenText = "查看我的收藏"};

// A card's link: asks, then acts on the post (cardRequest), and says what
// it did in the window.
void cardPage(serve::PageContext& p, const CardAction& action) {
  zurva z;
  db::Connection conn = openDatabase(p);
  const std::optional<Pair> pair = cardRequest(z, p, conn, action);
  if (!pair) return;
  const std::string answer = action.act(conn, *pair);
  SitePage page(z, p, {.title = action.title, .frame = Frame::Window});
  page.note(answer);
  if (!action.then.empty())
    page.links({siteAnchor(z, action.then, action.thenText, "target=\"_blank\"")});
  page.end();
}

// ------------------------------------------------------------------ 我的收藏

constexpr html::Fragment kFavouriteLine =
    "      <tr><td><a href=\"{{profile}}\" target=\"_blank\">{{nickname}}</a>（{{id}}）</td>"
    "<td>{{since}}</td><td>{{message}} {{remove}}</td></tr>\n";

// A favourite that `me` removes (the request's userid).
void removeFavourite(zurva& z, serve::PageContext& p, db::Connection& conn, std::int32_t me) {
  const std::optional<std::int32_t> other = numbers::digits(p.Request.QueryString("userid"));
  if (!other || !eq(p.Request.QueryString("act"), "del")) endWith(z, p, "请求错误！", "-1", 1);
  if (conn.ExecuteAction(sql::statement(
          "delete from zurva_favourites where userid={} and favouriteid={}", me, *other)) == 0)
    endWith(z, p, "TA不在您的收藏中。", std::string(kFavouritesPage), 1);
  p.Response.Redirect(std::string(kFavouritesPage));
}

// The members `me` keeps, the latest first; a member locked since is not
// shown, a member deleted since is gone.
void favouritesList(zurva& z, serve::PageContext& p, db::Connection& conn, std::int32_t me) {
  std::string lines;
  for (db::Recordset rs = conn.Execute(sql::statement(
           "select f.favouriteid, u.nickname, f.addtime from zurva_favourites f join zurva_user u "
           "on u.userid=f.favouriteid where f.userid={} and isnull(u.ifdel,0)<>1 order by f.id "
           "desc",
           me));
       !rs.eof(); rs.MoveNext()) {
    const std::string id = rs(0).str();
    kFavouriteLine.appendTo(
        lines, {{"profile", siteLink(z, "/userinfo.asp?id=" + id)},
                {"nickname", rs(1)},
                {"id", rs(0)},
                {"since", rs(2)},
                {"message", html::trusted(siteAnchor(z, "/message.asp?userid=" + id, "发短信",
                                                     "target=\"_blank\""))},
                {"remove",
                 html::trusted(postButton(z, std::string(kFavouritesPage) + "?act=del&userid=" + id,
                                          "移除", "确定把TA从我的收藏中移除吗？"))}});
  }
  SitePage page(z, p, {.title = "我的收藏"});
  page.note("在会员资料卡片上点击“加入收藏”，即可把感兴趣的会员加入这里。");
  p.Response.Write(
      "    <table class=\"bk\" cellspacing=\"1\" cellpadding=\"4\">\n"
      "      <tr class=\"bg_l\"><td>会员</td><td>收藏时间</td><td></td></tr>\n" +
      (lines.empty() ? std::string("      <tr><td colspan=\"3\">您还没有收藏会员。</td></tr>\n")
                     : lines) +
      "    </table>\n");
  page.links({siteAnchor(z, "/indexw.asp", "会员中心")});
  page.end();
}

void favouritesPage(serve::PageContext& p) {
  memberPage(p, {.title = "我的收藏"},
             [&](zurva& z, std::int32_t me, db::Connection& conn, bool removing) {
               if (removing) return removeFavourite(z, p, conn, me);
               favouritesList(z, p, conn, me);
             });
}

// ------------------------------------------------------------------ the site's messages

constexpr html::Fragment kSiteMessageForm =
    R"(    <form method="post" action="{{action}}">
    <p>收信会员：{{nickname}}（{{id}}）</p>
    <p><textarea name="content" rows="6" cols="70">{{content}}</textarea></p>
    <p><input type="submit" value="发送系统短信"></p>
    </form>
)";

// "/admin/admin_msg.asp": the administrator writes to member user_id, who
// finds the text in his messages as one from the site.
void siteMessagePage(serve::PageContext& p) {
  zurva z;
  const bool sending = postedToAct(z, p);
  requireAdministrator(z, p);
  const std::optional<std::int32_t> member = numbers::digits(p.Request.QueryString("user_id"));
  if (!member || *member <= 0) endWith(z, p, "请求错误！", "-1", 1);
  db::Connection conn = openDatabase(p);
  const db::Recordset rs =
      conn.Execute(sql::statement("select nickname from zurva_user where userid={}", *member));
  if (rs.eof()) endWith(z, p, "没有这位会员。", "-1", 1);
  const std::string nickname = rs(0).str();
  const std::string id = std::to_string(*member);
  SitePage page(z, p, {.title = "发送系统短信"});
  std::string content;
  if (sending) {
    content = p.Request.Form("content").str();
    if (Trim(content).empty() || Len(content) > kSiteMessageLimit) {
      page.note("请输入短信内容（限" + std::to_string(kSiteMessageLimit) + "字）。", "bg_l");
    } else {
      conn.ExecuteAction(
          sql::statement("insert into Sendbooks(userid,senduserid,content,addtime,new,pop,sendnew) "
                         "values({},{},'{}','{}',1,0,0)",
                         *member, kSiteSender, sql::text(content), sql::text(Now())));
      page.note("系统短信已发送给 " + nickname + "，TA 在站内短信中可以看到。");
      page.links({"<a href=\"/admin/result.asp?userid=" + id + "\">返回会员列表</a>",
                  "<a href=\"/admin/admin_msg.asp?a=add&amp;user_id=" + id + "\">再发一条</a>"});
      page.end();
      return;
    }
  }
  page.note("系统短信以网站的名义发给会员，会员在“站内短信”中查看。");
  p.Response.Write(kSiteMessageForm({{"action", "/admin/admin_msg.asp?a=add&user_id=" + id},
                                     {"nickname", nickname},
                                     {"id", *member},
                                     {"content", content}}));
  page.end();
}

constexpr std::size_t kSiteMessagesShown = 20;

constexpr html::Fragment kSiteMessageLine =
    "      <tr><td>{{time}}{{fresh}}</td><td>{{content}}</td></tr>\n";

}  // namespace

std::string siteMessages(db::Connection& conn, std::int32_t me) {
  std::string lines;
  for (db::Recordset rs = conn.Execute(sql::statement(
           "select top {} content, addtime, new from Sendbooks where userid={} and senduserid={} "
           "order by id desc",
           long(kSiteMessagesShown), me, kSiteSender));
       !rs.eof(); rs.MoveNext())
    kSiteMessageLine.appendTo(lines, {{"time", rs(1)},
                                      {"fresh", html::trusted(eq(rs(2), 1) ? " <b>新</b>" : "")},
                                      {"content", rs(0)}});
  if (lines.empty()) return {};
  // Shown: read.
  conn.ExecuteAction(sql::statement(
      "update Sendbooks set new=0, pop=1 where userid={} and senduserid={} and new=1", me,
      kSiteSender));
  return "    <h3>系统短信</h3>\n    <table class=\"bk\" cellspacing=\"1\" cellpadding=\"4\">\n" +
         lines + "    </table>\n";
}

std::string favouritesLink(zurva& z) {
  return siteAnchor(z, std::string(kFavouritesPage), "我的收藏");
}

void registerWinkPages(serve::PageRegistry& pages) {
  pages.add("/love1.asp", [](serve::PageContext& p) { cardPage(p, kWink); });
  pages.add("/myfiles/sc.asp", [](serve::PageContext& p) { cardPage(p, kFavourite); });
  pages.add(std::string(kFavouritesPage), favouritesPage);
  pages.add("/admin/admin_msg.asp", siteMessagePage);
}

}  // namespace zurvafun::site
