// End-to-end tests of the runtime as an installed package. This build is
// installed into a scratch prefix; examples/hello-plugin is copied out of the
// source tree and built against that prefix alone, once with CMake
// (find_package) and once with pkg-config; then the installed tree, the
// installed telemetry and both hello executables are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test/support/e2e.h"

namespace {

namespace fs = std::filesystem;

// Configuring and building a small project on two shared cores.
constexpr auto kBuildTimeout = std::chrono::minutes(10);

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Describe(const std::string& step, const e2e::Run& run) {
  return step + " exited with " + std::to_string(run.exit_code) + (run.timed_out ? " (timed out)" : "") +
         "\n--- stdout\n" + run.out + "\n--- stderr\n" + run.err;
}

// What the tests share: installing and building take nearly all the time, so
// they happen once per test binary run.
struct Installation {
  e2e::ScratchDir scratch;
  std::string prefix = scratch.path() + "/prefix";
  std::string source = scratch.path() + "/src/hello-plugin";  // the example's copy
  std::string hello = scratch.path() + "/build-hello/hello";  // built with CMake
  std::string hello_pc = scratch.path() + "/hello-pc";        // built with pkg-config
  std::string header_examples = scratch.path() + "/header-examples";
  std::string example_tmp = scratch.path() + "/example-tmp";  // TMPDIR of the example's tests
  std::string failure;                                        // the first step to fail
  std::mutex failure_mutex;                                   // the builds run side by side
  e2e::Run example_tests;                                     // ctest in the example's build

  e2e::Env HomeEnv() const { return {{"HOME", scratch.path()}, {"PKG_CONFIG_PATH", prefix + "/" LIBDIR "/pkgconfig"}}; }

  void Fail(const std::string& what) {
    std::lock_guard lock(failure_mutex);
    if (failure.empty()) failure = what;
  }

  // Runs one step; false (and `failure` set) when it fails.
  bool Step(const std::string& name, const std::string& program, const std::vector<std::string>& args,
            e2e::Run* result = nullptr, const e2e::Env& more_env = {}) {
    e2e::Env env = HomeEnv();
    env.insert(more_env.begin(), more_env.end());
    e2e::Run run = e2e::RunProgram(program, args, env, "", kBuildTimeout);
    if (result) *result = run;
    if (run.exit_code == 0) return true;
    Fail(Describe(name, run));
    return false;
  }

