// usage_db: a test's own connection to a usage database, standing in for
// the host tool that records operations. Used by the drainer's unit test and
// by the end-to-end tests.
//
//   database::testing::UsageDb db(home.path() + "/usage.db");
//   db.Exec("CREATE TABLE dral_cli_operations(command TEXT)");
//   db.Insert("INSERT INTO dral_cli_operations VALUES (?)", {database::testing::Text{"dral login"}});
//   EXPECT_EQ(db.Count(), 1u);
//
// A failing statement is reported as a test failure of the caller; it never
// throws or aborts the test binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace database::testing {

// Values bound with their exact bytes (NULs and invalid UTF-8 included).
struct Text {
  std::string bytes;
};
struct Blob {
  std::string bytes;
};
using SqlValue = std::variant<std::nullptr_t, int64_t, double, Text, Blob>;

class UsageDb {
 public:
  // Opens (creating when missing) the database; waits up to `busy_ms` for
  // another connection's lock.
  explicit UsageDb(const std::string& path, int busy_ms = 30'000);
  ~UsageDb();
  UsageDb(const UsageDb&) = delete;
  UsageDb& operator=(const UsageDb&) = delete;

  void Exec(const std::string& sql);
  // Runs one statement with its `?` parameters bound in order.
  void Insert(const std::string& sql, const std::vector<SqlValue>& values);
  // The first column of every result row, as text ("NULL" for null).
  std::vector<std::string> Column(const std::string& sql);
  // The number of rows of the table.
  size_t Count(const std::string& table = "dral_cli_operations");

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace database::testing
