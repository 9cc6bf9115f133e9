/*
 * Checks plugin settings, plugin data directories and file transactions against real files under a
 * scratch home directory. A fixture points the environment at that directory before a test body
 * runs, so the calls under test work out their paths from it. Tests put a starting text on disk,
 * call the storage functions, then compare raw bytes, modes or inodes as well as what the readers
 * return. That way a writer and a reader that are wrong in the same manner cannot hide each other.
 * One test forks processes that run the same update together, to show that the lock spans both
 * read and write.
 */
#include "plugin-runtime/config/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin-runtime/config/testing/env.h"

namespace dral::config {
namespace {

using testing::ReadWholeFile;
using testing::ScopedEnv;
using testing::WriteFile;

// A scratch HOME with the configuration at its usual place and no data
// directory of its own.
class StorageTest : public ::testing::Test {
 protected:
  // DRAL_CONFIG and XDG_DATA_HOME are cleared because a value from the developer's own shell would
  // otherwise lead the tests away from the scratch directory.
  StorageTest()
      : home_(testing::FreshDir("storage")),
        home_env_("HOME", home_),
        override_env_("DRAL_CONFIG", std::nullopt),
        data_env_("XDG_DATA_HOME", std::nullopt) {}

  std::string Path() const { return base::testing::ConfigPathIn(home_); }