  bool MakeDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) Fail("making " + path + ": " + ec.message());
    return !ec;
  }

  void SetUp() {
    if (!Step("cmake --install", CMAKE_COMMAND_PATH, {"--install", BUILD_DIR, "--prefix", prefix})) return;

    std::error_code ec;
    fs::create_directories(fs::path(source).parent_path(), ec);
    fs::copy(TELEMETRY_SOURCE_DIR "/examples/hello-plugin", source, fs::copy_options::recursive, ec);
    if (ec) {
      Fail("copying the example: " + ec.message());
      return;
    }

    // What pkg-config says, and the plugin's version and revision as the
    // documented compile definitions.
    e2e::Run flags, buildinfo, testing_flags;
    if (!Step("pkg-config --cflags --libs", PKG_CONFIG_COMMAND, {"--cflags", "--libs", "plugin-runtime"}, &flags) ||
        !Step("pkg-config --variable", PKG_CONFIG_COMMAND, {"--variable=buildinfo_source", "plugin-runtime"},
              &buildinfo) ||
        !Step("pkg-config --cflags --libs plugin-runtime-testing", PKG_CONFIG_COMMAND,
              {"--cflags", "--libs", "plugin-runtime-testing", "plugin-runtime"}, &testing_flags)) {
      return;
    }

    // The three builds need nothing of each other: they run side by side.
    std::jthread with_pkg_config([&] { BuildWithPkgConfig(flags.out, buildinfo.out); });
    std::jthread header_examples_build([&] { BuildHeaderExamples(testing_flags.out, buildinfo.out); });
    BuildWithCMake();
  }

  void BuildWithCMake() {
    // The prefix is the only place the example's build is told about.
    const std::string build = scratch.path() + "/build-hello";
    // Warnings are errors, as in a careful plugin's build; then the
    // example's own in-process tests run against the installed harness.
    (void)(Step("configuring the example", CMAKE_COMMAND_PATH,
                {"-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
                 "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror"}) &&
           Step("building the example", CMAKE_COMMAND_PATH, {"--build", build, "-j2"}) && MakeDirectory(example_tmp) &&
           Step("running the example's tests", CTEST_COMMAND_PATH,
                {"--test-dir", build, "--output-on-failure", "--no-tests=error"}, &example_tests,
                {{"TMPDIR", example_tmp}}));
  }

  // The same sources with nothing but what pkg-config says.
  void BuildWithPkgConfig(const std::string& flags, const std::string& buildinfo) {
    // As strict as a careful plugin author builds: the runtime's headers and
    // its designated initializers bring no warning.
    std::vector<std::string> args{"-std=c++23",
                                  "-Wall",
                                  "-Wextra",
                                  "-Werror",
                                  "-o",
                                  hello_pc,
                                  R"(-DPLUGIN_VERSION="v2.0.0-pc")",
                                  R"(-DPLUGIN_BUILD_SHA="abc1234")"};
    for (const auto& entry : fs::directory_iterator(source)) {
      if (entry.path().extension() == ".cpp") args.push_back(entry.path());
    }
    for (auto& word : Words(buildinfo)) args.push_back(word);
    for (auto& word : Words(flags)) args.push_back(word);
    Step("compiling the example with pkg-config", CXX_COMPILER, args);
  }

  // The installed headers' own examples (test/header_examples.cpp), built
  // the same way, with the harness too.
  void BuildHeaderExamples(const std::string& testing_flags, const std::string& buildinfo) {
    std::vector<std::string> examples_args{"-std=c++23",
                                           "-Wall",
                                           "-Wextra",
                                           "-Werror",
                                           "-o",
                                           header_examples,
                                           R"(-DPLUGIN_VERSION="v2.0.0")",
                                           R"(-DPLUGIN_BUILD_SHA="abc1234")",
                                           TELEMETRY_SOURCE_DIR "/test/header_examples.cpp"};
    for (auto& word : Words(buildinfo)) examples_args.push_back(word);
    for (auto& word : Words(testing_flags)) examples_args.push_back(word);
    Step("compiling the installed headers' examples", CXX_COMPILER, examples_args);
  }
};

Installation* installation = nullptr;

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installation = new Installation;
    installation->SetUp();
  }
  static void TearDownTestSuite() {
    delete installation;
    installation = nullptr;
  }
  void SetUp() override { ASSERT_EQ(installation->failure, ""); }

  const std::string& prefix() const { return installation->prefix; }

  // Runs a plugin executable as a user would, in a scratch HOME of the test's own.
  e2e::Run RunInHome(const std::string& program, const std::vector<std::string>& args, e2e::Env env = {}) {
    env["HOME"] = home.path();
    return e2e::RunProgram(program, args, env);
  }
  e2e::ScratchDir home;
};

// The installed files, relative to the prefix.
std::vector<std::string> InstalledFiles(const std::string& prefix) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), prefix));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Package, InstallsTheRuntimeAndNothingOfTheTests) {
  const std::vector<std::string> files = InstalledFiles(prefix());
  const std::regex expected(
      "bin/telemetry|share/plugin-runtime/lint-words\\.yaml|include/plugin-runtime/[a-z0-9_/]+\\.h|" LIBDIR
      "/(libplugin_runtime_[a-z]+\\.a|cmake/PluginRuntime/[A-Za-z_.-]+|"
      "pkgconfig/plugin-runtime(-testing)?\\.pc)");
  const std::regex of_tests("(^|[/_.])(test|tests|testing|receiver|fuzz|e2e)([/_.]|$)");
  // The one test helper that is installed on purpose: the harness for
  // plugins' own tests.
  const std::set<std::string> harness = {"include/plugin-runtime/plugin/testing/harness.h",
                                         LIBDIR "/libplugin_runtime_testing.a",
                                         LIBDIR "/pkgconfig/plugin-runtime-testing.pc"};
  std::set<std::string> includes;  // every header that an installed header includes
  const std::regex include_line("#include \"([^\"]+)\"");
  for (const auto& file : files) {
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
    EXPECT_TRUE(harness.contains(file) || !std::regex_search(file, of_tests)) << file;
    if (file.ends_with(".h")) {
      const std::string text = e2e::ReadFile(prefix() + "/" + file);
      for (std::sregex_iterator it(text.begin(), text.end(), include_line), end; it != end; ++it) {
        includes.insert((*it)[1]);
      }
    }
  }
  for (const auto& file : files) {
    if (file.find("/internal/") != std::string::npos) {
      EXPECT_TRUE(includes.contains(file.substr(std::string("include/").size())))
          << file << " is installed but no installed header includes it";
    }
  }
  // The plugin tier alone: what a plugin author includes (README states
  // the count).
  const auto headers = std::count_if(files.begin(), files.end(), [](const std::string& file) {
    return file.starts_with("include/") && file.ends_with(".h");
  });
  EXPECT_EQ(headers, 19);
  for (const char* needed :
       {"bin/telemetry", "include/plugin-runtime/plugin/plugin.h", "include/plugin-runtime/config/storage.h",
        "include/plugin-runtime/plugin/testing/harness.h", LIBDIR "/cmake/PluginRuntime/PluginRuntimeConfig.cmake",
        LIBDIR "/cmake/PluginRuntime/PluginRuntimeConfigVersion.cmake", LIBDIR "/pkgconfig/plugin-runtime.pc",
        "share/plugin-runtime/lint-words.yaml"}) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), needed)) << needed;
  }
}

