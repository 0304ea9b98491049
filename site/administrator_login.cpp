#include "site/administrator_login.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "db/db.h"
#include "framework/viewer.h"
#include "host/serve/cookies.h"
#include "site/site_page.h"

namespace zurvafun::site {

namespace {

// The configured login; an empty password turns the login off.
struct AdministratorLogin {
  std::string name;
  std::string password;
  std::string fingerprint;  // what the cookie's "key" holds
};
AdministratorLogin& configuredLogin() {
  static AdministratorLogin login;
  return login;
}

// The cookie's sub-keys beside admin_name.
constexpr const char* kFingerprintKey = "key";
constexpr const char* kNumberKey = "ver";

constexpr const char* kNumberSelect = "select cookiever from zurva_admin_login where id=1";
constexpr const char* kNumberRaise =
    "update zurva_admin_login set cookiever=cookiever+1 where id=1";

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// Compares two texts in a time that does not depend on where they differ
// (nor on their lengths: the digests are compared).
bool sameText(std::string_view a, std::string_view b) {
  const Digest x = sha256(a), y = sha256(b);
  return CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

// The number the database holds now; std::nullopt without the row.
std::optional<double> currentNumber(db::Connection& conn) {
  db::Recordset row = conn.Execute(kNumberSelect);
  if (row.eof()) return std::nullopt;
  return toNumber(row(0));
}

// The viewer's administrator cookie carries the configured login's
// fingerprint and the number the database holds.
bool administratorCookieCurrent(serve::PageContext& p, const Viewer& viewer) {
  const AdministratorLogin& login = configuredLogin();
  if (login.password.empty() || !sameText(viewer.admin(kFingerprintKey).str(), login.fingerprint))
    return false;
  const Variant carried = viewer.admin(kNumberKey);
  if (carried.str().empty() || !IsNumeric(carried)) return false;
  std::optional<db::Connection> conn = openDatabaseOrNothing(p);
  if (!conn) return true;  // the page says that the database cannot be opened
  const std::optional<double> number = currentNumber(*conn);
  return number && *number == toNumber(carried);
}

}  // namespace

void setAdministratorLogin(std::string name, std::string password, std::string_view cookieSecret) {
  unsigned char mac[32];
  const std::string nameLength = std::to_string(name.size());
  serve::HmacSha256(cookieSecret)
      .mac({"administrator login ", nameLength, ":", name, password}, mac);
  std::string fingerprint;
  for (unsigned char byte : mac) fingerprint += fmt::format("{:02x}", byte);
  configuredLogin() = {std::move(name), std::move(password), std::move(fingerprint)};
}

bool administratorLoginOff() { return configuredLogin().password.empty(); }

bool administratorLoginMatches(std::string_view name, std::string_view password) {
  const AdministratorLogin& login = configuredLogin();
  // Both compared, whatever the first gives, so the time tells nothing.
  const bool nameMatches = sameText(name, login.name);
  const bool passwordMatches = sameText(password, login.password);
  return !login.password.empty() && nameMatches && passwordMatches;
}

void writeAdministratorCookie(serve::PageContext& p) {
  db::Connection conn = openDatabase(p);
  const std::optional<double> number = currentNumber(conn);
  if (!number)
    throw std::runtime_error("the database has no administrator row (zurva_admin_login)");
  const AdministratorLogin& login = configuredLogin();
  host::ResponseCookie& admin = p.Response.Cookies(kAdministratorCookie);
  admin.Path = std::string(1, '/');  // (g++ 12 warns wrongly on assigning the literal here)
  admin.Expires = Variant();         // none, also where this response had dropped an old one
  admin("admin_name") = login.name;
  admin(kFingerprintKey) = login.fingerprint;
  admin(kNumberKey) = *number;
}

void dropEndedAdministratorCookie(serve::PageContext& p) {
  {
    const Viewer viewer(p.Request);
    if (!viewer.isAdministrator() || administratorCookieCurrent(p, viewer)) return;
  }
  p.Request.Cookies.remove(kAdministratorCookie);
  expireCookie(p, kAdministratorCookie);
}

void endAdministratorLogin(serve::PageContext& p) {
  if (Viewer(p.Request).isAdministrator()) {
    db::Connection conn = openDatabase(p);
    conn.ExecuteAction(kNumberRaise);
  }
  expireCookie(p, kAdministratorCookie);
}

}  // namespace zurvafun::site
