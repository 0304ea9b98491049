// The administrator's login: the name and password of the server's
// configuration, and what ends his cookie before it grows old. The signed
// administrator cookie "zurva_admin" cannot be forged, but a copy of it stays
// good until it is too old; so besides his name (admin_name) it carries:
//   - "key": the fingerprint of the configured login, the HMAC-SHA256 (hex)
//     of its name and password under the cookie secret. A cookie written
//     before the configuration got another password (or name) carries
//     another one and ends, on every server, without a write; the
//     fingerprint tells nothing of the password.
//   - "ver": the number of the database's administrator row
//     (zurva_admin_login) at his login. His logout raises it, so every copy
//     of an older cookie, on every browser and every server that shares the
//     database, ends at once.
// Before every page a cookie that does not carry both is taken out of the
// request and the browser told to drop it, so that no page, method or file
// guard sees an administrator there.
#pragma once

#include <string>
#include <string_view>

#include "host/serve/pages.h"

namespace zurvafun::site {

// The administrator's name and password of the server's configuration (an
// empty password turns the administrator login off) and the cookie secret
// of the installation. Set once, before the server serves.
void setAdministratorLogin(std::string name, std::string password, std::string_view cookieSecret);

// The administrator login is off: the configuration has no password.
bool administratorLoginOff();
// Whether `name` and `password` are the configured login, compared in a
// time that does not depend on where they differ; never while the login is
// off.
bool administratorLoginMatches(std::string_view name, std::string_view password);

// The administrator cookie of the configured login, with the number the
// database holds now.
void writeAdministratorCookie(serve::PageContext& p);

// Before every page: an administrator cookie that no longer counts (another
// configured login, or a logout since it was written) leaves the request,
// and the browser drops it. A database that cannot be opened leaves the
// cookie: the page says so in its own way.
void dropEndedAdministratorCookie(serve::PageContext& p);

// The administrator's logout: a request that holds a cookie that counts
// ends every administrator cookie; this browser's is dropped either way.
void endAdministratorLogin(serve::PageContext& p);

}  // namespace zurvafun::site