// Plugin authors read the list that their lint checks against.
TEST_F(Package, InstallsTheHostWordList) {
  EXPECT_EQ(e2e::ReadFile(prefix() + "/share/plugin-runtime/lint-words.yaml"),
            e2e::ReadFile(TELEMETRY_SOURCE_DIR "/plugin-runtime/plugin/lint/words.yaml"));
  e2e::Run words =
      e2e::RunProgram(PKG_CONFIG_COMMAND, {"--variable=lint_words", "plugin-runtime"}, installation->HomeEnv());
  ASSERT_EQ(words.exit_code, 0) << words.err;
  ASSERT_EQ(Words(words.out).size(), 1u) << words.out;
  EXPECT_TRUE(fs::equivalent(Words(words.out)[0], prefix() + "/share/plugin-runtime/lint-words.yaml")) << words.out;
}

// The package must work wherever the prefix is: nothing installed may point
// back into the source or build tree.
TEST_F(Package, NamesNeitherTheSourceNorTheBuildTree) {
  for (const auto& file : InstalledFiles(prefix())) {
    if (file.starts_with("bin/") || file.ends_with(".a")) continue;
    const std::string text = e2e::ReadFile(prefix() + "/" + file);
    EXPECT_EQ(text.find(TELEMETRY_SOURCE_DIR), std::string::npos) << file;
    EXPECT_EQ(text.find(BUILD_DIR), std::string::npos) << file;
  }
}

