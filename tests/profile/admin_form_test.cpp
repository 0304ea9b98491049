/*
 * Drives the administrator's member edit page, zurva::admin_editinfo, against a seeded profile
 * database and checks the HTML it produces. Each test seeds member rows through addProfile,
 * usually by way of formOf, or changes the database directly, then calls run. run builds a fresh
 * TestHost carrying an optional userid query parameter and an optional admin cookie, invokes the
 * page, and captures four things: the value the call returned, the response body, whether the
 * response was ended, and the code errorOf caught. The finished page comes back as the call's
 * result, while refusals and messages land in the response body, so each test reads whichever one
 * its path fills. Table-driven tests delete zurva_user before reseeding member 7.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/zurva.h"
#include "host/test_host.h"
#include "tests/profile/profile_fixture.h"
#include "tests/support.h"

namespace zurvafun::testing {
namespace {

// Fixture for the administrator form. It takes the profile database setup from ProfileDbTest and
// adds helpers that run the page once and return what it left behind.
class AdminFormTest : public ProfileDbTest {
 protected:
  // Everything one call of the page leaves behind. result is the value the call returned, body and
  // ended come from the host response, and error is the code errorOf reported, which the normal
  // paths in these tests expect to be 0.
  struct Page {
    Variant result;
    std::string body;
    bool ended = false;
    long error = 0;
  };
  // A null userid puts no userid entry in the query string at all, which is a different case from
  // an empty value. administrator=false leaves out the zurva_admin cookie. The database name is
  // passed straight through, so a test can point the page at a database that does not exist.
  static Page run(const char* userid, bool administrator = true, const char* database = kDatabase) {
    host::TestHost h;
    if (userid) h.request().QueryString.add("userid", userid);
    if (administrator) h.request().Cookies.setFromHeader("zurva_admin", "admin_name=boss");
    zurva z;
    Page p;
    // If the page ends the request partway, the assignment never runs, so p.result keeps its
    // default empty value. The refusal test relies on exactly that, and errorOf hands back the
    // code that tests compare with RequestEndError.
    p.error = errorOf([&] { p.result = z.admin_editinfo(kServer, kUser, kPassword, database); });
    // Body and ended are read only after the call returns, so they hold whatever the page wrote
    // before it ended or returned.
    p.body = h.response().body();
    p.ended = h.response().ended();
    return p;
  }
  // Seeds member 7 as the complete profile, with changes overriding single columns, then runs the
  // page as an administrator and returns the generated HTML. A nonzero error fails the test, but
  // the result text is still returned. Tests that call this more than once delete zurva_user
  // first, because every call adds member 7 again.
  static std::string formOf(const std::map<std::string, Variant>& changes = {}) {
    addProfile(7, changes);
    const Page p = run("7");
    EXPECT_EQ(p.error, 0);
    return p.result.str();
  }
};

// The text of the error log (MemberDbTest points it at the test's folder).
std::string logText() {
  // Binary mode keeps CR LF pairs intact, which the partway-failure test counts to prove that
  // exactly one line was logged. If the file cannot be opened, the stream fails and the function
  // returns an empty string.
  std::ifstream in(logFilePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pins the names of all posted controls in document order, from nickname to Submit, so a reordered
// or dropped control fails here. The page must also begin with the form tag, end with the closing
// markup, and close every <table it opens.
TEST_F(AdminFormTest, PostsEveryFieldInPageOrder) {
  const std::string page = formOf();
  EXPECT_EQ(fieldNames(page),
            (std::vector<std::string>{"nickname", "username", "id", "password", "name_r", "name_ropen", "SelID", "IDNo",
                                      "sex", "birthyear", "height", "weight", "Shape", "look", "marrystatus", "Folk",
                                      "ancestor", "province", "city", "degree", "province1", "city1", "job", "dutytype",
                                      "housesta", "income", "incomeopen", "constel", "Mobile", "tel_ropen", "drink",
                                      "smoking", "question", "answer", "agefrom", "ageto", "heightfrom", "heightto",
                                      "degreefrom", "degreeto", "qq", "msn", "email", "intro", "sign", "Submit"}));
  // Passing 0 as the start position means rfind can only match at offset 0, so this line is a
  // prefix test.
  EXPECT_EQ(page.rfind("<form name=\"form1\" method=\"post\" action=\"reg_submit.asp\" "
                       "onSubmit=\"javescript:return chkform();\">",
                       0),
            0u);
  EXPECT_TRUE(page.ends_with("</FORM>\t\r\n<div align=\"left\"></div>\r\n</body>\r\n</html>\r\n"));
  EXPECT_EQ(occurrences(page, "<table"), occurrences(page, "</table>"));
}

// Whitespace between tags is stripped first, so each piece can be written without the page's own
// line breaks. Each account row shows its value as text followed by a hidden input carrying the
// same value. The password box is an empty text input, with a note that leaving it empty changes
// nothing.
TEST_F(AdminFormTest, TheAccountBlockShowsAndPostsTheAccount) {
  const std::string page = withoutBlanksBetweenTags(formOf());
  for (const char* piece : {
           "<b>基本资料</b>",
           "<font color=\"#ff6600\">*</font> 会员昵称：</td><td>晓燕<input name=\"nickname\" type=\"hidden\" value=\"晓燕\" "
           "maxLength=\"12\" readonly style=\"border:1px solid #b9b9b9;color: #b9b9b9;\"></td>",
           "会员帐号：</td><td>lin@example.com<input name=\"username\" type=\"hidden\" value=\"lin@example.com\" "
           "maxLength=\"50\" readonly></td>",
           ">ID</td><td>7<input name=\"id\" type=\"hidden\" id=\"id\" value=\"7\" maxLength=\"12\" readonly",
           "<input name=\"password\" type=\"text\" id=\"password\" maxlength=\"12\"><font color=\"#ff0000\">*</font>为空时不做修改",
       })
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  // Every control is open: no locks, however verified the member is.
  EXPECT_EQ(page.find("readonly=\"readonly\""), std::string::npos);
  // Neither the member form's readonly lock attribute nor its single-quoted hidden-value form
  // appears here. The administrator gets every control editable, whatever the verification state.
  EXPECT_EQ(page.find("type=hidden value='"), std::string::npos);
  // The stored digest is never written.
  EXPECT_EQ(page.find("59819a11775936d8"), std::string::npos);
}

TEST_F(AdminFormTest, SelectsAreMarkedByComparison) {
  // userbz "25-35#160-175#122-124" splits on # into the age, height and degree ranges, and each
  // range splits on - into a lower and an upper bound. That gives 25 and 35, 160 and 175, and 122
  // and 124. The field column sets the job code to 186, and idno's last digit, 2, selects the
  // document type.
  const std::string page = formOf({{"idno", "A123452"}, {"userbz", "25-35#160-175#122-124"}, {"field", "186"}});
  // Each entry names a select, the values expected to carry the selected mark, and the total
  // number of options. An entry of "" means the placeholder is marked, and such selects are
  // positioned by an index script instead. heightto and degreeto mark two options: the placeholder
  // and the stored bound.
  const struct {
    const char* select;
    std::vector<std::string> marked;
    int options;
  } selects[] = {
      {"name_ropen", {"1"}, 4},
      {"SelID", {"2"}, 3},
      {"sex", {"577"}, 3},
      {"birthyear", {""}, 75},
      {"height", {"165"}, 112},
      {"Shape", {"870"}, 11},
      {"look", {""}, 11},
      {"marrystatus", {""}, 4},
      {"Folk", {""}, 12},
      {"ancestor", {""}, 41},
      {"degree", {""}, 7},
      {"province1", {"0"}, 41},
      {"city1", {"0"}, 1},
      {"city", {"0"}, 1},
      {"job", {"186"}, 35},
      {"housesta", {""}, 7},
      {"income", {"225"}, 17},
      {"incomeopen", {"2"}, 3},
      {"constel", {"魔羯座"}, 13},
      {"agefrom", {"25"}, 52},
      {"ageto", {"35"}, 52},
      {"heightfrom", {"160"}, 62},
      {"heightto", {"", "175"}, 62},
      {"degreefrom", {"122"}, 7},
      {"degreeto", {"", "124"}, 7},
  };
  for (const auto& s : selects) {
    SCOPED_TRACE(s.select);
    const std::string select = selectOf(page, s.select);
    EXPECT_EQ(markedValues(select), s.marked) << select;
    // Option tags appear in both cases within the page, so both spellings are counted toward the
    // total.
    EXPECT_EQ(occurrences(select, "<OPTION") + occurrences(select, "<option"), s.options);
  }
  // The mobile flag is marked with a blank after the word.
  EXPECT_EQ(markedValues(selectOf(page, "tel_ropen"), " selected "), std::vector<std::string>{"2"});
  EXPECT_NE(page.find("<SELECT  name=tel_ropen>\r\n<OPTION value=1>金卡银卡会员可见</OPTION>"
                      "<OPTION value=2 selected >完全保密</OPTION></SELECT>"),
            std::string::npos);
  // Quoted and unquoted values: codes bare, names and numbers quoted.
  EXPECT_NE(page.find("<OPTION value=186 selected>体育</OPTION>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"魔羯座\" selected>魔羯座</option>"), std::string::npos);
  EXPECT_NE(page.find("<OPTION value=\"25\" selected>25</OPTION>"), std::string::npos);
}

// Selects that only mark their placeholder are positioned by inline scripts that assign
// selectedIndex. The index is written as an expression. For example, a weight of 52 gives
// a=52-30+1=23, which is the 52 option when the placeholder sits at 0 and 30 at 1. The place
// scripts scan the options from index 1 for a value match. For the home place, a match calls
// changelocation1 to fill the city list, and that list is then scanned for the stored city.
TEST_F(AdminFormTest, ScriptsSelectTheStoredValues) {
  const std::string page = formOf();
  for (const char* script : {
           "</td>\r\n  </tr>\r\n<script language=\"JavaScript\" "
           "type=\"text/JavaScript\">\r\n<!--\r\na=2008-1980+1\r\n"
           ";document.form1.birthyear.selectedIndex=a;\r\n\r\n\r\n//-->\r\n</script>",
           "a=52-30+1\r\n;document.form1.weight.selectedIndex=a;\r\n\r\n\r\n//-->\r\n</script>  kg",
           "a=7;document.form1.look.selectedIndex=a;",
           "a=1;document.form1.marrystatus.selectedIndex=a;",
           "a=39-39+1\r\n;document.form1.Folk.selectedIndex=a;\r\n//--></script> </TD></TR>",
           "a=124-122+1\r\n;document.form1.degree.selectedIndex=a;\r\n//--></script>",
           "\r\n\t\t\t\t\t\t<script language=\"JavaScript\" "
           "type=\"text/JavaScript\">\r\n<!--\r\na=207-205+1\r\n"
           ";document.form1.housesta.selectedIndex=a;\r\n//--></script> </FONT></td>",
           "<script "
           "language=\"javascript\">\r\ndocument.form1.name_ropen.selectedIndex=0;\r\n</script></"
           "td>",
           "var a=\"北京\";\r\nfor (cc=1;cc<document.form1.ancestor.options.length;cc++){\r\n"
           "if "
           "(document.form1.ancestor.options[cc].value==a){document.form1.ancestor.selectedIndex="
           "cc;break;}\r\n}",
           "var a=\"广东\";\r\nvar b=\"广州市\";\r\nfor "
           "(cc=1;cc<document.form1.province.options.length;cc++){\r\n"
           "if "
           "(document.form1.province.options[cc].value==a){document.form1.province.selectedIndex="
           "cc;\r\n"
           "changelocation1(form1.province.options[form1.province.selectedIndex].value,form1.city);"
           "\r\n"
           "for (cc1=1;cc1<document.form1.city.options.length;cc1++){\r\n"
           "if "
           "(document.form1.city.options[cc1].value==b){document.form1.city.selectedIndex=cc1;"
           "break;}\r\n}\r\nbreak;}",
           "var a=\"北京\";\r\nvar b=\"朝阳区\";\r\nfor "
           "(cc=1;cc<document.form1.province1.options.length;cc++){",
           "changelocation(form1.province1.options[form1.province1.selectedIndex].value,form1."
           "city1);",
       })
    EXPECT_NE(page.find(script), std::string::npos) << script;
}

// The birth years run from the one that makes a member 18 this year (the
// clock's 2026) down to the earliest, as the registration offers them, so
// that the administrator can give a member registered at 18 his year.
TEST_F(AdminFormTest, TheBirthYearsAreThoseOfTheRegistration) {
  // The first #-field of userdata is the birth year. Setting it to the latest offered year tests
  // the boundary of the list.
  const std::string page =
      formOf({{"userdata", "2008#f#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}});
  const std::string select = selectOf(page, "birthyear");
  const size_t latest = select.find("<OPTION value=\"2008\">2008</OPTION>");
  ASSERT_NE(latest, std::string::npos) << select;
  // Checks the order: the placeholder precedes the latest year, the years then descend, the list
  // ends at the earliest year, and nothing later than the latest year is offered at all.
  EXPECT_LT(select.find("<option value=\"\" selected>"), latest);
  EXPECT_LT(latest, select.find("<OPTION value=\"2007\">2007</OPTION>"));
  EXPECT_TRUE(select.ends_with("<OPTION value=\"1935\">1935</OPTION></select>")) << select;
  EXPECT_EQ(select.find("2009"), std::string::npos);
  // His year is the first after the empty choice.
  EXPECT_NE(page.find("a=2008-2008+1\r\n;document.form1.birthyear.selectedIndex=a;"),
            std::string::npos);
}

TEST_F(AdminFormTest, EdgeValuesOfThePreFill) {
  // Each case reseeds member 7 with one column changed and looks for one piece of the page. Worked
  // examples: a look field of f gives index 10, and 0 gives 0. The name "张三3" splits into the name
  // shown without its trailing digit and a name_ropen index of 2, which is one less than the
  // digit. pay "225#4" lists the three visibility options, none of them marked.
  const struct {
    std::map<std::string, Variant> changes;
    std::string piece;
  } cases[] = {
      {{{"userdata", "1997#f#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}}, "a=2008-1997+1\r\n"},
      {{{"userdata", "1935#0#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}}, "a=2008-1935+1\r\n"},
      {{{"userdata", "1935#0#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}},
       "a=0;document.form1.look"},
      {{{"userdata", "1997#f#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}},
       "a=10;document.form1.look"},
      {{{"userdata", "1997#f#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}}, "a=49-39+1\r\n"},
      {{{"userdata", "1997#f#3#49#大洋洲#广东-广州#127#北京-朝阳区#210"}}, "a=127-122+1\r\n"},
      {{{"userdata", "1997#f#3#49#大洋洲#广东-广州#128#北京-朝阳区#210"}}, "a=128-122+1\r\n"},
      {{{"weight_", "65"}}, "a=65-30+1\r\n"},
      {{{"name", "张三3"}}, "value=\"张三\" maxLength=\"16\">"},
      {{{"name", "张三3"}}, "selectedIndex=2;"},
      {{{"mobile", Variant::null()}}, "<input name=\"Mobile\" type=\"text\" size=\"14\" value=>"},
      {{{"mobile", "13900000000"}},
       "value=13900000000>\r\n<SELECT  name=tel_ropen>\r\n<OPTION value=1>金卡银卡会员可见</OPTION>"
       "<OPTION value=2>完全保密</OPTION>"},
      {{{"pay", "225#4"}},
       "<OPTION value=1>完全公开</OPTION><OPTION value=2>金卡银卡会员可见</OPTION><OPTION "
       "value=3>好友可见</OPTION>"},
      {{{"lianxi", Variant::null()}}, "id=\"qq\" value=\"\""},
      {{{"lianxi", "#msn@x.com#"}}, "id=\"msn\" value=\"msn@x.com\""},
      {{{"aboutus", "<b>粗体</b>"}},
       "<textarea name=\"intro\" rows=\"8\" cols=\"80\">&lt;b&gt;粗体&lt;/b&gt;</textarea>"},
      {{{"userbz", "18-75#139-201#-"}},
       "<select name=\"agefrom\">\r\n<option value=\"\">请选择--</option>\r\n"
       "<OPTION value=\"20\">20</OPTION>"},
  };
  for (const auto& c : cases) {
    // formOf adds member 7 again for each case, so the previous row is deleted first.
    TestDatabase::run("delete from zurva_user");
    const std::string page = formOf(c.changes);
    EXPECT_NE(page.find(c.piece), std::string::npos) << c.piece;
    // Every case must still render up to the closing </html>, proving that no edge value cut the
    // page short.
    EXPECT_TRUE(page.ends_with("</html>\r\n")) << c.piece;
  }
  TestDatabase::run("delete from zurva_user");
  // Stored values that match no option leave every listed select unmarked: ages 18 and 75, height
  // 139, an empty degree bound, an empty constellation and job code 0.
  const std::string outside = formOf({{"userbz", "18-75#139-201#-"}, {"star", ""}, {"field", "0"}});
  for (const char* select : {"agefrom", "ageto", "heightfrom", "degreefrom", "constel", "job"})
    EXPECT_EQ(markedValues(selectOf(outside, select)), std::vector<std::string>{}) << select;
}

TEST_F(AdminFormTest, ShortAndNullStoredValuesShowAsEmpty) {
  // Each of these would stop the page at its row; here the row shows the value as empty.
  const std::string page = formOf({{"name", Variant::null()},
                                   {"idno", ""},
                                   {"weight_", "heavy"},
                                   {"userdata", Variant::null()},
                                   {"pay", "225"},
                                   {"userbz", "25"},
                                   {"lianxi", ""}});
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  for (const char* piece :
       {"id=\"name_r\" value=\"\"", "selectedIndex=;", "name=\"IDNo\" type=\"text\" value=\"\"",
        "a=-30+1\r\n", "a=2008-+1\r\n", "a=;document.form1.look", "var a=\"\";\r\nvar b=\"\";",
        "a=-205+1\r\n"})
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  // pay "225" has no visibility part, so income is marked but incomeopen is not. userbz "25" with
  // no range separators still yields 25 as the lower age.
  EXPECT_EQ(markedValues(selectOf(page, "income")), std::vector<std::string>{"225"});
  EXPECT_EQ(markedValues(selectOf(page, "incomeopen")), std::vector<std::string>{});
  EXPECT_EQ(markedValues(selectOf(page, "agefrom")), std::vector<std::string>{"25"});
  EXPECT_EQ(logText(), "");
}

TEST_F(AdminFormTest, HostileStoredTextCannotActInTheAdministratorsPage) {
  // Puts markup and script-ending text into columns that the page writes into attribute values,
  // element text, a textarea and inline script strings. None of the raw fragments may survive into
  // the page. Birth years and ratings that are not numbers drop out of the index scripts entirely.
  const std::string page = formOf({{"nickname", "<img src=x onerror=alert(1)>"},
                                   {"zurvauser", "a\"><script>alert(2)</script>"},
                                   {"name", "\" autofocus onfocus=\"alert(3)1"},
                                   {"userdata", "1980-alert(4)#7;alert(5)#1#39#\";alert(6);//#</script><script>alert(7)-x#124#北京-朝阳区#207"},
                                   {"mobile", "1 onfocus=alert(8)#1"},
                                   {"drink", "\"><script>alert(9)</script>"},
                                   {"aboutus", "</textarea><script>alert(10)</script>"},
                                   {"lianxi", "\"onmouseover=\"alert(11)##"},
                                   {"job", "'\"><b>"}});
  for (const char* hostile : {"<img src=x", "<script>alert(2)", "<script>alert(9)", "<script>alert(10)", "\" autofocus", "alert(4)", "alert(5)", "</script><script>",
                              "</textarea><script>", "\"onmouseover", "'\"><b>"})
    EXPECT_EQ(page.find(hostile), std::string::npos) << hostile;
  // The expected escaped forms, one per context: entity-escaped names, backslash-escaped quotes
  // and <\/script> inside script strings, a quoted mobile value whose embedded blank stays inside
  // the attribute, and escaped textarea text.
  for (const char* safe : {"&lt;img src=x onerror=alert(1)&gt;<input name=\"nickname\" type=\"hidden\" "
                           "value=\"&lt;img src=x onerror=alert(1)&gt;\"",
                           "var a=\"\\\";alert(6);//\";", "var a=\"<\\/script><script>alert(7)\";",
                           "value=\"1 onfocus=alert(8)\">", "<textarea name=\"intro\" rows=\"8\" cols=\"80\">&lt;/textarea&gt;"})
    EXPECT_NE(page.find(safe), std::string::npos) << safe;
}

TEST_F(AdminFormTest, ARequestThatNamesNoMemberGetsAMessage) {
  addProfile(7);
  // The userid is absent, empty, not a number, names no row, exceeds the integer range, or has
  // text after the number. Each of these ends the request with the alert-and-back script as the
  // whole body.
  for (const char* userid : {static_cast<const char*>(nullptr), "", "abc", "8", "99999999999", "7 or 1=1"}) {
    SCOPED_TRACE(userid ? userid : "(none)");
    const Page p = run(userid);
    EXPECT_EQ(p.error, RequestEndError);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.body, "<script Language=javaScript>alert('请求错误！');history.go(-1);</script></body></html>");
  }
  // 40000 lies above the signed 16-bit range, and its row must still load. None of these requests
  // writes the error log.
  addProfile(40000, {{"nickname", "四万号"}});
  EXPECT_NE(run("40000").result.str().find("四万号<input name=\"nickname\""), std::string::npos);
  EXPECT_EQ(logText(), "");
}

TEST_F(AdminFormTest, OnlyAnAdministratorGetsTheForm) {
  addProfile(7);
  // Without the admin cookie the request ends before any page is built, so the result stays empty
  // and the body matches the message-box golden file.
  const Page p = run("7", false);
  EXPECT_EQ(p.error, RequestEndError);
  EXPECT_TRUE(p.result.isEmpty());
  EXPECT_TRUE(matchesGolden("message_box_close.html", p.body));
}

TEST_F(AdminFormTest, AFailedOpenMakesTheErrorTextTheResult) {
  // When the database cannot be opened, the page returns the connection error text as its result
  // instead of raising an error code. The response is ended with nothing written to it.
  const Page p = run("7", true, "nosuchdatabase");
  EXPECT_EQ(p.error, 0);
  EXPECT_EQ(p.result.str(), "SQL数据库连接出错，请检查连接字串。");
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.body, "");
}

TEST_F(AdminFormTest, AFailurePartWayIsLoggedAndReturnsThePageSoFar) {
  addProfile(7);
  // Dropping zurva_system makes a later query fail after the early rows are already built.
  TestDatabase::run("drop table zurva_system");  // the region menu cannot be read
  const Page p = run("7");
  // The failure is caught inside the page: no error code comes back, and the result holds the page
  // built so far, ending after the Folk row.
  EXPECT_EQ(p.error, 0);
  const std::string page = p.result.str();
  // The page stops before the row that needs the region menu.
  EXPECT_TRUE(page.ends_with(";document.form1.Folk.selectedIndex=a;\r\n//--></script> </TD></TR>\r\n\r\n"));
  EXPECT_EQ(page.find("籍　　贯"), std::string::npos);
  EXPECT_EQ(page.find("</FORM>"), std::string::npos);
  const std::string log = logText();
  EXPECT_NE(log.find("    \\wwtemp, admin_editinfo: "), std::string::npos) << log;
  // Exactly one CRLF-terminated line naming admin_editinfo goes to the error log for the failure.
  EXPECT_EQ(occurrences(log, "\r\n"), 1) << log;
}

}  // namespace
}  // namespace zurvafun::testing