  // Members are built in declaration order, so home_ must stay above home_env_, which is given its
  // value. The environment members are also destroyed before it.
  std::string home_;
  ScopedEnv home_env_;
  ScopedEnv override_env_;
  ScopedEnv data_env_;
};

// A setting or a file as text: "<unset>" when there is none, the error's
// message after "<error: " when reading fails.
template <typename Read>
std::string Shown(const Read& read) {
  // The failure has to be handled first: only a successful read holds an optional to look into.
  // Folding the three outcomes into one string lets a single EXPECT_EQ tell them apart and print
  // the difference.
  if (!read) return "<error: " + read.error().message() + ">";
  return read->value_or("<unset>");
}
std::string Setting(std::string_view key) { return Shown(GetPluginSetting("hello", key)); }
std::string Loaded(const std::string& path) { return Shown(LoadFile(path)); }

TEST_F(StorageTest, SetPluginSettingKeepsTheRestOfTheFile) {
  struct Case {
    std::string before;  // nullopt-like: "" means no file
    std::string key, value;
    std::string after;
  };
  // The cases cover a missing file, a missing section, a replaced value and a null section. The
  // key "output.format" becomes two nested levels, and the bare "plugins:" turns from null into a
  // mapping instead of being refused.
  const Case cases[] = {
      {"", "greeting", "Hi", "plugins:\n    hello:\n        greeting: Hi\n"},
      // A text that would read back as another type is quoted.
      {"", "loud", "true", "plugins:\n    hello:\n        loud: \"true\"\n"},
      {"# mine\ncli:\n    ceipOptIn: \"true\" # chosen\n", "output.format", "json",
       "# mine\ncli:\n    ceipOptIn: \"true\" # chosen\nplugins:\n    hello:\n        output:\n            format: "
       "json\n"},
      // Another plugin's settings and the plugin's other keys stay, in order.
      {"plugins:\n    other: {x: 1}\n    hello:\n        greeting: Hello # old\n        tone: dry\n", "greeting", "Hi",
       "plugins:\n    other: {x: 1}\n    hello:\n        greeting: Hi # old\n        tone: dry\n"},
      {"plugins:\n", "greeting", "Hi", "plugins:\n    hello:\n        greeting: Hi\n"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file, so that an empty `before` really starts without one;
    // removing a file that does not exist is no error here.
    std::filesystem::remove(Path());
    if (!c.before.empty()) WriteFile(Path(), c.before);
    ASSERT_TRUE(SetPluginSetting("hello", c.key, c.value).has_value()) << c.before;
    EXPECT_EQ(ReadWholeFile(Path()), c.after) << c.before;
    // Reading back goes through the parser, so the quotes around "true" in the file must not show
    // up in the value.
    EXPECT_EQ(Setting(c.key), c.value) << c.before;
  }
}

TEST_F(StorageTest, GetPluginSettingOfWhatIsNotThere) {
  EXPECT_EQ(Setting("greeting"), "<unset>");
  // A read must not create the configuration file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(Path()));
  // The path ends early in a different way each time: a null value, a null plugin section, a
  // section for another plugin only, and a text where the mapping should be. A reader treats each
  // as unset, while a write through the last one is refused.
  for (const char* text : {"plugins:\n    hello:\n        greeting:\n", "plugins:\n    hello: ~\n",
                           "plugins:\n    other:\n        greeting: Hi\n", "plugins: text\n"}) {
    WriteFile(Path(), text);
    EXPECT_EQ(Setting("greeting"), "<unset>") << text;
  }
  WriteFile(Path(), "plugins:\n    hello:\n        greeting: [a, b]\n");
  auto listed = GetPluginSetting("hello", "greeting");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message(), "plugins.hello.greeting is not a text");
}

TEST_F(StorageTest, SetPluginSettingRefusesAPathThroughAnotherValue) {
  struct Case {
    std::string before, key, message;
  };
  // The message names the first step that blocks the path, not the full key. In the last case
  // plugins and hello are mappings but output holds json, so plugins.hello.output is reported.
  const Case cases[] = {
      {"plugins: text\n", "greeting", "cannot set plugins.hello.greeting: plugins is not a mapping"},
      {"plugins:\n    hello: [a]\n", "greeting", "cannot set plugins.hello.greeting: plugins.hello is not a mapping"},
      {"plugins:\n    hello:\n        output: json\n", "output.format",
       "cannot set plugins.hello.output.format: plugins.hello.output is not a mapping"},
  };
  for (const Case& c : cases) {
    WriteFile(Path(), c.before);
    auto set = SetPluginSetting("hello", c.key, "x");
    ASSERT_FALSE(set.has_value()) << c.before;
    EXPECT_EQ(set.error().message(), c.message);
    // A refused write leaves the file byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(Path()), c.before);
  }
}

TEST_F(StorageTest, InvalidNamesAndKeysAreRefusedBeforeAnyRead) {
  struct Case {
    std::string plugin, key, message;
  };
  // A key is refused when any step between the dots is empty: "a..b" would give the steps "a", ""
  // and "b", and a leading or trailing dot gives an empty first or last step.
  const Case cases[] = {
      {"", "greeting", "invalid plugin name \"\""},      {"hello", "", "invalid setting key \"\""},
      {"hello", "a..b", "invalid setting key \"a..b\""}, {"hello", ".a", "invalid setting key \".a\""},
      {"hello", "a.", "invalid setting key \"a.\""},
  };
  for (const Case& c : cases) {
    auto get = GetPluginSetting(c.plugin, c.key);
    ASSERT_FALSE(get.has_value()) << c.key;
    EXPECT_EQ(get.error().message(), c.message);
    EXPECT_EQ(get.error().kind(), errors::Kind::kInvalid);
    auto set = SetPluginSetting(c.plugin, c.key, "x");
    ASSERT_FALSE(set.has_value()) << c.key;
    EXPECT_EQ(set.error().message(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(StorageTest, PluginDataDirIsMadeForTheUserAlone) {
  auto dir = PluginDataDir("hello");
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(*dir, home_ + "/.local/share/dral/plugins/hello");
  struct stat st;
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask keeps the permission bits only; st_mode also carries the file type.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An absolute XDG_DATA_HOME is taken; a relative one is not.
  ScopedEnv data("XDG_DATA_HOME", home_ + "/data");
  EXPECT_EQ(PluginDataDir("hello"), home_ + "/data/dral/plugins/hello");
  ScopedEnv relative("XDG_DATA_HOME", "data");
  EXPECT_EQ(PluginDataDir("hello"), home_ + "/.local/share/dral/plugins/hello");

  // The explicit length 3 keeps the NUL inside the last name. Built from the bare literal, the
  // string would end at the NUL and become "a", which is a valid name.
  const std::string refused_names[] = {"", ".", "..", "a/b", "../x", std::string("a\0b", 3)};
  for (const std::string& name : refused_names) {
    auto refused = PluginDataDir(name);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().kind(), errors::Kind::kInvalid);
  }
  // With XDG_DATA_HOME unset the directory is derived from HOME, so both must be gone for the
  // lookup to fail.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(PluginDataDir("hello").error().message(), "could not locate the plugin data dir: $HOME is not defined");
}

TEST_F(StorageTest, SaveFileAndLoadFile) {
  const std::string path = home_ + "/notes.json";
  EXPECT_EQ(Loaded(path), "<unset>");

  ASSERT_TRUE(SaveFile(path, "[1]\n").has_value());
  EXPECT_EQ(Loaded(path), "[1]\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link stays a link; the text goes to its target, whose mode stays.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string link = home_ + "/link.json";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(SaveFile(link, "[1, 2]\n").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(path), "[1, 2]\n");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The file now holds the 7 bytes of "[1, 2]\n", which is over the limit of 3.
  auto large = LoadFile(path, 3);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().kind(), errors::Kind::kTooLarge);

  auto directory = SaveFile(home_, "x");
  ASSERT_FALSE(directory.has_value());
  EXPECT_FALSE(LoadFile(home_).has_value());
}

// The ids a transaction hands out: one line "<id>" per entry, each id one
// more than the number of entries before it.
errors::Result<std::string> AddEntry(const std::optional<std::string>& entries) {
  const std::string before = entries.value_or("");
  // Each entry ends in a newline, so counting newlines counts entries: "1\n2\n" gives 2 and the
  // line "3\n" is added. Two processes working from the same old text would hand out the same id,
  // which makes a lost update visible.
  const auto count = std::count(before.begin(), before.end(), '\n');
  return before + std::to_string(count + 1) + "\n";
}

// Runs `add` in `n` processes that all start at the same moment; true when
// every one of them exited 0.
bool InProcessesAtOnce(int n, const std::function<errors::Status()>& add) {
  // The pipe is a starting gate: children block reading it until the parent has forked them all
  // and closes the write end.
  int start[2];
  if (::pipe(start) != 0) return false;
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      // Nothing is ever written to the pipe; the read ends at end of file, which comes only when
      // no process holds the write end. That is why the child closes its own copy first.
      char byte;
      (void)!::read(start[0], &byte, 1);  // returns once the parent closes its end
      // _Exit leaves without running exit handlers or static destructors, so the child never goes
      // on into the test runner's code that it inherited from the parent.
      std::_Exit(add() ? 0 : 1);
    }
    // After a failed fork the children already started are still released and waited for; the size
    // check below then makes the result false.
    if (pid < 0) break;
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  bool all = children.size() == static_cast<size_t>(n);
  for (pid_t pid : children) {
    int status = 0;
    // `all` stands last on purpose: placed first, one failure would short-circuit the waitpid
    // calls for the remaining children and leave them unreaped.
    all = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
  }
  return all;
}

// Twenty processes adding one entry each at once: every entry is kept, and
// no id is handed out twice (a read and a write under separate locks lose
// entries here).
TEST_F(StorageTest, UpdatesOfManyProcessesAtOnceKeepEveryEntry) {
  const std::string file = home_ + "/entries.txt";
  struct Case {
    const char* name;
    std::function<errors::Status()> add;
    std::function<std::string()> read;
  };
  const Case cases[] = {
      {"UpdateFile", [&] { return UpdateFile(file, AddEntry); }, [&] { return Loaded(file); }},
      {"UpdatePluginSetting", [] { return UpdatePluginSetting("hello", "entries", AddEntry); },
       [] { return Setting("entries"); }},
  };
  constexpr int kProcesses = 20;
  std::string want;
  // The order in which processes get the lock does not matter, since an id depends only on the
  // entries before it. The result is "1\n" to "20\n" in sequence whoever comes first.
  for (int id = 1; id <= kProcesses; ++id) want += std::to_string(id) + "\n";
  for (const Case& c : cases) {
    ASSERT_TRUE(InProcessesAtOnce(kProcesses, c.add)) << c.name;
    EXPECT_EQ(c.read(), want) << c.name;
  }
  struct stat st;
  // The mode must still be that of a newly created file after twenty successive writes.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A change that fails, or gives back what is there, writes nothing; a read
// that fails never reaches the change.
TEST_F(StorageTest, AnUpdateWritesAllOrNothing) {
  const std::string file = home_ + "/state.txt";
  const auto refuse = [](const std::optional<std::string>&) -> errors::Result<std::string> {
    return errors::New("not today", errors::Kind::kInvalid);
  };
  // For a missing text this returns an empty one, so it counts as unchanged only where something
  // is already stored.
  const auto same = [](const std::optional<std::string>& text) -> errors::Result<std::string> {
    return text.value_or("");
  };

  auto refused = UpdateFile(file, refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "not today");
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(SaveFile(file, "kept\n").has_value());
  struct stat before, after;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Both the cancelled and the unchanged update run between the two stat calls, so one inode
  // comparison covers them.
  EXPECT_FALSE(UpdateFile(file, refuse).has_value());
  ASSERT_TRUE(UpdateFile(file, same).has_value());
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a write would have put a new file in place
  EXPECT_EQ(Loaded(file), "kept\n");

  // The file holds the 5 bytes of "kept\n" against a limit of 3. The flag shows that the update
  // stops at the read, before the change is asked for anything.
  bool called = false;
  auto too_large = UpdateFile(
      file,
      [&](const std::optional<std::string>&) -> errors::Result<std::string> {
        called = true;
        return std::string("x");
      },
      3);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().kind(), errors::Kind::kTooLarge);
  EXPECT_FALSE(called);
  EXPECT_FALSE(UpdateFile(home_, same).has_value());  // a directory

  const std::string config = "# mine\nplugins:\n    hello:\n        tone: dry\n";
  WriteFile(Path(), config);
  // The change's own error comes back with its message as it is, without a prefix.
  EXPECT_EQ(UpdatePluginSetting("hello", "tone", refuse).error().message(), "not today");
  ASSERT_TRUE(UpdatePluginSetting("hello", "tone", same).has_value());
  // The whole text is compared, because an unneeded rewrite could alter comments or layout while
  // the setting still read the same.
  EXPECT_EQ(ReadWholeFile(Path()), config);
  std::optional<std::string> seen;
  ASSERT_TRUE(
      UpdatePluginSetting("hello", "tone", [&](const std::optional<std::string>& tone) -> errors::Result<std::string> {
        seen = tone;
        // Dereferencing is fine only because the configuration written above has a tone; for a
        // missing setting the change is given nullopt.
        return *tone + " and wry";
      }).has_value());
  EXPECT_EQ(seen, "dry");
  EXPECT_EQ(ReadWholeFile(Path()), "# mine\nplugins:\n    hello:\n        tone: dry and wry\n");
  // The key's steps and the plugin name are checked as SetPluginSetting checks them.
  EXPECT_EQ(UpdatePluginSetting("hello", "a..b", same).error().message(), "invalid setting key \"a..b\"");
  EXPECT_EQ(UpdatePluginSetting("hello", "tone.x", same).error().message(),
            "cannot set plugins.hello.tone.x: plugins.hello.tone is not a mapping");
}

}  // namespace
}  // namespace dral::config
