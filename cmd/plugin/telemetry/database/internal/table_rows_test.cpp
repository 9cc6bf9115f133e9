#include "cmd/plugin/telemetry/database/internal/table_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/plugin/telemetry/database/testing/usage_db.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace database::internal {
namespace {

using database::testing::UsageDb;

// Accepted rows deleted in one transaction: two batches of a table read by
// TableRows, deleted through a second connection as the drain's deleter
// does.
class DeleteAcceptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsageDb setup(path_);
    setup.Exec("CREATE TABLE dral_cli_operations(id INTEGER PRIMARY KEY, command TEXT)");
    setup.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO dral_cli_operations SELECT i, 'dral login' FROM n");
  }

  // Reads the table in two batches of ten and deletes the ranges handed out,
  // one by one, in one transaction; `asked` counts the calls for a range.
  dral::errors::Status DeleteBoth(std::vector<std::pair<size_t, size_t>> ranges, int& asked) {
    auto reading = Database::Open(path_, deadline_);
    auto deleting = Database::Open(path_, deadline_);
    if (!reading || !deleting) return dral::errors::New("cannot open the database");
    TableRows rows(*reading, "dral_cli_operations");
    auto first = rows.Read({.max_rows = 10, .max_bytes = 1 << 20});
    auto second = rows.Read({.max_rows = 10, .max_bytes = 1 << 20});
    if (!first || !second || first->rows() != 10 || second->rows() != 10) return dral::errors::New("cannot read");
    const CollectedBatch* batches[] = {&*first, &*second};
    size_t next = 0;
    return rows.Delete(*deleting, [&]() -> std::optional<AcceptedRows> {
      ++asked;
      if (next == ranges.size()) return std::nullopt;
      const auto [first_row, last_row] = ranges[next];
      return AcceptedRows{batches[next++], first_row, last_row};
    });
  }

  std::vector<std::string> Left() { return UsageDb(path_).Column("SELECT id FROM dral_cli_operations ORDER BY id"); }

  dral::base::testing::ScratchDir dir_;
  std::string path_ = dir_.path() + "/usage.db";
  dral::deadline::Deadline deadline_ = dral::deadline::Deadline::After(std::chrono::seconds(30));
};

TEST_F(DeleteAcceptedTest, RangesOfTwoBatchesGoInOneTransaction) {
  int asked = 0;
  ASSERT_TRUE(DeleteBoth({{0, 10}, {2, 5}}, asked));
  EXPECT_EQ(asked, 3);  // each range, then the answer that there is none
  EXPECT_EQ(Left(), (std::vector<std::string>{"11", "12", "16", "17", "18", "19", "20"}));
}

// One range that cannot be deleted keeps every row of the transaction: the
// rows of both batches are sent again by the next run, as the lag bound
// allows.
TEST_F(DeleteAcceptedTest, ARangeThatFailsKeepsTheRowsOfEveryRange) {
  UsageDb(path_).Exec(
      "CREATE TRIGGER keep BEFORE DELETE ON dral_cli_operations WHEN old.id = 15 "
      "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  int asked = 0;
  const dral::errors::Status deleted = DeleteBoth({{0, 10}, {0, 10}}, asked);
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().message().find("kept"), std::string::npos) << deleted.error().message();
  EXPECT_EQ(asked, 2);  // no range is asked for after the failure
  EXPECT_EQ(Left().size(), 20u);
}

}  // namespace
}  // namespace database::internal
