/*
 * Tests how a JSON configuration becomes a ServeConfig. `parseConfig` turns a JSON text into
 * settings, where each key present overrides its default, key by key even inside nested objects.
 * `loadConfig` reads a file, reads the secrets file it names, and refuses a site without the demo
 * that keeps the demo's or a weak administrator password. `applySecretsFile` overlays the cookie
 * secret and the administrator login from the file named in `secretsFile`. Every mistake surfaces
 * as a `std::runtime_error` whose message names the key or file, and the tests match substrings of
 * it. Files a test writes live in a temporary folder named by process id, removed at the test's
 * end.
 */
#include "host/serve/config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "runtime/text.h"

namespace zurvafun::serve {
namespace {

// Keeps only the first element of each application value, which is enough for the default file's
// single-text values. `.at(0)` throws on an empty array.
std::map<std::string, std::string> applicationOf(const ServeConfig& c) {
  std::map<std::string, std::string> out;
  for (const auto& [name, elements] : c.application) out[name] = elements.at(0);
  return out;
}

// One document setting almost every key. "_doc" is accepted only because keys starting with an
// underscore are skipped as comments.
TEST(ServeConfig, KeysOverrideDefaults) {
  const ServeConfig c = parseConfig(R"({
    "_doc": "comments are keys starting with an underscore",
    "port": 0,
    "connection": {"SqlDatabaseName": "demo"},
    "database": {"server_name": "db1", "user": "u", "password": "p", "demo_members": 3, "demo_seed": 9,
                 "pool_size": 5, "pool_wait_seconds": 2.5, "pool_idle_seconds": 30,
                 "statement_timeout_seconds": 4,
                 "servers": [{"name": "main", "host": "/run/pg", "port": 5433, "sslmode": "require"},
                             {"name": "spare"}]},
    "sessions": {"idle_timeout_seconds": 1.5},
    "limits": {"max_body_bytes": 4096, "max_request_pairs": 20, "max_outgoing_requests": 2},
    "cookies": {"max_age_seconds": 3600, "max_age_with_expiry_seconds": 86400},
    "rate_limit": {"paths": ["/a.asp", "/b.asp"], "requests": 5, "per_seconds": 30},
    "registration_limit": {"paths": ["/join.asp"], "requests": 2, "accepted": 1, "per_seconds": 600},
    "access_log": "-",
    "tls": {"certificate": "cert.pem", "key": "key.pem"},
    "trusted_proxies": ["10.0.0.1"],
    "application": {
      "zurva_skinbase_info": [{"separator": "##", "fields": ["a", "b", "", 7, "1"]}, "second"],
      "plain": ["text"]
    },
    "self_test_pages": true
  })");
  EXPECT_EQ(c.port, 0);
  // `address` is not in the document, so its default stays; `SqlUserName` likewise keeps "zurva"
  // although "connection" sets the database name.
  EXPECT_EQ(c.address, "127.0.0.1");
  EXPECT_EQ(c.SqlDatabaseName, "demo");
  EXPECT_EQ(c.SqlUserName, "zurva");
  EXPECT_EQ(c.databaseServerName, "db1");
  EXPECT_EQ(c.databaseUser, "u");
  EXPECT_EQ(c.databasePassword, "p");
  EXPECT_EQ(c.demoMembers, 3);
  EXPECT_EQ(c.demoSeed, 9u);
  EXPECT_EQ(c.databasePoolSize, 5);
  EXPECT_DOUBLE_EQ(c.databasePoolWaitSeconds, 2.5);
  EXPECT_DOUBLE_EQ(c.databasePoolIdleSeconds, 30);
  EXPECT_DOUBLE_EQ(c.databaseStatementTimeoutSeconds, 4);
  ASSERT_EQ(c.databaseServers.size(), 2u);
  EXPECT_EQ(c.databaseServers[0].name, "main");
  EXPECT_EQ(c.databaseServers[0].host, "/run/pg");
  EXPECT_EQ(c.databaseServers[0].port, 5433);
  EXPECT_EQ(c.databaseServers[0].sslmode, "require");
  EXPECT_EQ(c.databaseServers[1].name, "spare");  // the rest as a server left them
  // A server entry that names only itself gets host "localhost", port 5432 and an empty sslmode.
  EXPECT_EQ(c.databaseServers[1].host, "localhost");
  EXPECT_EQ(c.databaseServers[1].port, 5432);
  EXPECT_EQ(c.databaseServers[1].sslmode, "");
  EXPECT_DOUBLE_EQ(c.sessionIdleSeconds, 1.5);
  EXPECT_EQ(c.limits.maxBodyBytes, 4096u);
  // An unset limit equals the one in a default-constructed Limits.
  EXPECT_EQ(c.limits.maxHeaderBytes, Limits().maxHeaderBytes);
  EXPECT_EQ(c.limits.maxRequestPairs, 20u);
  EXPECT_DOUBLE_EQ(c.cookieAges.withoutExpirySeconds, 3600);
  EXPECT_DOUBLE_EQ(c.cookieAges.withExpirySeconds, 86400);
  EXPECT_EQ(c.rateLimit.paths, (std::vector<std::string>{"/a.asp", "/b.asp"}));
  EXPECT_EQ(c.rateLimit.requests, 5);
  EXPECT_DOUBLE_EQ(c.rateLimit.perSeconds, 30);
  // `rate_limit` never limits only posts, while `registration_limit` always does. Setting
  // "posts_only" on it is refused as an unknown key.
  EXPECT_FALSE(c.rateLimit.postsOnly);
  EXPECT_EQ(c.registrationLimit.paths, (std::vector<std::string>{"/join.asp"}));
  EXPECT_EQ(c.registrationLimit.requests, 2);
  EXPECT_EQ(c.registrationLimit.accepted, 1);
  EXPECT_DOUBLE_EQ(c.registrationLimit.perSeconds, 600);
  EXPECT_TRUE(c.registrationLimit.postsOnly);
  EXPECT_EQ(c.limits.maxOutgoingRequests, 2);
  EXPECT_EQ(c.accessLog, "-");
  EXPECT_EQ(c.tlsCertificate, "cert.pem");
  EXPECT_EQ(c.tlsKey, "key.pem");
  EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"10.0.0.1"}));

  // The defaults: a day for cookies without expiry, both logins limited, the
  // registration's posts apart, four outgoing requests at once, no TLS, no log.
  const ServeConfig d = parseConfig("{}");
  EXPECT_DOUBLE_EQ(d.cookieAges.withoutExpirySeconds, 86400);
  EXPECT_DOUBLE_EQ(d.cookieAges.withExpirySeconds, 0);
  EXPECT_EQ(d.rateLimit.paths, (std::vector<std::string>{"/chklogin.asp", "/admin/login.asp"}));
  EXPECT_EQ(d.rateLimit.requests, 10);
  EXPECT_DOUBLE_EQ(d.rateLimit.perSeconds, 60);
  EXPECT_EQ(d.registrationLimit.paths, (std::vector<std::string>{"/reg.asp"}));
  EXPECT_EQ(d.registrationLimit.requests, 20);
  EXPECT_EQ(d.registrationLimit.accepted, 5);
  EXPECT_DOUBLE_EQ(d.registrationLimit.perSeconds, 3600);
  EXPECT_TRUE(d.registrationLimit.postsOnly);
  EXPECT_EQ(d.limits.maxOutgoingRequests, 4);
  EXPECT_EQ(d.limits.maxRequestPairs, 1000u);
  // Three instances of 25 connections and a console fit under the database
  // server's default of 100; every wait well below a proxy's 60 seconds.
  EXPECT_EQ(d.databasePoolSize, 25);
  EXPECT_DOUBLE_EQ(d.databasePoolWaitSeconds, 10);
  EXPECT_DOUBLE_EQ(d.databasePoolIdleSeconds, 60);
  EXPECT_DOUBLE_EQ(d.databaseStatementTimeoutSeconds, 15);
  EXPECT_TRUE(d.tlsCertificate.empty());
  EXPECT_TRUE(d.accessLog.empty());
  // This check reads `c`, the first document, not the defaults in `d`.
  EXPECT_TRUE(c.selfTestPages);
  std::map<std::string, std::vector<std::string>> values(c.application.begin(), c.application.end());
  EXPECT_EQ(values.size(), 2u);
  // An element given as an object is joined into one text. The fields "a", "b", "", 7 and "1" with
  // separator "##" give "a##b####7##1": the empty field leaves two separators side by side and the
  // number 7 becomes text.
  EXPECT_EQ(values["zurva_skinbase_info"], (std::vector<std::string>{"a##b####7##1", "second"}));
  EXPECT_EQ(values["plain"], (std::vector<std::string>{"text"}));
}

