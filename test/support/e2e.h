// e2e: the test support that the end-to-end tests use, under one namespace:
// the runtime's child-process runner and scratch directory with its
// whole-file helpers, and the drainer's test connection to a usage database.
//
//   e2e::ScratchDir home;
//   e2e::WriteFile(home.path() + "/.config/dral/config.yaml", "cli: {}\n");
//   e2e::UsageDb db(home.path() + "/usage.db");
//   db.Insert("INSERT INTO dral_cli_operations VALUES (?)", {e2e::Text{"dral login"}});
//   e2e::Run run = e2e::RunProgram(TELEMETRY_BIN, {"--help"}, {{"HOME", home.path()}});
//   EXPECT_EQ(run.exit_code, 0);
#pragma once

#include "cmd/plugin/telemetry/database/testing/usage_db.h"
#include "plugin-runtime/base/testing/process.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace e2e {

using dral::base::testing::Env;
using dral::base::testing::Exists;
using dral::base::testing::ReadFile;
using dral::base::testing::Run;
using dral::base::testing::RunProgram;
using dral::base::testing::RunWithClosedStreams;
using dral::base::testing::RunWithStreams;
using dral::base::testing::ScratchDir;
using dral::base::testing::WriteFile;
using database::testing::Blob;
using database::testing::SqlValue;
using database::testing::Text;
using database::testing::UsageDb;

}  // namespace e2e
