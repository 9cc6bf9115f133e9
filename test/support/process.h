// process: the runtime's child-process runner, under the names the
// end-to-end tests use.
//
//   e2e::Run run = e2e::RunProgram(TELEMETRY_BIN, {"--help"}, {{"HOME", home.path()}});
//   EXPECT_EQ(run.exit_code, 0);
#pragma once

#include "plugin-runtime/base/testing/process.h"

namespace e2e {

using base::testing::Env;
using base::testing::Run;
using base::testing::RunProgram;
using base::testing::RunWithClosedStreams;

}  // namespace e2e