TEST(ServeConfig, AdministratorLoginIsOffUnlessAPasswordIsSet) {
  // With no "administrator" key, the name defaults to "admin" and the password to an empty text.
  const ServeConfig none = parseConfig("{}");
  EXPECT_EQ(none.adminName, "admin");
  EXPECT_EQ(none.adminPassword, "");
  const ServeConfig set = parseConfig(R"({"administrator": {"name": "boss", "password": "s3cret"}})");
  EXPECT_EQ(set.adminName, "boss");
  EXPECT_EQ(set.adminPassword, "s3cret");
  EXPECT_THROW(parseConfig(R"({"administrator": {"pass": "x"}})"), std::runtime_error);
}

// Each document must be refused with a message containing the key's dotted path. Keys inside the
// "servers" array are named without an index, as in "database.servers.name". "demo_members": 2 is
// refused with "must be 0", though 3 is accepted in the first test.
TEST(ServeConfig, MistakesNameTheKey) {
  const struct {
    const char* json;
    const char* mentions;
  } cases[] = {
      {R"({"prot": 80})", "\"prot\": unknown key"},
      {R"({"limits": {"max_body": 1}})", "\"limits.max_body\": unknown key"},
      {R"({"port": "80"})", "\"port\": must be a whole number"},
      {R"({"port": 70000})", "\"port\": must lie between"},
      {R"({"connection": {"SqlPassword": 1}})", "\"connection.SqlPassword\": must be a text"},
      {R"({"application": {"zurva_info": "x"}})", "\"application.zurva_info\": must be an array"},
      {R"({"port": 1,})", "not valid JSON"},
      {R"({"tls": {"certificate": "c.pem"}})", "\"tls\": needs both"},
      {R"({"rate_limit": {"paths": "/a.asp"}})", "\"rate_limit.paths\": must be an array of texts"},
      {R"({"registration_limit": {"requests": 0}})",
       "\"registration_limit.requests\": must lie between"},
      {R"({"registration_limit": {"posts_only": false}})",
       "\"registration_limit.posts_only\": unknown key"},
      {R"({"registration_limit": {"accepted": -1}})",
       "\"registration_limit.accepted\": must lie between"},
      {R"({"rate_limit": {"accepted": 5}})", "\"rate_limit.accepted\": unknown key"},
      {R"({"limits": {"max_outgoing_requests": 0}})",
       "\"limits.max_outgoing_requests\": must lie between"},
      {R"({"trusted_proxies": [1]})", "\"trusted_proxies\": must be an array of texts"},
      {R"({"limits": {"max_request_pairs": 0}})", "\"limits.max_request_pairs\": must lie between"},
      {R"({"database": {"demo_members": 2}})", "\"database.demo_members\": must be 0"},
      {R"({"database": {"demo_members": -1}})", "\"database.demo_members\": must lie between"},
      {R"({"database": {"demo_members": 1000001}})", "\"database.demo_members\": must lie between"},
      {R"({"database": {"pool_size": 0}})", "\"database.pool_size\": must lie between"},
      {R"({"database": {"statement_timeout_seconds": 0}})",
       "\"database.statement_timeout_seconds\": must be at least"},
      // Beyond what the database server takes: every connection would fail.
      {R"({"database": {"statement_timeout_seconds": 3000000}})",
       "\"database.statement_timeout_seconds\": must be at most"},
      {R"({"database": {"pool_wait_seconds": 1e300}})",
       "\"database.pool_wait_seconds\": must be at most"},
      {R"({"sessions": {"store": "files"}})",
       "\"sessions.store\": must be \"memory\" or \"database\""},
      {R"({"sessions": {"idle_timeout_seconds": 0}})",
       "\"sessions.idle_timeout_seconds\": must be at least"},
      {R"({"cookies": {"max_age_seconds": 0}})", "\"cookies.max_age_seconds\": must be at least"},
      {R"({"database": {"pool_size": 0}})", "\"database.pool_size\": must lie between"},
      {R"({"database": {"servers": {"name": "a"}}})",
       "\"database.servers\": needs an array of servers"},
      {R"({"database": {"servers": [{"host": "h"}]}})",
       "\"database.servers.name\": must name the server"},
      {R"({"database": {"servers": [{"name": "a", "sslmode": "sometimes"}]}})",
       "\"database.servers.sslmode\": is not a TLS mode"},
      {R"({"database": {"servers": [{"name": "a", "hots": "h"}]}})",
       "\"database.servers.hots\": unknown key"},
      {R"({"administrator": {"pass": "x"}})", "\"administrator.pass\": unknown key"},
  };
  // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases after an accepted
  // document.
  for (const auto& c : cases) {
    try {
      parseConfig(c.json);
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(ServeConfig, SessionsStayInMemoryUnlessTheDatabaseIsNamed) {
  EXPECT_EQ(parseConfig("{}").sessionStore, ServeConfig::SessionStoreKind::Memory);
  EXPECT_EQ(parseConfig(R"({"sessions": {"store": "memory"}})").sessionStore,
            ServeConfig::SessionStoreKind::Memory);
  // "max_sessions" is read together with the database store; here 7 becomes `maxSessions`.
  const ServeConfig c = parseConfig(R"({"sessions": {"store": "database", "max_sessions": 7}})");
  EXPECT_EQ(c.sessionStore, ServeConfig::SessionStoreKind::Database);
  EXPECT_EQ(c.maxSessions, 7u);
}

// Every server of a site reads the cookie secret and the administrator's
// login from one file; the file wins over the configuration, and a file that
// cannot serve stops the server with a message naming it.
TEST(ServeConfig, SecretsFileGivesTheSecretAndTheAdministrator) {
  // The process id in the folder name keeps test processes running at the same time from sharing
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zurva-secrets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const char* text) {
    const std::string file = (folder / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // any call reads the file.
    std::ofstream(file) << text;
    return file;
  };
  // The configuration sets its own secret and login, and the file replaces all three.
  ServeConfig c =
      parseConfig(R"({"cookie_secret": "own", "administrator": {"name": "a", "password": "b"}})");
  c.secretsFile =
      write("full.json",
            R"({"cookie_secret": "shared", "administrator": {"name": "boss", "password": "pw"}})");
  applySecretsFile(c);
  EXPECT_EQ(c.cookieSecret, "shared");
  EXPECT_EQ(c.adminName, "boss");
  EXPECT_EQ(c.adminPassword, "pw");

  // A file without "administrator" leaves the configured password as it was.
  ServeConfig secretOnly = parseConfig(R"({"administrator": {"password": "kept"}})");
  secretOnly.secretsFile = write("secret.json", R"({"cookie_secret": "s"})");
  applySecretsFile(secretOnly);
  EXPECT_EQ(secretOnly.cookieSecret, "s");
  EXPECT_EQ(secretOnly.adminPassword, "kept");

  const struct {
    std::string file;
    const char* mentions;
  } cases[] = {
      {(folder / "missing.json").string(), "cannot read the secrets file"},
      {folder.string(), "the secrets file"},
      {write("empty.json", R"({"cookie_secret": ""})"), "\"cookie_secret\": must hold"},
      {write("none.json", R"({"administrator": {"name": "x"}})"), "\"cookie_secret\": must hold"},
      {write("typo.json", R"({"cookie_secret": "s", "cookie_secrte": "t"})"), "unknown key"},
      {write("broken.json", R"({"cookie_secret": )"), "not valid JSON"},
  };
  for (const auto& k : cases) {
    // A fresh default ServeConfig for each case, so a refusal cannot come from settings left by an
    // earlier one.
    ServeConfig d;
    d.secretsFile = k.file;
    try {
      applySecretsFile(d);
      ADD_FAILURE() << k.file << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(k.mentions), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(k.file), std::string::npos) << e.what();
    }
  }
  // Only non-fatal EXPECT checks run before this line, so the folder is removed even when a case
  // fails.
  std::filesystem::remove_all(folder);
}

// A site without the demo ("demo_members": 0) refuses to start with the
// demo's administrator password, one shorter than ten characters or one of
// the commonest, from the configuration or from the secrets file, naming
// where it stands; the demo keeps its own, and a site without the demo may
// have a password of its own or none.
TEST(ServeConfig, ASiteWithoutTheDemoRefusesTheDemosAdministratorPassword) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zurva-launch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string secrets = (folder / "secrets.json").string();
  // The secrets file holds the demo's password, so the second case must be refused through the
  // file rather than through the configuration.
  std::ofstream(secrets)
      << R"({"cookie_secret": "s", "administrator": {"password": "demo-admin"}})";
  // A site without the demo whose administrator password is `password`.
  const auto withoutTheDemo = [](const std::string& password) {
    // Builds the JSON by joining texts. This stays valid only while a password holds no quote or
    // backslash, which is true of every password used below.
    return R"({"database": {"demo_members": 0}, "administrator": {"password": ")" + password +
           R"("}})";
  };
  // Length is counted in characters, not bytes. Nine Chinese characters (27 bytes) are refused
  // while ten are accepted, and an empty password is accepted.
  const std::string shorter = "is shorter than 10 characters";
  const std::string commonest = "is one of the commonest passwords";
  const struct {
    std::string config;
    std::string refusal;  // "" when accepted
  } cases[] = {
      {withoutTheDemo("demo-admin"),
       "configuration key \"administrator.password\": is the demo's password"},
      {R"({"database": {"demo_members": 0}, "secrets_file": "SECRETS"})",
       "the secrets file SECRETS, key \"administrator.password\""},
      {withoutTheDemo("123456"), "configuration key \"administrator.password\": " + shorter},
      {withoutTheDemo("admin"), shorter},
      {withoutTheDemo("x"), shorter},
      {withoutTheDemo("九个汉字的密码口令"), shorter},  // nine characters, 27 bytes
      {withoutTheDemo("1234567890"), "configuration key \"administrator.password\": " + commonest},
      {withoutTheDemo("QwertyUiop"), commonest},
      {withoutTheDemo("Administrator"), commonest},
      {withoutTheDemo("own-pass-7q"), ""},
      {withoutTheDemo("十个汉字的管理员密码"), ""},
      {withoutTheDemo(""), ""},
      {R"({"database": {"demo_members": 0}})", ""},
      {R"({"database": {"demo_members": 3}, "administrator": {"password": "demo-admin"}})", ""},
      {R"({"database": {"demo_members": 3}, "administrator": {"password": "x"}})", ""},
      {R"({"secrets_file": "SECRETS"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const std::string file = (folder / "config.json").string();
    // "SECRETS" in both the configuration and the expected message is replaced by the real path,
    // so a refusal must name the actual file.
    std::ofstream(file) << Replace(c.config, "SECRETS", secrets);
    const std::string refusal = Replace(c.refusal, "SECRETS", secrets);
    try {
      // Each case is loaded from a file on disk, the way a server starts. The last case shows that
      // a document without "demo_members" is not checked as a site without the demo, even with a
      // secrets file holding the demo's password.
      const ServeConfig config = loadConfig(file);
      // Fails when a refusal was expected, since `refusal` is then not empty.
      EXPECT_EQ(refusal, "") << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(refusal, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(folder);
}

// The shipped default: the values the component splits have the shape its
// methods read.
TEST(ServeConfig, DefaultFileHoldsWorkingSiteValues) {
  // Loads the configuration file kept in the source tree, found through ZURVA_SOURCE_DIR.
  const ServeConfig c = loadConfig(ZURVA_SOURCE_DIR "/config/zurva-serve.json");
  EXPECT_EQ(c.address, "127.0.0.1");
  EXPECT_EQ(c.port, 8080);
  EXPECT_EQ(c.documentRoot, "site/www");
  EXPECT_EQ(c.SqlLocalName, "(local)");
  EXPECT_FALSE(c.selfTestPages);
  auto values = applicationOf(c);

  // "zurva_base_info" is one text of fields separated by "<><><><><>". At least 26 fields are
  // required so that indexes 24 and 25 exist.
  const std::vector<std::string> settings = Split(values["zurva_base_info"], "<><><><><>");
  ASSERT_GE(settings.size(), 26u);
  EXPECT_EQ(settings[25], "0");  // free access off
  EXPECT_TRUE(settings[24] == "0" || settings[24] == "1" || settings[24] == "2");

  const std::vector<std::string> words = Split(values["zurva_info"], "<><><><><>");
  ASSERT_GE(words.size(), 3u);
  // The second field of "zurva_info" is a comma-separated list of words, each checked separately.
  for (const std::string& word : Split(words[1], ",")) {
    EXPECT_FALSE(word.empty()) << "an empty forbidden word refuses every value";
    EXPECT_EQ(word, LCase(word)) << "forbidden words are matched against lower-cased values";
  }

  const std::vector<std::string> skin = Split(values["zurva_skinbase_info"], "##");
  ASSERT_GE(skin.size(), 5u);
  EXPECT_EQ(skin[4], "1");

  const std::string& showcase = values["zurva_myshow"];
  // The showcase text starts with a comma, so it is split after that first character. Each entry
  // must then have eleven "@" fields, with a five-character third field and nine "#" parts in the
  // fourth.
  ASSERT_EQ(showcase.front(), ',');
  const std::vector<std::string> entries = Split(showcase.substr(1), ",");
  EXPECT_GE(entries.size(), 4u);
  for (const std::string& entry : entries) {
    const std::vector<std::string> f = Split(entry, "@");
    ASSERT_EQ(f.size(), 11u) << entry;
    EXPECT_TRUE(f[1] == "576" || f[1] == "577") << entry;
    EXPECT_EQ(f[2].size(), 5u) << entry;  // "aa-bb"
    EXPECT_EQ(Split(f[3], "#").size(), 9u) << entry;
  }
}

}  // namespace
}  // namespace zurvafun::serve
