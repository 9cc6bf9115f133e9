// e2e: the test support that the end-to-end tests use, under one namespace:
// the runtime's child-process runner and scratch directory with its
// whole-file helpers, the drainer's test connection to a usage database, and
// what `status` and `update` print.
//
//   e2e::ScratchDir home;
//   e2e::WriteFile(e2e::ConfigPathIn(home.path()), "cli: {}\n");
//   e2e::UsageDb db(home.path() + "/usage.db");
//   db.Insert("INSERT INTO dral_cli_operations VALUES (?)", {e2e::Text{"dral login"}});
//   e2e::Run run = e2e::RunProgram(TELEMETRY_BIN, {"--help"}, {{"HOME", home.path()}});
//   EXPECT_EQ(run.exit_code, 0);
#pragma once

#include "cmd/plugin/telemetry/cmd/cli_usage_analytics/testing/sentences.h"
#include "cmd/plugin/telemetry/database/testing/usage_db.h"
#include "plugin-runtime/base/testing/process.h"
#include "plugin-runtime/base/testing/scratch.h"

namespace e2e {

using cli_usage_analytics::testing::kOptedIn;
using cli_usage_analytics::testing::kOptedOut;
using cli_usage_analytics::testing::kOptInDone;
using cli_usage_analytics::testing::kOptOutDone;
using database::testing::Blob;
using database::testing::SqlValue;
using database::testing::Text;
using database::testing::UsageDb;
using dral::base::testing::ConfigPathIn;
using dral::base::testing::Env;
using dral::base::testing::Exists;
using dral::base::testing::ReadFile;
using dral::base::testing::Run;
using dral::base::testing::RunProgram;
using dral::base::testing::RunWithClosedStreams;
using dral::base::testing::RunWithStreams;
using dral::base::testing::ScratchDir;
using dral::base::testing::WriteFile;

}  // namespace e2e
