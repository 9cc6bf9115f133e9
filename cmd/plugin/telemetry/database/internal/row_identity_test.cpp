#include "cmd/plugin/telemetry/database/internal/row_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cmd/plugin/telemetry/database/testing/usage_db.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace database::internal {
namespace {

using database::testing::UsageDb;

// Which identity a schema gets, seen through what reading and deleting
// use of it: the leading columns of the reading statement and how many
// values name a row beside its rowid. A table WITHOUT ROWID is told by its
// key's index, whatever names its columns leave to the rowid.
TEST(ChooseIdentityTest, TheSchemaChoosesWhatNamesTheRows) {
  const struct {
    const char* create;
    const char* lead;  // "" for a table that nothing names
    size_t key_width;
  } cases[] = {
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", "\"id\"", 0},
      {"CREATE TABLE t(v TEXT, n INTEGER)", "rowid", 2},
      {"CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)", "rowid", 2},
      {"CREATE TABLE t(a, b, PRIMARY KEY (a, b))", "rowid", 2},
      {"CREATE TABLE t(rowid TEXT, v TEXT)", "_rowid_", 2},
      {"CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID", "\"k\"", 1},
      {"CREATE TABLE t(a TEXT, b INTEGER, v, PRIMARY KEY (b, a)) WITHOUT ROWID", "\"b\", \"a\"", 2},
      {"CREATE TABLE t(rowid INTEGER PRIMARY KEY, oid, _rowid_) WITHOUT ROWID", "\"rowid\"", 1},
      {"CREATE TABLE t(rowid, oid, _rowid_, n INT NOT NULL PRIMARY KEY)", "\"n\"", 1},
      {"CREATE TABLE t(rowid, oid, _rowid_ PRIMARY KEY)", "", 0},
      {"CREATE TABLE t(rowid, oid, _rowid_)", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.create);
    dral::base::testing::ScratchDir dir;
    const std::string path = dir.path() + "/usage.db";
    {
      UsageDb setup(path);
      setup.Exec(c.create);
    }
    const auto deadline = dral::deadline::Deadline::After(std::chrono::seconds(30));
    auto db = Database::Open(path, deadline);
    ASSERT_TRUE(db.has_value());
    std::vector<std::string> names;
    auto plain = db->Prepare("SELECT * FROM t");
    ASSERT_TRUE(plain.has_value());
    for (int i = 0; i < sqlite3_column_count(plain->get()); ++i)
      names.emplace_back(sqlite3_column_name(plain->get(), i));
    auto identity = ChooseIdentity(*db, "t", names, [](const dral::errors::Error& cause, std::string_view what) {
      return dral::errors::Error(std::string(what) + ": " + cause.message());
    });
    ASSERT_TRUE(identity.has_value()) << identity.error().message();
    if (*c.lead == '\0') {
      EXPECT_EQ(*identity, nullptr);
      continue;
    }
    ASSERT_NE(*identity, nullptr);
    EXPECT_EQ((*identity)->lead(), c.lead);
    EXPECT_EQ((*identity)->key_width(), c.key_width);
    EXPECT_TRUE((*identity)->empty());
    // The statements it makes run on this schema.
    EXPECT_TRUE(db->Prepare("SELECT " + (*identity)->lead() + ", * FROM t" + (*identity)->Remaining()).has_value());
  }
}

}  // namespace
}  // namespace database::internal
