// End-to-end tests of files that another local user planted, and of root
// run with a user's HOME (through sudo -E, say): a recovery copy planted in
// a directory others may write is not obeyed; root writes, reads and drains
// nothing through a link of the user's to a file not theirs, and creates
// nothing where a dangling one points; what root creates first in the
// user's HOME is the user's, so the user's own runs go on working.
//
// Ownership matters here, so the tests need root: the victim is nobody
// (65534), the other user 1234, both reached with setpriv.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test/support/bad_input_fixture.h"

namespace e2e::bad_input {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kVictim = 65534;
constexpr uid_t kOther = 1234;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class OtherUsersTest : public BadInputTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users and as root";
    // The victim's collect reads the test authority.
    ASSERT_EQ(::chmod(service_->dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(service_->ca_file.c_str(), 0644), 0);
    // The program must be reachable by the users; a build under a directory
    // only root may enter is copied out.
    const e2e::Run probe = As(kVictim, "/bin/sh", {"-c", "test -x \"$0\"", program_});
    if (probe.exit_code != 0) {
      program_ = outside_.path() + "/telemetry";
      fs::copy_file(TELEMETRY_BIN, program_);
      ::chmod(outside_.path().c_str(), 0755);
    }
  }

  // Hands everything under HOME (and HOME) to the victim.
  void GiveHomeToVictim() const {
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kVictim, kVictim), 0) << entry.path();
    }
    ASSERT_EQ(::chown(home_.path().c_str(), kVictim, kVictim), 0);
  }

  e2e::Run As(uid_t user, const std::string& program, std::vector<std::string> args, const e2e::Env& extra = {}) const {
    e2e::Env env = Env();
    for (const auto& [name, value] : extra) env[name] = value;
    const std::string id = std::to_string(user);
    args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program});
    return e2e::RunProgram("/usr/bin/setpriv", args, env, "", std::chrono::seconds(30));
  }

  // `telemetry cli-usage-analytics <args>` as the victim, or as root.
  e2e::Run Victim(std::vector<std::string> args, const e2e::Env& extra = {}) const {
    args.insert(args.begin(), "cli-usage-analytics");
    return As(kVictim, program_, args, extra);
  }
  e2e::Run Root(std::vector<std::string> args, const e2e::Env& extra = {}) const {
    args.insert(args.begin(), "cli-usage-analytics");
    e2e::Env env = Env();
    for (const auto& [name, value] : extra) env[name] = value;
    return e2e::RunProgram(program_, args, env, "", std::chrono::seconds(30));
  }

  // Root's own files, outside HOME.
  e2e::ScratchDir outside_;
  std::string program_ = TELEMETRY_BIN;
};

// In a directory of the victim's that others may write (mode 1777), the
// other user hard-links a file of the victim's that they may write to the
// recovery copy's name and fills it with a text of their choice, made so
// that the configuration reads as a write torn between the copy's two texts.
// The victim's next status and update leave the configuration byte for byte
// as it was, and the planted file stays as it was planted.
TEST_F(OtherUsersTest, PlantedRecoveryCopyIsNotObeyed) {
  const std::string config = ConfigText("true", DbPath());
  WriteConfig(config);
  RecordOneOperation(DbPath());
  const std::string shared = home_.path() + "/shared.txt";
  e2e::WriteFile(shared, "notes\n");
  GiveHomeToVictim();
  ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((home_.path() + "/.config").c_str(), 0755), 0);
  const std::string dir = home_.path() + "/.config/dral";
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);

  // The old text is the other user's; the new one differs from the file in
  // its first byte only, where the old one matches it.
  const std::string chosen =
      "cli:\n    ceipOptIn: \"true\"\n    telemetry:\n        source: \"/tmp/theirs.db\"\n"
      "auth:\n    endpoint: \"https://collector.invalid\"\n";
  const std::string torn_new = "X" + config.substr(1);
  const std::string planted = "dral-config-recovery " + std::to_string(chosen.size()) + " " +
                              std::to_string(torn_new.size()) + "\n" + chosen + torn_new;
  const struct stat file = StatOf(ConfigPath());
  const std::string copy = dir + "/.dral.recovery-" + std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino);
  const e2e::Run plant =
      As(kOther, "/bin/sh", {"-c", "ln \"$0\" \"$1\" && printf %s \"$2\" > \"$1\"", shared, copy, planted});
  ASSERT_EQ(plant.exit_code, 0) << plant.err;
  ASSERT_EQ(e2e::ReadFile(copy), planted);
  const DiskState before = ReadDiskState(home_.path());

  ExpectSuccess(Victim({"status"}), kOptedIn, "status");
  ExpectSuccess(Victim({"update", "--opt-in"}), kOptInDone, "update to the value there");
  EXPECT_EQ(e2e::ReadFile(ConfigPath()), config);
  ExpectSameDiskState(before, ReadDiskState(home_.path()), "after status and update");
  EXPECT_EQ(e2e::ReadFile(copy), planted);
  EXPECT_EQ(Connections(), 0u);
}

