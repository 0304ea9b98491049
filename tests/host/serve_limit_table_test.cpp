// Budgets of attempts kept in the database, on either backend: several
// servers (tables over one database) count one key together, a budget comes
// back evenly over its time, an attempt given back is one more, and the rows
// of whole budgets go.
#include "host/serve/limit_table.h"

#include <gtest/gtest.h>

#include "tests/support_db.h"

namespace zurvafun::serve {
namespace {

using testing::TestDatabase;

class LimitTableTest : public ::testing::Test, public TestDatabase {
 protected:
  void SetUp() override { ZURVA_SKIP_WITHOUT_BACKEND(); }

  static std::unique_ptr<LimitTable> table() {
    auto t =
        std::make_unique<LimitTable>(db::ConnectionParams{kServer, kUser, kPassword, kDatabase});
    t->createTable();
    return t;
  }
  static long rows() { return CLng(value("select count(*) from zurva_limits")); }
  static constexpr LimitTable::Seconds t0 = 1.8e9;
  static constexpr LimitTable::Budget kThreeAMinute{3, 60};
};

TEST_F(LimitTableTest, ServersCountOneClientTogether) {
  const auto one = table(), two = table(), three = table();  // the later ones find the table made
  LimitTable* servers[] = {one.get(), two.get(), three.get()};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(servers[i]->take("login 10.0.0.1", kThreeAMinute, t0), 0) << i;
  for (LimitTable* server : servers)
    EXPECT_EQ(server->take("login 10.0.0.1", kThreeAMinute, t0), 20);   // one back every 20 s
  EXPECT_EQ(one->take("login 10.0.0.2", kThreeAMinute, t0), 0);         // another client
  EXPECT_EQ(two->take("registration 10.0.0.1", kThreeAMinute, t0), 0);  // another limit
  EXPECT_EQ(two->take("login 10.0.0.1", kThreeAMinute, t0 + 19), 1);    // not yet
  EXPECT_EQ(three->take("login 10.0.0.1", kThreeAMinute, t0 + 21), 0);  // one regained
  EXPECT_EQ(one->take("login 10.0.0.1", kThreeAMinute, t0 + 21), 19);
  // Whole again after the budget's time, and no more than whole.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(servers[i]->take("login 10.0.0.1", kThreeAMinute, t0 + 500), 0) << i;
  EXPECT_GT(two->take("login 10.0.0.1", kThreeAMinute, t0 + 500), 0);

  // An attempt given back (it turned out not to count) is there again.
  three->giveBack("login 10.0.0.1", kThreeAMinute);
  EXPECT_EQ(one->take("login 10.0.0.1", kThreeAMinute, t0 + 500), 0);
  EXPECT_GT(one->take("login 10.0.0.1", kThreeAMinute, t0 + 500), 0);

  // A budget of one: each attempt waits the whole time.
  EXPECT_EQ(one->take("once", {1, 3600}, t0), 0);
  EXPECT_EQ(two->take("once", {1, 3600}, t0 + 600), 3000);

  // A key longer than the column is cut, and still counts.
  const std::string forwarded = "login " + std::string(300, '9');
  EXPECT_EQ(one->take(forwarded, {1, 60}, t0), 0);
  EXPECT_EQ(two->take(forwarded, {1, 60}, t0), 60);
}

// The rows of budgets that are whole again are deleted (a minute apart at
// most): a client that stopped leaves nothing behind, one still counted
// keeps his row.
TEST_F(LimitTableTest, RowsOfWholeBudgetsGo) {
  const auto t = table();
  for (int i = 0; i < 50; ++i) t->take("login 10.1.0." + std::to_string(i), kThreeAMinute, t0);
  EXPECT_EQ(rows(), 50);
  EXPECT_EQ(t->take("login busy", {3, 3600}, t0 + 60), 0);  // the rows whole since t0 + 20 go
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(t->take("login busy", {3, 3600}, t0 + 90), 0);
  EXPECT_EQ(t->take("login busy", {3, 3600}, t0 + 100), 0);
  EXPECT_EQ(t->take("login busy", {3, 3600}, t0 + 300), 960);  // his count stays
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace zurvafun::serve