TEST_F(Package, InstalledTelemetryRuns) {
  e2e::Run info = RunInHome(prefix() + "/bin/telemetry", {"info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with(R"({"name":"telemetry",)")) << info.out;
  EXPECT_NE(info.out.find(R"("pluginRuntimeVersion":")" PLUGIN_RUNTIME_VERSION R"(")"), std::string::npos) << info.out;
}

// Nothing of the build's inside in what a plugin includes: no internal
// namespace, no test seam.
TEST_F(Package, InstalledHeadersNameNothingInternal) {
  const std::regex inside("\\binternal\\b|ResetVerbosity|ForTest");
  for (const auto& file : InstalledFiles(prefix())) {
    if (!file.starts_with("include/")) continue;
    const std::string text = e2e::ReadFile(prefix() + "/" + file);
    EXPECT_FALSE(std::regex_search(text, inside)) << file;
  }
}

// What the installed headers show in their examples builds and does what
// they say.
TEST_F(Package, HeaderExamplesBuildAndHold) {
  e2e::Run examples = RunInHome(installation->header_examples, {});
  EXPECT_EQ(examples.exit_code, 0) << examples.err;
  EXPECT_EQ(examples.err, "");
}

TEST_F(Package, PublicHeadersCompileOnTheirOwn) {
  std::vector<std::string> headers;
  for (const auto& file : InstalledFiles(prefix())) {
    // Internal headers are parts of the public header that includes them.
    if (!file.starts_with("include/") || file.find("/internal/") != std::string::npos) continue;
    headers.push_back(file.substr(std::string("include/").size()));
  }
  // A few compilers at a time; each header is one compile of its own.
  constexpr size_t kAtOnce = 4;
  std::vector<e2e::Run> compiles(headers.size());
  std::atomic<size_t> next{0};
  {
    std::vector<std::jthread> compilers;
    for (size_t i = 0; i < kAtOnce; ++i) {
      compilers.emplace_back([&] {
        for (size_t at = next++; at < headers.size(); at = next++) {
          // Only the installed include directory: a header that needs
          // anything else of the source tree fails here.
          compiles[at] = e2e::RunProgram(CXX_COMPILER,
                                         {"-std=c++23", "-Wall", "-Wextra", "-Werror", "-I" + prefix() + "/include",
                                          "-x", "c++", "-c", "-o", "/dev/null", "-"},
                                         {{"HOME", home.path()}}, "#include \"" + headers[at] + "\"\n", kBuildTimeout);
        }
      });
    }
  }
  for (size_t at = 0; at < headers.size(); ++at) {
    EXPECT_EQ(compiles[at].exit_code, 0) << headers[at] << "\n" << compiles[at].err;
  }
}

TEST_F(Package, PkgConfigFindsTheRuntime) {
  e2e::Run flags =
      e2e::RunProgram(PKG_CONFIG_COMMAND, {"--cflags", "--libs", "plugin-runtime"}, installation->HomeEnv());
  ASSERT_EQ(flags.exit_code, 0) << flags.err;
  const std::vector<std::string> words = Words(flags.out);
  ASSERT_FALSE(words.empty());
  ASSERT_TRUE(words[0].starts_with("-I"));
  EXPECT_TRUE(fs::equivalent(words[0].substr(2), prefix() + "/include")) << words[0];
  for (const char* lib : {"-lplugin_runtime_plugin", "-lplugin_runtime_errors", "-lfyaml"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), lib), words.end()) << lib << " in " << flags.out;
  }
  // libcurl is loaded when a plugin first sends, not linked.
  EXPECT_EQ(std::find(words.begin(), words.end(), "-lcurl"), words.end()) << flags.out;

  e2e::Run version = e2e::RunProgram(PKG_CONFIG_COMMAND, {"--modversion", "plugin-runtime"}, installation->HomeEnv());
  // The version text without its leading "v".
  EXPECT_EQ(version.out, std::regex_replace(PLUGIN_RUNTIME_VERSION, std::regex("^v"), "") + "\n");

  // The example built from those flags alone reports the version and revision
  // its compile definitions gave it.
  e2e::Run info = RunInHome(installation->hello_pc, {"info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_TRUE(info.out.starts_with(R"({"name":"hello",)")) << info.out;
  EXPECT_NE(info.out.find(R"("version":"v2.0.0-pc","buildSHA":"abc1234")"), std::string::npos) << info.out;
}

// find_package with a version: the version file accepts the runtime's own
// version and refuses the next major one; the package names its version text.
TEST_F(Package, CMakePackageCarriesTheRuntimeVersion) {
  std::smatch numbers;
  const std::string text = PLUGIN_RUNTIME_VERSION;
  ASSERT_TRUE(std::regex_search(text, numbers, std::regex("^v([0-9]+)((\\.[0-9]+)*)")));
  const std::string own = numbers[1].str() + numbers[2].str();
  const std::string next_major = std::to_string(std::stoi(numbers[1]) + 1);
  struct Case {
    std::string requested;
    bool found;
  };
  for (const Case& c : {Case{own, true}, Case{next_major, false}}) {
    const std::string dir = home.path() + "/find-" + c.requested;
    e2e::WriteFile(dir + "/CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\n"
                   "project(find_runtime LANGUAGES CXX)\n"
                   "find_package(PluginRuntime " +
                       c.requested +
                       " CONFIG REQUIRED)\n"
                       "message(STATUS \"runtime ${PLUGIN_RUNTIME_VERSION}\")\n");
    e2e::Run configure = e2e::RunProgram(
        CMAKE_COMMAND_PATH,
        {"-S", dir, "-B", dir + "/build", "-DCMAKE_PREFIX_PATH=" + prefix(), "-DCMAKE_CXX_COMPILER=" CXX_COMPILER},
        {{"HOME", home.path()}}, "", kBuildTimeout);
    EXPECT_EQ(configure.exit_code == 0, c.found) << c.requested << "\n" << configure.out << configure.err;
    if (c.found) {
      EXPECT_NE(configure.out.find("-- runtime " PLUGIN_RUNTIME_VERSION "\n"), std::string::npos) << configure.out;
    }
  }
}

TEST_F(Package, HelloInfoNamesItselfAndTheRuntimeOfThisBuild) {
  e2e::Run info = RunInHome(installation->hello, {"info"});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_EQ(info.err, "");
  // Version from the example's project, no revision outside git.
  EXPECT_EQ(info.out,
            R"({"name":"hello","description":"Greets from a plugin built on the installed plugin runtime",)"
            R"("version":"v1.0.0","buildSHA":"0000000","digest":"","group":"Run","docURL":"","completionType":0,)"
            R"("pluginRuntimeVersion":")" PLUGIN_RUNTIME_VERSION R"(","binaryArch":"amd64"})"
            "\n");
}

// The example's tests ran in its own build, with the installed harness,
// and left nothing in their temporary directory: each harness's scratch
// HOME goes with it, and no later one brings an earlier one back.
TEST_F(Package, HelloTestsPassAgainstTheInstalledRuntime) {
  EXPECT_NE(installation->example_tests.out.find("100% tests passed, 0 tests failed out of 1"), std::string::npos)
      << installation->example_tests.out;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(installation->example_tmp)) left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(Package, HelloGreetCountsItsArguments) {
  e2e::Run greet = RunInHome(installation->hello, {"greet", "Ada", "Alan"});
  EXPECT_EQ(greet.exit_code, 0);
  EXPECT_EQ(greet.out, "Hello, Ada!\nHello, Alan!\n");
  e2e::Run none = RunInHome(installation->hello, {"greet"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(none.err.starts_with("Error: accepts between 1 and 3 arg(s), received 0\nUsage:\n")) << none.err;
}

TEST_F(Package, HelloPassesItsOwnLint) {
  e2e::Run lint = RunInHome(installation->hello, {"lint"});
  EXPECT_EQ(lint.exit_code, 0);
  EXPECT_EQ(lint.out + lint.err, "");
}

constexpr const char* kVerbose =
    "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n";

// The usage text of `hello config show`.
const std::string kShowUsage = std::string(
                                   "Usage:\n"
                                   "  dral hello config show [flags]\n"
                                   "\n"
                                   "Examples:\n"
                                   "  dral hello config show --output json\n"
                                   "\n"
                                   "Flags:\n"
                                   "  -h, --help            help for show\n"
                                   "  -o, --output string   output format: table, json or yaml (default \"table\")\n"
                                   "\n"
                                   "Global Flags:\n") +
                               kVerbose;

TEST_F(Package, HelloHelpHasTheHostToolsLayout) {
  e2e::Run root = RunInHome(installation->hello, {"--help"});
  EXPECT_EQ(root.exit_code, 0);
  EXPECT_EQ(root.err, "");
  EXPECT_EQ(root.out, std::string("Greets from a plugin built on the installed plugin runtime\n"
                                  "\n"
                                  "Usage:\n"
                                  "  dral hello [command]\n"
                                  "\n"
                                  "Available Commands:\n"
                                  "  config        Show and change the plugin's settings\n"
                                  "  greet         Greet up to three people by name\n"
                                  "  visit         Sign the guest book\n"
                                  "\n"
                                  "Flags:\n"
                                  "  -h, --help            help for hello\n") +
                          kVerbose +
                          "\n"
                          "Use \"dral hello [command] --help\" for more information about a command.\n");

  e2e::Run show = RunInHome(installation->hello, {"config", "show", "-h"});
  EXPECT_EQ(show.exit_code, 0);
  EXPECT_EQ(show.out, "Show the plugin's settings\n\n" + kShowUsage);
}

TEST_F(Package, HelloShowReadsTheScratchConfiguration) {
  struct Case {
    const char* config;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The plugin keeps the usage text to usage errors.
  const std::string read_error = "Error: failed to read the settings\n";
  const std::string usage_error =
      "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n" + kShowUsage +
      "\n";
  const Case cases[] = {
      {"plugins:\n  hello:\n    greeting: Hi\n",
       {"config", "show"},
       0,
       "  KEY       VALUE  \n  greeting  Hi     \n",
       ""},
      {"plugins:\n  hello:\n    greeting: Hi\n",
       {"config", "show", "-o", "json"},
       0,
       "[\n  {\n    \"key\": \"greeting\",\n    \"value\": \"Hi\"\n  }\n]",
       ""},
      {"plugins:\n  hello:\n    greeting: \"true\"\n",
       {"config", "show", "--output", "yaml"},
       0,
       "- key: greeting\n  value: \"true\"\n",
       ""},
      // The logger's level-6 line, on standard error.
      {"plugins:\n  hello:\n    greeting: Hi\n",
       {"config", "show", "--verbose", "6"},
       0,
       "  KEY       VALUE  \n  greeting  Hi     \n",
       "[i] reading the settings of hello from the client configuration\n"},
      {"cli: {}\n", {"config", "show"}, 0, "  KEY       VALUE  \n  greeting         \n", ""},
      {"plugins:\n  hello:\n    greeting: [a, b]\n", {"config", "show"}, 1, "", read_error},
      {"cli: {}\n", {"config", "show", "-o", "xml"}, 1, "", usage_error},
  };
  for (const Case& c : cases) {
    e2e::WriteFile(e2e::ConfigPathIn(home.path()), c.config);
    e2e::Run show = RunInHome(installation->hello, c.args);
    EXPECT_EQ(show.exit_code, c.exit_code) << c.config << ::testing::PrintToString(c.args);
    EXPECT_EQ(show.out, c.out) << c.config << ::testing::PrintToString(c.args);
    EXPECT_EQ(show.err, c.err) << c.config << ::testing::PrintToString(c.args);
  }
}

// The plugin's own setting lives in the shared configuration, beside what
// was there, and reads back.
TEST_F(Package, HelloGreetingIsASettingOfItsOwnInTheSharedConfiguration) {
  const std::string config = e2e::ConfigPathIn(home.path());
  e2e::Run unset = RunInHome(installation->hello, {"config", "greeting"});
  EXPECT_EQ(unset.exit_code, 0) << unset.err;
  EXPECT_EQ(unset.out, "Hello\n");

  e2e::WriteFile(config, "# mine\ncli:\n    ceipOptIn: \"true\"\n");
  e2e::Run set = RunInHome(installation->hello, {"config", "greeting", "Hi there"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out + set.err, "");
  EXPECT_EQ(e2e::ReadFile(config),
            "# mine\ncli:\n    ceipOptIn: \"true\"\nplugins:\n    hello:\n        greeting: Hi there\n");

  e2e::Run get = RunInHome(installation->hello, {"config", "greeting"});
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "Hi there\n");
  e2e::Run show = RunInHome(installation->hello, {"config", "show"});
  EXPECT_EQ(show.out, "  KEY       VALUE     \n  greeting  Hi there  \n");
}

// Twenty visits at once, from twenty processes: every visit is kept and no
// number is given twice. A read and a write under locks of their own lose
// visits here; twenty rounds, each in a fresh HOME, make a lucky pass of the
// race unlikely.
TEST_F(Package, HelloVisitsAtOnceAreAllKeptWithNumbersOfTheirOwn) {
  constexpr int kRounds = 20;
  constexpr int kVisitors = 20;
  for (int round = 0; round < kRounds; ++round) {
    e2e::ScratchDir round_home;
    std::vector<e2e::Run> visits(kVisitors);
    std::vector<std::thread> threads;
    for (int i = 0; i < kVisitors; ++i) {
      threads.emplace_back([&, i] {
        visits[i] = e2e::RunProgram(installation->hello, {"visit", "guest" + std::to_string(i)},
                                    {{"HOME", round_home.path()}}, "", std::chrono::seconds(120));
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<int> numbers;
    for (int i = 0; i < kVisitors; ++i) {
      ASSERT_EQ(visits[i].exit_code, 0) << "round " << round << ": " << visits[i].err;
      std::smatch number;
      const std::string out = visits[i].out;
      ASSERT_TRUE(std::regex_match(out, number, std::regex("guest" + std::to_string(i) + " is visitor ([0-9]+)\n")))
          << out;
      numbers.insert(std::stoi(number[1]));
    }
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kVisitors)) << "round " << round;
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kVisitors);
    // The book holds every visit once, under the number its visitor was told.
    std::set<std::string> told;
    for (int i = 0; i < kVisitors; ++i) {
      const std::string& out = visits[i].out;
      told.insert(out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2) + " guest" + std::to_string(i));
    }
    const std::string book = e2e::ReadFile(round_home.path() + "/.local/share/dral/plugins/hello/visits");
    std::istringstream lines(book);
    std::set<std::string> kept;
    for (std::string line; std::getline(lines, line);) kept.insert(line);
    EXPECT_EQ(std::count(book.begin(), book.end(), '\n'), kVisitors) << book;
    EXPECT_EQ(kept, told) << book;
  }
}

}  // namespace
