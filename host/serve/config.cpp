/*
 * Turns the server's JSON configuration text into a ServeConfig and refuses, with a runtime_error
 * naming the dotted key, any key it does not know and any value of the wrong kind or range.
 * parseConfig walks the top level with a Section and hands each nested object to its reader. Every
 * reader takes its keys through a Section and calls done last, so any key no reader took is
 * caught. loadConfig then merges the secrets file over the parsed values and only after that
 * checks the administrator password. Keys left out keep ServeConfig's own defaults.
 */
#include "host/serve/config.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace zurvafun::serve {

namespace {

using nlohmann::json;

// Marked noreturn so callers such as fieldText may end on a call to it without a return.
[[noreturn]] void fail(const std::string& key, const std::string& what) {
  throw std::runtime_error("configuration key \"" + key + "\": " + what);
}

// Walks one JSON object: every key must be read by the caller (or be a
// comment starting with "_"); done() reports any other.
class Section {
 public:
  // Holds a reference to the JSON object, which must outlive the Section; path_ is "" at the top
  // level and the dotted prefix otherwise.
  Section(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) fail(path_, "must be an object");
  }

  // Each reader assigns its out value only when the key is present, so an absent key leaves the
  // caller's default in place.
  void text(const char* key, std::string& out) {
    if (const json* v = take(key)) {
      if (!v->is_string()) fail(name(key), "must be a text");
      out = v->get<std::string>();
    }
  }

  template <class Int>
  void whole(const char* key, Int& out, long long min, long long max) {
    // Only JSON integers pass, so 8080.0 fails as not whole; the range check runs on the long long
    // before the cast, so Int never gets a value outside [min, max], e.g. port 70000 fails with
    // "must lie between 0 and 65535".
    if (const json* v = take(key)) {
      if (!v->is_number_integer()) fail(name(key), "must be a whole number");
      const long long n = v->get<long long>();
      if (n < min || n > max)
        fail(name(key), "must lie between " + std::to_string(min) + " and " + std::to_string(max));
      out = static_cast<Int>(n);
    }
  }

  void number(const char* key, double& out, double min,
              double max = std::numeric_limits<double>::infinity()) {
    if (const json* v = take(key)) {
      // Integers and fractions both pass; max defaults to infinity, so only the lower bound
      // applies unless one is given.
      if (!v->is_number()) fail(name(key), "must be a number");
      out = v->get<double>();
      if (out < min) fail(name(key), "must be at least " + std::to_string(min));
      if (out > max) fail(name(key), "must be at most " + std::to_string(max));
    }
  }

  void texts(const char* key, std::vector<std::string>& out) {
    if (const json* v = take(key)) {
      if (!v->is_array()) fail(name(key), "must be an array of texts");
      // Cleared only when the key is present, so a given array replaces the default rather than
      // adding to it, and an empty array leaves it empty.
      out.clear();
      for (const json& item : *v) {
        if (!item.is_string()) fail(name(key), "must be an array of texts");
        out.push_back(item.get<std::string>());
      }
    }
  }

  void flag(const char* key, bool& out) {
    if (const json* v = take(key)) {
      if (!v->is_boolean()) fail(name(key), "must be true or false");
      out = v->get<bool>();
    }
  }

