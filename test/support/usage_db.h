// usage_db: the drainer's test database connection, under the names the
// end-to-end tests use.
//
//   e2e::UsageDb db(home.path() + "/usage.db");
//   db.Insert("INSERT INTO dral_cli_operations VALUES (?)", {e2e::Text{"dral login"}});
#pragma once

#include "cmd/plugin/telemetry/database/testing/usage_db.h"

namespace e2e {

using database::testing::Blob;
using database::testing::SqlValue;
using database::testing::Text;
using database::testing::UsageDb;

}  // namespace e2e
