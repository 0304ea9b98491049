#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "site/pages.h"

namespace zurvafun::site {
namespace {

// The start's warning about the site address that SMS texts carry: only an
// address that names a port, and another than the server's.
TEST(SiteAddress, AWarningOnlyForAnotherNamedPort) {
  const struct {
    const char* address;
    int served;
    bool warns;
  } cases[] = {
      {"http://127.0.0.1:8080/", 8080, false},
      {"http://127.0.0.1:8080/", 8081, true},
      {"http://127.0.0.1:8080", 8081, true},
      {"https://www.example.com:8443/site/", 443, true},
      {"http://www.example.com/", 8080, false},  // the scheme's port, as behind a proxy
      {"https://www.example.com", 8443, false},
      {"http://[::1]:8080/", 8080, false},
      {"http://[::1]:8080/", 9000, true},
      {"http://[::1]/", 9000, false},  // the colons of the address name no port
      {"http://www.example.com/a:8080", 80, false},
      {"http://www.example.com:/", 80, false},
      {"http://www.example.com:80x/", 80, false},
      {"www.example.com:8080", 80, false},  // no address at all
      {"", 80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<std::string> warning = siteAddressWarning(c.address, c.served);
    EXPECT_EQ(warning.has_value(), c.warns);
    if (warning) {
      EXPECT_NE(warning->find(std::string("the site address ") + c.address), std::string::npos);
      EXPECT_NE(warning->find("serves on port " + std::to_string(c.served)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zurvafun::site