  // A nested object, or null when absent.
  const json* object(const char* key) { return take(key); }
  // Builds the dotted key of messages: path "limits" and key "max_body_bytes" give
  // "limits.max_body_bytes", while at the top level the key stands alone.
  std::string name(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  // Must be called after every take of the section: a key counts as known only if take was asked
  // for it, present or not, and keys starting with "_" pass as comments.
  void done() const {
    for (const auto& [key, value] : object_.items()) {
      if (!key.empty() && key[0] == '_') continue;
      if (std::find(used_.begin(), used_.end(), key) == used_.end()) fail(name(key), "unknown key");
    }
  }

 private:
  // Records the key as used before looking it up, so an optional key that is absent still counts
  // as known; the pointer returned points into object_.
  const json* take(const char* key) {
    used_.emplace_back(key);
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  const json& object_;
  std::string path_;
  std::vector<std::string> used_;
};

// The keys of a limit of requests per client address.
void readRateLimit(const json& v, const char* key, RateLimit& limit) {
  // Serves both rate_limit and registration_limit; "accepted" is taken only when the limit is
  // already postsOnly, and otherwise done rejects it as an unknown key.
  Section s(v, key);
  s.texts("paths", limit.paths);
  s.whole("requests", limit.requests, 1, std::numeric_limits<int>::max());
  s.number("per_seconds", limit.perSeconds, 0.001);
  if (limit.postsOnly) s.whole("accepted", limit.accepted, 0, std::numeric_limits<int>::max());
  s.done();
}

std::string fieldText(const json& v, const std::string& key) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers keep their JSON form, e.g. 3 becomes "3" and 1.5 becomes "1.5".
  if (v.is_number()) return v.dump();
  fail(key, "fields must be texts or numbers");
}

// One element of an application value: a text, or {"separator": s,
// "fields": [...]} whose fields are joined by the separator.
std::string applicationElement(const json& v, const std::string& key) {
  if (v.is_string()) return v.get<std::string>();
  // Anything other than a text must be an object; separator defaults to "", and done runs before
  // the fields check, so an unknown key is reported first.
  Section element(v, key);
  std::string separator;
  element.text("separator", separator);
  const json* fields = element.object("fields");
  element.done();
  if (!fields || !fields->is_array()) fail(key, "needs an array \"fields\"");
  std::string out;
  // Separator "|" and fields ["a", 2] give "a|2"; an empty fields array gives "".
  for (size_t i = 0; i < fields->size(); ++i) {
    if (i) out += separator;
    out += fieldText((*fields)[i], key + ".fields");
  }
  return out;
}

// The keys of the top level: where the server listens, its folders, its
// workers and its logs.
void readServerKeys(Section& top, ServeConfig& c) {
  // Takes the top-level keys without calling done, because parseConfig calls top.done only after
  // the nested sections are taken too.
  top.text("address", c.address);
  top.whole("port", c.port, 0, 65535);
  top.text("document_root", c.documentRoot);
  top.text("data_folder", c.dataFolder);
  top.text("photo_folder", c.photoFolder);
  top.text("secrets_file", c.secretsFile);
  top.whole("worker_threads", c.workerThreads, 1, 4096);
  top.text("cookie_secret", c.cookieSecret);
  top.flag("self_test_pages", c.selfTestPages);
  top.text("access_log", c.accessLog);
  top.text("error_log", c.errorLog);
  top.texts("trusted_proxies", c.trustedProxies);
}

// The four connection parameters the pages pass to the component.
void readConnection(const json& v, ServeConfig& c) {
  Section s(v, "connection");
  s.text("SqlLocalName", c.SqlLocalName);
  s.text("SqlUserName", c.SqlUserName);
  s.text("SqlPassword", c.SqlPassword);
  s.text("SqlDatabaseName", c.SqlDatabaseName);
  s.done();
}

DatabaseServer readDatabaseServer(const json& item) {
  // Each element of the servers array must itself be an object; the sslmode and name checks follow
  // done, so unknown keys are reported first.
  Section server(item, "database.servers");
  DatabaseServer d;
  server.text("name", d.name);
  server.text("host", d.host);
  server.whole("port", d.port, 1, 65535);
  server.text("sslmode", d.sslmode);
  server.done();
  static const char* const kModes[] = {"",        "disable",   "allow",      "prefer",
                                       "require", "verify-ca", "verify-full"};
  // An empty sslmode is allowed alongside the named modes, but a server entry without a name
  // fails.
  if (std::find(std::begin(kModes), std::end(kModes), d.sslmode) == std::end(kModes))
    fail("database.servers.sslmode", "is not a TLS mode of the server connection");
  if (d.name.empty()) fail("database.servers.name", "must name the server");
  return d;
}

// The database layer's login, its servers and their pools, and the demo.
void readDatabase(const json& v, ServeConfig& c) {
  Section s(v, "database");
  s.text("server_name", c.databaseServerName);
  s.text("user", c.databaseUser);
  s.text("password", c.databasePassword);
  s.whole("demo_members", c.demoMembers, 0, 1000000);
  // The demo accounts alone are three members: a demo needs them all.
  if (c.demoMembers > 0 && c.demoMembers < 3)
    fail("database.demo_members",
         "must be 0 (a site without the demo) or lie between 3 and 1000000");
  s.whole("demo_seed", c.demoSeed, 0, std::numeric_limits<unsigned>::max());
  s.whole("pool_size", c.databasePoolSize, 1, 10000);
  // The database server takes a bound of at most 2^31 - 1 milliseconds
  // (about 24 days); a longer one would refuse every connection.
  constexpr double kLongestBound = 2147483;
  s.number("pool_wait_seconds", c.databasePoolWaitSeconds, 0.001, kLongestBound);
  s.number("pool_idle_seconds", c.databasePoolIdleSeconds, 0.001, kLongestBound);
  s.number("statement_timeout_seconds", c.databaseStatementTimeoutSeconds, 0.001, kLongestBound);
  // Servers are appended, in array order, to whatever c.databaseServers already holds.
  if (const json* list = s.object("servers")) {
    if (!list->is_array()) fail("database.servers", "needs an array of servers");
    for (const json& item : *list) c.databaseServers.push_back(readDatabaseServer(item));
  }
  s.done();
}

// The administrator's login, of the configuration or of the secrets file.
void readAdministrator(const json& v, ServeConfig& c) {
  Section s(v, "administrator");
  s.text("name", c.adminName);
  s.text("password", c.adminPassword);
  s.done();
}

void readSessions(const json& v, ServeConfig& c) {
  Section s(v, "sessions");
  s.number("idle_timeout_seconds", c.sessionIdleSeconds, 0.001);
  s.whole("max_sessions", c.maxSessions, 1, 100000000);
  // The store text goes into a local defaulting to "memory" and is checked after done; "memory"
  // leaves c.sessionStore as ServeConfig sets it.
  std::string store = "memory";
  s.text("store", store);
  s.done();
  if (store == "database")
    c.sessionStore = ServeConfig::SessionStoreKind::Database;
  else if (store != "memory")
    fail("sessions.store", "must be \"memory\" or \"database\"");
}

void readLimits(const json& v, Limits& l) {
  constexpr long long kIntMax = std::numeric_limits<int>::max();
  Section s(v, "limits");
  s.whole("max_body_bytes", l.maxBodyBytes, 0, std::numeric_limits<long long>::max());
  // max_body_bytes may be 0, while max_header_bytes must lie between 1024 and 1048576.
  s.whole("max_header_bytes", l.maxHeaderBytes, 1024, 1024 * 1024);
  s.whole("request_timeout_seconds", l.requestTimeoutSeconds, 1, kIntMax);
  s.whole("read_timeout_seconds", l.readTimeoutSeconds, 1, kIntMax);
  s.whole("write_timeout_seconds", l.writeTimeoutSeconds, 1, kIntMax);
  s.whole("keep_alive_timeout_seconds", l.keepAliveTimeoutSeconds, 1, kIntMax);
  s.whole("keep_alive_max_requests", l.keepAliveMaxRequests, 1, kIntMax);
  s.whole("max_request_pairs", l.maxRequestPairs, 1, 100000000);
  s.whole("max_outgoing_requests", l.maxOutgoingRequests, 1, 4096);
  s.whole("stop_drain_seconds", l.stopDrainSeconds, 0, 3600);
  s.done();
}

void readCookieAges(const json& v, CookieAges& ages) {
  Section s(v, "cookies");
  // An age without an expiry must be at least one second; one with an expiry may be 0.
  s.number("max_age_seconds", ages.withoutExpirySeconds, 1);
  s.number("max_age_with_expiry_seconds", ages.withExpirySeconds, 0);
  s.done();
}

void readTls(const json& v, ServeConfig& c) {
  Section s(v, "tls");
  s.text("certificate", c.tlsCertificate);
  s.text("key", c.tlsKey);
  s.done();
  // Certificate and key come as a pair: giving only one fails, giving neither leaves TLS unset.
  if (c.tlsCertificate.empty() != c.tlsKey.empty())
    fail("tls", "needs both \"certificate\" and \"key\"");
}

// The application values: any names, each an array of elements.
void readApplication(const json& v, ServeConfig& c) {
  // Read without a Section, so any name is accepted; names starting with "_" are skipped as
  // comments, and since nlohmann::json keeps object keys in a std::map, the entries are appended
  // in sorted name order.
  if (!v.is_object()) fail("application", "must be an object");
  for (const auto& [name, value] : v.items()) {
    if (!name.empty() && name[0] == '_') continue;
    const std::string key = "application." + name;
    if (!value.is_array()) fail(key, "must be an array");
    std::vector<std::string> elements;
    for (const json& element : value) elements.push_back(applicationElement(element, key));
    c.application.emplace_back(name, std::move(elements));
  }
}

}  // namespace

