// The selects a page registers for its member, found by the page's path as
// the host names it, whatever the case of its letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/site_page.h"
#include "tests/site/page_context.h"

namespace zurvafun::site {
namespace {

TEST(MemberSelects, APageGetsItsOwnForTheMemberAndAnotherPageNone) {
  registerMemberSelects("/selects_test.asp", [](std::int32_t member) {
    return std::vector<std::string>{"select 1 where " + std::to_string(member) + "=1", "select 2"};
  });
  host::TestHost host;
  serve::PageContext p = pageContextOf(host);
  const struct {
    const char* path;
    std::vector<std::string> selects;
  } cases[] = {
      {"/selects_test.asp", {"select 1 where 7=1", "select 2"}},
      {"/Selects_Test.ASP", {"select 1 where 7=1", "select 2"}},
      {"/selects_test.asp/", {}},
      {"/other.asp", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    host.request().ServerVariables.set("SCRIPT_NAME", c.path);
    EXPECT_EQ(memberSelectsOf(p, 7), c.selects) << c.path;
  }
}

}  // namespace
}  // namespace zurvafun::site
