// The administrator's cookie counts while it carries the configured login's
// fingerprint and the number the database holds: his logout ends every copy
// of it, and a new password in the configuration every older cookie without
// a write.
#include <gtest/gtest.h>

#include <string>

#include "framework/viewer.h"
#include "host/serve/pages.h"
#include "host/test_host.h"
#include "site/administrator_login.h"
#include "tests/support_db.h"

namespace zurvafun::testing {
namespace {

constexpr const char* kSecret = "the administrator suite's cookie secret";

class AdministratorLoginTest : public MemberDbTest {
 protected:
  void SetUp() override {
    MemberDbTest::SetUp();
    site::setAdministratorLogin("boss", "pw1", kSecret);
  }
  void TearDown() override {
    site::setAdministratorLogin("", "", "");
    MemberDbTest::TearDown();
  }

  serve::PageContext page(host::TestHost& h) {
    return {h.request(), h.response(), h.session(), h.application(), h.server(),
            kServer,     kUser,        kPassword,   kDatabase};
  }
  // The administrator cookie a login writes, as its browser sends it back.
  std::string logIn() {
    host::TestHost h;
    serve::PageContext p = page(h);
    site::writeAdministratorCookie(p);
    return h.response().Cookies.find(kAdministratorCookie)->text();
  }
  // Whether a page sees an administrator in a request with `cookie`; a
  // cookie that does not count is also dropped by the browser.
  bool counts(const std::string& cookie) {
    host::TestHost h;
    h.request().Cookies.setFromHeader(kAdministratorCookie, cookie);
    serve::PageContext p = page(h);
    site::dropEndedAdministratorCookie(p);
    const bool administrator = Viewer(h.request()).isAdministrator();
    const host::ResponseCookie* dropped = h.response().Cookies.find(kAdministratorCookie);
    EXPECT_EQ(dropped != nullptr, !administrator) << cookie;
    return administrator;
  }
  // Posts the logout with `cookie` ("" for none), as the logout page does
  // after the check every page runs first.
  void logOut(const std::string& cookie) {
    host::TestHost h;
    if (!cookie.empty()) h.request().Cookies.setFromHeader(kAdministratorCookie, cookie);
    serve::PageContext p = page(h);
    site::dropEndedAdministratorCookie(p);
    site::endAdministratorLogin(p);
  }
  static std::string number() {
    return value("select cookiever from zurva_admin_login where id=1").str();
  }
};

TEST_F(AdministratorLoginTest, TheLogoutEndsEveryCopyAndANewLoginCounts) {
  const std::string first = logIn();
  const std::string otherBrowser = logIn();
  EXPECT_NE(first.find("admin%5Fname=boss&"), std::string::npos) << first;
  EXPECT_EQ(first.find("pw1"), std::string::npos) << first;
  ASSERT_TRUE(counts(first));
  ASSERT_TRUE(counts(otherBrowser));

  // A visitor without the cookie, or with one that no longer counts, ends
  // nobody's login.
  const std::string before = number();
  logOut("");
  logOut("admin_name=boss");
  EXPECT_EQ(number(), before);
  EXPECT_TRUE(counts(first));

  logOut(first);
  EXPECT_FALSE(counts(first));
  EXPECT_FALSE(counts(otherBrowser));
  const std::string again = logIn();
  EXPECT_TRUE(counts(again));
  EXPECT_FALSE(counts(first));
}

TEST_F(AdministratorLoginTest, ANewConfiguredLoginEndsTheOlderCookiesWithoutAWrite) {
  const std::string cookie = logIn();
  ASSERT_TRUE(counts(cookie));
  const std::string before = number();
  const struct {
    const char* what;
    const char* name;
    const char* password;
    const char* secret;
  } configurations[] = {
      {"another password", "boss", "pw2", kSecret},
      {"another name", "chief", "pw1", kSecret},
      {"the login turned off", "boss", "", kSecret},
  };
  for (const auto& c : configurations) {
    SCOPED_TRACE(c.what);
    site::setAdministratorLogin(c.name, c.password, c.secret);
    EXPECT_FALSE(counts(cookie));
    if (*c.password) {
      EXPECT_TRUE(counts(logIn()));
    }
  }
  EXPECT_EQ(number(), before);
  // A cookie of the same login under another secret (its fingerprint made
  // by another installation) does not count either.
  site::setAdministratorLogin("boss", "pw1", "another installation's secret");
  EXPECT_FALSE(counts(cookie));
  // Nor one without the fingerprint and the number (as an earlier version
  // of the site wrote it).
  site::setAdministratorLogin("boss", "pw1", kSecret);
  EXPECT_TRUE(counts(cookie));
  EXPECT_FALSE(counts("admin_name=boss"));
}

}  // namespace
}  // namespace zurvafun::testing