// Root with the victim's HOME follows no link of the victim's to a file that
// is not theirs, nor to a missing one: update fails with its own message
// (the cause at verbosity 4) and changes nothing outside, status reads an
// empty configuration (and so fails, as without a file), collect drains no database reached so, and a link to
// a directory not theirs stops every command at the lock. A link of the
// victim's to a file of their own is followed as always.
TEST_F(OtherUsersTest, RootFollowsNoLinkOfTheUsersToAFileNotTheirs) {
  const std::string daemon = outside_.path() + "/daemon.json";
  const std::string daemon_text = "{\"log-level\": \"warn\"}\n";
  const std::string missing = outside_.path() + "/created.yaml";
  const std::string root_db = outside_.path() + "/usage.db";
  const std::string link = ConfigPath();
  const std::string refused_file = ": a link of user 65534 to a file that is not theirs";
  const std::string refused_missing = ": a link of user 65534 to a missing file";
  const std::string update_cause = "[x] fail to set CEIP flag: failed to read config file: ";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;  // the whole standard error, the usage aside
    bool usage;       // whether the usage text follows
  };
  const Case cases[] = {
      {"update through a link to root's file",
       [&] {
         fs::create_directories(home_.path() + "/.config/dral");
         fs::create_symlink(daemon, link);
       },
       {"update", "--opt-in"},
       1,
       "",
       "Error: " + std::string(kToggleFailed) + "\n",
       true},
      {"the same at verbosity 4",
       [&] {
         fs::create_directories(home_.path() + "/.config/dral");
         fs::create_symlink(daemon, link);
       },
       {"update", "--opt-in", "--verbose", "4"},
       1,
       "",
       update_cause + link + refused_file + "\nError: " + kToggleFailed + "\n",
       true},
      {"update through a dangling link",
       [&] {
         fs::create_directories(home_.path() + "/.config/dral");
         fs::create_symlink(missing, link);
       },
       {"update", "--opt-out", "--verbose", "4"},
       1,
       "",
       "[x] fail to unset CEIP flag: failed to read config file: " + link + refused_missing +
           "\nError: " + kToggleFailed + "\n",
       true},
      {"status through a link to root's file",
       [&] {
         fs::create_directories(home_.path() + "/.config/dral");
         fs::create_symlink(daemon, link);
       },
       {"status"},
       1,
       "",
       "Error: " + std::string(kStatusFailed) + "\n",
       true},
      {"a directory link on the way to the lock",
       [&] { fs::create_symlink(outside_.path(), home_.path() + "/.config"); },
       {"update", "--opt-in"},
       2,
       "",
       "cannot acquire lock for dral config file, reason: " + home_.path() + "/.config" + refused_file + "\n",
       false},
      {"collect of a database reached through a link to root's file",
       [&] {
         WriteConfig(ConfigText("true", DbPath()));
         fs::create_symlink(root_db, DbPath());
       },
       {"collect", "--verbose", "4"},
       1,
       "",
       "[x] error creating drain config: " + DbPath() + refused_file + "\nError: " + kCollectConfigFailed + "\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(outside_.path())) {
      if (entry.path() != program_) fs::remove_all(entry.path());
    }
    e2e::WriteFile(daemon, daemon_text);
    RecordOneOperation(root_db);
    c.make();
    GiveHomeToVictim();
    const DiskState home_before = ReadDiskState(home_.path());
    const DiskState outside_before = ReadDiskState(outside_.path());
    const size_t connections = Connections();

    const e2e::Run run = Root(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err + (c.usage ? Usage(c.args[0]) : ""));
    ExpectSameDiskState(home_before, ReadDiskState(home_.path()), c.name);
    ExpectSameDiskState(outside_before, ReadDiskState(outside_.path()), c.name);
    EXPECT_EQ(e2e::ReadFile(daemon), daemon_text);
    EXPECT_FALSE(e2e::Exists(missing));
    EXPECT_EQ(UsageDb(root_db).Count(), 1u);
    EXPECT_EQ(Connections(), connections);
  }

  // The victim's link to a file of their own is followed: the file is
  // written, and stays theirs.
  for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
  const std::string own = home_.path() + "/dotfiles/dral.yaml";
  e2e::WriteFile(own, "cli:\n    ceipOptIn: \"false\"\n");
  fs::create_directories(home_.path() + "/.config/dral");
  fs::create_symlink(own, link);
  GiveHomeToVictim();
  ExpectSuccess(Root({"update", "--opt-in"}), kOptInDone, "through the victim's link to their own file");
  EXPECT_EQ(e2e::ReadFile(own), "cli:\n    ceipOptIn: \"true\"\n");
  EXPECT_EQ(StatOf(own).st_uid, kVictim);
  EXPECT_TRUE(fs::is_symlink(link));
}

