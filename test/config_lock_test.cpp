// Many processes change the configuration at once: twenty `update` runs and a
// process of another kind that takes the same lock and appends keys. The file
// must parse at every step's end and nothing may be lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test/support/e2e.h"

namespace {

TEST(ConfigLockTest, ConcurrentWritersLoseNothing) {
  e2e::ScratchDir home;
  const std::string dir = home.path() + "/.config/dral";
  const std::string path = dir + "/config.yaml";
  e2e::WriteFile(path, "# shared by every process\ncontexts: []\ncli:\n    cliId: abc # id\n");
  const e2e::Env env = {{"HOME", home.path()}};

  constexpr int kUpdaters = 20;
  constexpr int kAppends = 20;
  std::vector<e2e::Run> updates(kUpdaters);
  std::vector<e2e::Run> appends(kAppends);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUpdaters; ++i) {
    threads.emplace_back([&, i] {
      updates[i] = e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "update", i % 2 ? "--opt-in" : "--opt-out"},
                                   env, "", std::chrono::seconds(120));
    });
  }
  // The other writer: holds the same flock while it appends one root key.
  threads.emplace_back([&] {
    for (int i = 0; i < kAppends; ++i) {
      appends[i] = e2e::RunProgram("/usr/bin/flock",
                                   {dir + "/.dral.lock", "/bin/sh", "-c", "printf 'added%d: value\\n' \"$0\" >> \"$1\"",
                                    std::to_string(i), path},
                                   env, "", std::chrono::seconds(120));
    }
  });
  for (auto& t : threads) t.join();

  for (const auto& run : updates) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  for (const auto& run : appends) EXPECT_EQ(run.exit_code, 0) << run.err;

  const std::string text = e2e::ReadFile(path);
  EXPECT_TRUE(text.starts_with("# shared by every process\ncontexts: []\ncli:\n    cliId: abc # id\n    ceipOptIn: "))
      << text;
  for (int i = 0; i < kAppends; ++i) {
    EXPECT_NE(text.find("\nadded" + std::to_string(i) + ": value\n"), std::string::npos) << i << "\n" << text;
  }
  // The file still parses and reads as one of the two choices.
  e2e::Run status = e2e::RunProgram(TELEMETRY_BIN, {"cli-usage-analytics", "status"}, env);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(status.out.find("OPTED") != std::string::npos) << status.out;
  // Every temporary file was renamed or removed.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // config.yaml and .dral.lock
}

}  // namespace
