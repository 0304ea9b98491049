// The configuration of zurva-serve: one JSON file (config/zurva-serve.json is
// the documented default; config/README.md describes every key). Keys left
// out take the defaults below; a key starting with "_" is a comment; any
// other unknown key is an error, so a misspelt key does not pass unnoticed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zurvafun::serve {

struct Limits {
  std::size_t maxBodyBytes = 2 * 1024 * 1024;  // a larger request body gets 413
  std::size_t maxHeaderBytes = 16 * 1024;      // request line and headers together
  int requestTimeoutSeconds = 30;              // the whole request must arrive within this
  int readTimeoutSeconds = 10;                 // longest wait for the next bytes
  int writeTimeoutSeconds = 10;                // longest wait to send the next bytes
  int keepAliveTimeoutSeconds = 5;             // an idle connection is closed after this
  int keepAliveMaxRequests = 100;              // requests on one connection
  std::size_t maxRequestPairs = 1000;  // name-value pairs of the query string and the form together
  // Outgoing HTTP requests of the pages (the SMS gateway's) waiting for their
  // answers at once; one more fails at once, as a gateway that cannot be
  // reached does.
  int maxOutgoingRequests = 4;
  // At a stop, a request whose first byte has arrived is still read, served
  // and answered for at most this long; then what is left is cut.
  int stopDrainSeconds = 20;
};

// How long a signed cookie counts after the server wrote it.
struct CookieAges {
  double withoutExpirySeconds = 24 * 60 * 60;  // a cookie written without an expiry date
  double withExpirySeconds = 0;  // one with an expiry date: 0 until that date, else at most this
};

// Requests to some pages, counted per client address.
struct RateLimit {
  // The pages' site paths (any case): by default the member and the
  // administrator logins.
  std::vector<std::string> paths = {"/chklogin.asp", "/admin/login.asp"};
  int requests = 10;                                   // a client's requests to them...
  double perSeconds = 60;                              // ...within this many seconds; more get 429
  // Only requests that post a form count (a GET that shows the form does not).
  bool postsOnly = false;
  // The registration's: of those posts, the accepted registrations within
  // perSeconds (counted by the site's page; 0: no such bound).
  int accepted = 0;
};

// A PostgreSQL server that the connection parameters can name (SqlLocalName).
struct DatabaseServer {
  std::string name;
  std::string host = "localhost";  // a host name, an address, or a folder of Unix sockets
  int port = 5432;
  std::string
      sslmode;  // disable, allow, prefer, require, verify-ca, verify-full; "" libpq's default
};

struct ServeConfig {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::string documentRoot = "site/www";
  std::string dataFolder = "data";
  // The folder of the member pictures' folders when several servers share
  // them; empty: they lie under the document root.
  std::string photoFolder;
  int workerThreads = 64;  // one per connection being served

  // The four connection parameters the pages pass to the component.
  std::string SqlLocalName = "(local)";
  std::string SqlUserName = "zurva";
  std::string SqlPassword = "zurva";
  std::string SqlDatabaseName = "zurva";
  // What the database layer accepts: its local server name (besides
  // "(local)", ".", "localhost", "127.0.0.1") and its login.
  std::string databaseServerName = "zurva-db";
  std::string databaseUser = "zurva";
  std::string databasePassword = "zurva";
  std::vector<DatabaseServer> databaseServers;
  // The connections to a database server: how many this server keeps at
  // most (in use or idle), how long a page waits for one when every one is
  // in use, after how long an unused one is closed, and how long a
  // statement may run (or a transaction stay idle) before it is ended.
  int databasePoolSize = 25;
  double databasePoolWaitSeconds = 10;
  double databasePoolIdleSeconds = 60;
  double databaseStatementTimeoutSeconds = 15;
  // The demo database made on first run; 0: a site without the demo, whose
  // database gets the schema and the data its pages need, and no members.
  int demoMembers = 3000;
  unsigned demoSeed = 1;

  // The administrator login of the demo site: name and password. An empty
  // password turns the administrator login off.
  std::string adminName = "admin";
  std::string adminPassword;

  // The cookie-signing secret; empty: kept in <data folder>/cookie.secret,
  // made on first run.
  std::string cookieSecret;
  // A file holding the cookie secret and the administrator's login, read by
  // every server of one site (see applySecretsFile); empty: none.
  std::string secretsFile;

  double sessionIdleSeconds = 20 * 60;
  std::size_t maxSessions = 100000;
  // Where sessions live: in this server's memory, or in the site's database
  // (table zurva_sessions), where every server of the site finds them.
  enum class SessionStoreKind { Memory, Database };
  SessionStoreKind sessionStore = SessionStoreKind::Memory;
  CookieAges cookieAges;

  Limits limits;
  // The logins' limit, and the registration's, counted apart: every post of
  // the registration form, failed ones included, within a bound larger than
  // the budget of accepted registrations.
  RateLimit rateLimit;
  RateLimit registrationLimit = {{"/reg.asp"}, 20, 60 * 60, true, 5};

  // One line per request in the common log format: "" none, "-" standard
  // error, anything else a file appended to.
  std::string accessLog;
  // Where the component's error log goes: "-" standard error (beside the
  // server's own error lines), anything else a file appended to.
  std::string errorLog = "-";

  // TLS: the certificate (chain) and private key files, PEM; both empty:
  // plain HTTP.
  std::string tlsCertificate;
  std::string tlsKey;
  // Addresses of proxies in front of the server whose X-Forwarded-For and
  // X-Forwarded-Proto headers are believed.
  std::vector<std::string> trustedProxies;

  // The application values: each an array of texts (element 0 is the text
  // the component splits).
  std::vector<std::pair<std::string, std::vector<std::string>>> application;

  // The site registers the pages under /selftest/ that the host's tests use.
  bool selfTestPages = false;
};

// Reads the configuration from JSON text; throws std::runtime_error naming
// the offending key.
ServeConfig parseConfig(std::string_view json);
// Reads the configuration file, and the secrets file it names.
ServeConfig loadConfig(const std::string& file);
// Takes the cookie secret and the administrator's login from the secrets
// file the configuration names (JSON: "cookie_secret", which must not be
// empty, and optionally "administrator": {"name", "password"}), over the
// configuration's own. Throws std::runtime_error naming the file when it
// cannot be read or is not such an object.
void applySecretsFile(ServeConfig& config);

// The administrator password of the demo's configuration, published with it.
inline constexpr std::string_view kDemoAdministratorPassword = "demo-admin";
// The fewest characters of the administrator password of a site without the
// demo.
inline constexpr std::size_t kShortestPassword = 10;
// Refuses (std::runtime_error naming the key) a site without the demo whose
// administrator password is still the demo's, is shorter than
// kShortestPassword characters or is among the commonest passwords. An empty
// password (the administrator login off) passes.
void refuseWeakPassword(const ServeConfig& config);

}  // namespace zurvafun::serve