ServeConfig parseConfig(std::string_view text) {
  json root;
  try {
    // A syntax error becomes a runtime_error, so callers handle a single exception type.
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    throw std::runtime_error(std::string("the configuration is not valid JSON: ") + e.what());
  }
  ServeConfig c;
  Section top(root, "");
  readServerKeys(top, c);
  if (const json* v = top.object("connection")) readConnection(*v, c);
  if (const json* v = top.object("database")) readDatabase(*v, c);
  if (const json* v = top.object("administrator")) readAdministrator(*v, c);
  if (const json* v = top.object("sessions")) readSessions(*v, c);
  if (const json* v = top.object("limits")) readLimits(*v, c.limits);
  if (const json* v = top.object("cookies")) readCookieAges(*v, c.cookieAges);
  if (const json* v = top.object("rate_limit")) readRateLimit(*v, "rate_limit", c.rateLimit);
  if (const json* v = top.object("registration_limit"))
    readRateLimit(*v, "registration_limit", c.registrationLimit);
  if (const json* v = top.object("tls")) readTls(*v, c);
  if (const json* v = top.object("application")) readApplication(*v, c);
  // Runs last so it sees every key taken by readServerKeys and the lookups above; any other
  // top-level key fails.
  top.done();
  return c;
}

ServeConfig loadConfig(const std::string& file) {
  // The whole file is read in binary, and only parse errors get the file name prefixed; the
  // secrets file and password checks throw messages of their own.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the configuration file " + file);
  std::ostringstream text;
  text << in.rdbuf();
  ServeConfig config;
  try {
    config = parseConfig(text.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  // Merged before the password check so that a password the secrets file supplies is the one
  // checked.
  applySecretsFile(config);
  refuseWeakPassword(config);
  return config;
}

namespace {

// Passwords of 10 characters or more that lists of leaked passwords rank
// among the commonest (shorter ones are refused for their length alone):
// whoever tries the administrator login tries these first. Compared without
// regard to ASCII case.
constexpr std::string_view kCommonestPasswords[] = {
    "0000000000",  "0123456789",   "1111111111",   "1234567890",    "12345678910",  "123456789a",
    "1234567890a", "a123456789",   "a1234567890",  "1q2w3e4r5t",    "1qaz2wsx3edc", "1qaz2wsxedc",
    "5201314520",  "520131452013", "9876543210",   "aaaaaaaaaa",    "abcd123456",   "abc1234567",
    "abcdefghij",  "admin12345",   "admin123456",  "administrator", "asdfghjkl;",   "iloveyou123",
    "password12",  "password123",  "password1234", "passw0rd123",   "qazwsxedc123", "qwerty1234",
    "qwerty12345", "qwerty123456", "qwertyuiop",   "qwertyuiop123", "woaini1314",   "woaini520520",
    "zxcvbnm123",  "zxcvbnm,./",   "1234qwer!@#$", "!@#$%^&*()",
};

// The number of characters of UTF-8 text.
std::size_t characters(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), e.g. "密码" is six bytes but
  // two characters.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Only ASCII A to Z are lowered and the list holds lowercase entries, so "QWERTYUIOP" matches
// "qwertyuiop" while other characters compare as they are.
bool commonest(std::string_view password) {
  std::string lower(password);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return std::find(std::begin(kCommonestPasswords), std::end(kCommonestPasswords), lower) !=
         std::end(kCommonestPasswords);
}

}  // namespace

void refuseWeakPassword(const ServeConfig& config) {
  // A site running the demo, or one whose administrator login is turned off by an empty password,
  // is not checked.
  if (config.demoMembers != 0 || config.adminPassword.empty()) return;
  const std::string& password = config.adminPassword;
  std::string why;
  // The first reason that applies is given: the demo's password, then the length in characters,
  // then the common list.
  if (password == kDemoAdministratorPassword)
    why = "is the demo's password, which anybody can read";
  else if (characters(password) < kShortestPassword)
    why = "is shorter than " + std::to_string(kShortestPassword) + " characters";
  else if (commonest(password))
    why = "is one of the commonest passwords, which are tried first";
  else
    return;
  // The message names the secrets file whenever one is configured.
  const std::string where = config.secretsFile.empty()
                                ? "configuration key"
                                : "the secrets file " + config.secretsFile + ", key";
  throw std::runtime_error(where + " \"administrator.password\": " + why +
                           "; a site without the demo (\"database.demo_members\": 0) needs a "
                           "password of its own, of at least " +
                           std::to_string(kShortestPassword) +
                           " characters and none of the commonest, or \"\" to turn the "
                           "administrator login off");
}

void applySecretsFile(ServeConfig& config) {
  if (config.secretsFile.empty()) return;
  const std::string& file = config.secretsFile;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // A missing or unreadable file throws before any parsing.
  if (!in || in.bad()) throw std::runtime_error("cannot read the secrets file " + file);
  // The inner try turns a JSON error into a runtime_error, so the outer catch prefixes the file
  // name to it as it does to every fail below.
  try {
    json root;
    try {
      root = json::parse(text.str());
    } catch (const json::parse_error& e) {
      throw std::runtime_error(std::string("not valid JSON: ") + e.what());
    }
    // Only cookie_secret and administrator, plus "_" comments, are allowed; administrator replaces
    // only the keys it holds, since Section::text leaves absent ones untouched.
    Section top(root, "");
    std::string secret;
    top.text("cookie_secret", secret);
    if (const json* v = top.object("administrator")) readAdministrator(*v, config);
    top.done();
    // cookie_secret is required here and replaces any cookie_secret of the configuration.
    if (secret.empty())
      fail("cookie_secret", "must hold the secret every server signs cookies with");
    config.cookieSecret = std::move(secret);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("the secrets file " + file + ": " + e.what());
  }
}

}  // namespace zurvafun::serve