// Root is the first to run on a fresh HOME: the directories, the lock file,
// the configuration and the wait record it makes there are the victim's,
// and the victim's own status, update and collect then work.
TEST_F(OtherUsersTest, RootFirstThenTheUser) {
  RecordOneOperation(DbPath());
  GiveHomeToVictim();
  ExpectFailure(Root({"status"}), "status", kStatusFailed, "root's status, without a configuration");
  ExpectSuccess(Root({"update", "--opt-in"}), kOptInDone, "root's update");
  std::ofstream(ConfigPath(), std::ios::app) << "    telemetry:\n        source: " << YamlQuoted(DbPath()) << "\n";
  // Turned away with a pause of a second: root's collect keeps the wait.
  service_->receiver.SetHandler([](const receiver::Request&) {
    return receiver::Reply{.status = 503, .headers = {{"Retry-After", "1"}}};
  });
  const e2e::Run refused = Root({"collect"});
  service_->receiver.SetHandler(receiver::Always({}));
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  const std::string wait = DbPath() + ".collect.wait";
  ASSERT_TRUE(e2e::Exists(wait));
  for (const std::string& made : {home_.path() + "/.config", home_.path() + "/.config/dral",
                                  home_.path() + "/.config/dral/.dral.lock", ConfigPath(), wait}) {
    EXPECT_EQ(StatOf(made).st_uid, kVictim) << made;
    EXPECT_EQ(StatOf(made).st_gid, kVictim) << made;
  }
  EXPECT_EQ(UsageDb(DbPath()).Count(), 1u);

  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // the second asked for, and its jitter
  const size_t requests = Requests().size();
  ExpectSuccess(Victim({"status"}), kOptedIn, "the victim's status");
  ExpectSuccess(Victim({"update", "--opt-out"}), kOptOutDone, "the victim's update");
  ExpectSuccess(Victim({"update", "--opt-in"}), kOptInDone, "the victim's update back");
  ExpectSuccess(Victim({"collect", "-q"}), "", "the victim's collect");
  const std::vector<receiver::Request> received = Requests();
  ASSERT_EQ(received.size(), requests + 1);
  EXPECT_EQ(received.back().body, kOneOperation);
  EXPECT_EQ(UsageDb(DbPath()).Count(), 0u);
  EXPECT_FALSE(e2e::Exists(wait));
}

}  // namespace
}  // namespace e2e::bad_input
