#include "plugin-runtime/plugin/testing/harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "plugin-runtime/log/internal/verbosity.h"
#include "plugin-runtime/log/log.h"
#include "plugin-runtime/log/writer.h"

extern char** environ;

namespace dral::plugin::testing {
namespace {

// The harness cannot work without these; a test that goes on without them
// would run against the user's real home and streams.
[[noreturn]] void Abandon(const char* what) {
  std::fprintf(stderr, "plugin test harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PutEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

void FlushStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// Points one standard descriptor at an anonymous file until Take, which puts
// the old one back and returns what was written. Captures at the descriptor
// catch every writer: stdio, iostreams, and write(2) alike.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    file_ = ::memfd_create(fd == STDOUT_FILENO ? "harness-stdout" : "harness-stderr", MFD_CLOEXEC);
    if (file_ < 0) Abandon("cannot make a capture file");
    // A closed standard descriptor stays closed afterwards.
    saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 && errno != EBADF) Abandon("cannot save a standard descriptor");
    if (::dup2(file_, fd_) < 0) Abandon("cannot redirect a standard descriptor");
  }
  ~Capture() {
    if (file_ >= 0) Take();
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string Take() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
    } else {
      ::close(fd_);
    }
    std::string text;
    char buffer[4096];
    ::lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(file_);
    file_ = -1;
    return text;
  }

 private:
  int fd_;
  int file_ = -1;
  int saved_ = -1;
};

}  // namespace

Harness::Harness(PluginDescriptor& descriptor, Setup setup) : descriptor_(descriptor), setup_(std::move(setup)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "plugin-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Abandon("cannot make a scratch home");
  home_ = pattern;

  // The host tool's variables, found by their prefix: whatever the plugin
  // reads of them must come from the test.
  std::vector<std::string> host_variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    if (pair.starts_with("DRAL_")) host_variables.emplace_back(pair.substr(0, pair.find('=')));
  }
  for (const std::string& name : host_variables) SetEnv(name, std::nullopt);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    SetEnv(name, std::nullopt);
  }
  SetEnv("HOME", home_);
}

Harness::~Harness() {
  for (const auto& [name, value] : saved_env_) PutEnv(name, value);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

void Harness::SetEnv(const std::string& name, const std::optional<std::string>& value) {
  saved_env_.try_emplace(name, GetEnv(name));
  PutEnv(name, value);
}

Outcome Harness::Run(const std::vector<std::string>& args) {
  // As a new process starts: the level from the environment, quiet mode off.
  logging::internal::ResetVerbosity();
  logging::QuietMode(false);

  Outcome outcome;
  FlushStandardStreams();
  Capture out(STDOUT_FILENO);
  Capture err(STDERR_FILENO);
  // The plugin is gone when Run returns, before the capture ends: nothing
  // it holds may write later, outside the run.
  outcome.status = plugin::Run(descriptor_, args, setup_);
  FlushStandardStreams();
  outcome.out = out.Take();
  outcome.err = err.Take();
  return outcome;
}

}  // namespace dral::plugin::testing
