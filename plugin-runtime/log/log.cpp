#include "plugin-runtime/log/log.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "plugin-runtime/base/env.h"
#include "plugin-runtime/base/fatal.h"
#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/log/internal/entry.h"
#include "plugin-runtime/log/internal/header.h"
#include "plugin-runtime/log/internal/verbosity.h"
#include "plugin-runtime/log/writer.h"

namespace dral::logging {
namespace {

constexpr const char* kLogLevelVariable = "DRAL_CLI_LOG_LEVEL";

// DRAL_CLI_LOG_LEVEL as a threshold: an unsigned decimal number of at most
// 32 bits, digits only.
int32_t getLogThreshold() {
  const auto set = base::GetEnvNonEmpty(kLogLevelVariable);
  if (!set) return defaultLogThreshold;
  const std::string_view text = *set;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars takes no "+" and no blanks but does take a leading "-": the
  // first byte must be a digit.
  if (ec != std::errc() || end != text.data() + text.size() || !base::IsDigit(text[0])) {
    const std::string message = "invalid value " + errors::Quote(text) + " for " + kLogLevelVariable + "\n";
    std::fputs(message.c_str(), stderr);
    return defaultLogThreshold;
  }
  // Numbers above the signed range mean "everything": wrapping them round to
  // a negative threshold would silence every line instead.
  if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// The default logger, made once. Never destroyed, like the shared writer.
LoggerImpl& defaultLogger() {
  static LoggerImpl& shared = []() -> LoggerImpl& {
    DefaultWriter();  // the writer exists before the first logger
    return *new LoggerImpl(NewLogger());
  }();
  return shared;
}

// Both are made when the program starts, as the rest of the program expects
// (a bad DRAL_CLI_LOG_LEVEL is reported on every run, logged or not).
[[maybe_unused]] const bool made_at_start_up = (defaultLogger(), true);

}  // namespace

LoggerImpl LoggerImpl::Clone() const { return *this; }

LoggerImpl LoggerImpl::CloneWithLevel(int32_t level) const {
  LoggerImpl copy = *this;
  copy.level_ = level;
  return copy;
}

bool LoggerImpl::Enabled() const { return threshold_ == nullptr || *threshold_ >= level_; }

void LoggerImpl::Error(MaybeError error, std::string_view msg, const Pairs& pairs, std::source_location where) const {
  Print(msg, error, "ERROR", pairs, where);
}

void LoggerImpl::Fatal(MaybeError error, std::string_view msg, const Pairs& pairs, std::source_location where) const {
  Print(msg, error, "ERROR", pairs, where);
  base::ExitNow(1);
}

void LoggerImpl::Info(std::string_view msg, const Pairs& pairs, std::source_location where) const {
  Print(msg, std::nullopt, "INFO", pairs, where);
}

void LoggerImpl::Success(std::string_view msg, const Pairs& pairs, std::source_location where) const {
  Print(msg, std::nullopt, "SUCCESS", pairs, where);
}

void LoggerImpl::Warning(std::string_view msg, const Pairs& pairs, std::source_location where) const {
  Print(msg, std::nullopt, "WARN", pairs, where);
}

bool LoggerImpl::Accepted() const { return DefaultWriter().Accepts(Enabled()); }

void LoggerImpl::Print(std::string_view msg, MaybeError error, std::string_view log_type, const Pairs& pairs,
                       std::source_location where) const {
  // Lines that no destination takes are not built at all.
  if (!Accepted()) return;
  Writer& writer = DefaultWriter();
  const bool enabled = Enabled();

  std::string message(GetLogTypeIndicator(log_type));
  message += msg;
  const std::string header = internal::Header(showCaller_, 0, where);

  static const Pairs kNoValues;
  auto text = internal::EntryText(prefix_, values_ ? *values_ : kNoValues, pairs, message, error.get());
  // The text goes out as built: the caller's message as it is (a plugin may
  // style it), outside text escaped where it went in (internal::EntryText).
  if (!text) {
    writer.Write("", text.error().message(), enabled, 0, "WARN");
    writer.Write(header, "", enabled, level_, log_type);
    return;
  }
  writer.Write(header, *text, enabled, level_, log_type);
}

void LoggerImpl::SetThreshold(std::shared_ptr<int32_t> threshold) { threshold_ = std::move(threshold); }

LoggerImpl LoggerImpl::V(int32_t level) const { return CloneWithLevel(level); }

LoggerImpl LoggerImpl::WithName(std::string_view name) const {
  LoggerImpl copy = *this;
  if (copy.prefix_.empty()) {
    copy.prefix_ = name;
  } else {
    copy.prefix_ += '/';
    copy.prefix_ += name;
  }
  return copy;
}

LoggerImpl LoggerImpl::WithValues(const Pairs& pairs) const {
  LoggerImpl copy = *this;
  auto values = std::make_shared<Pairs>();
  values->reserve((values_ ? values_->size() : 0) + pairs.size());
  if (values_) values->insert(values->end(), values_->begin(), values_->end());
  values->insert(values->end(), pairs.begin(), pairs.end());
  copy.values_ = std::move(values);
  return copy;
}

LoggerImpl NewLogger() {
  LoggerImpl logger;
  logger.threshold_ = std::make_shared<int32_t>(getLogThreshold());
  return logger;
}

LoggerImpl V(int32_t level) { return defaultLogger().CloneWithLevel(level); }

void Error(MaybeError error, std::string_view msg, const Pairs& pairs, std::source_location where) {
  defaultLogger().Print(msg, error, "ERROR", pairs, where);
}

errors::Error Failed(std::string returned, MaybeError cause, std::string_view logged, const Pairs& pairs,
                     std::source_location where) {
  V(4).Error(cause, logged, pairs, where);
  return errors::New(std::move(returned), cause.get() ? cause.get()->kind() : errors::Kind::kOther);
}

void Fatal(MaybeError error, std::string_view msg, const Pairs& pairs, std::source_location where) {
  defaultLogger().Fatal(error, msg, pairs, where);
}

void SetVerbosity(int32_t verbosity) {
  defaultLogger().SetThreshold(std::make_shared<int32_t>(verbosity));
  DefaultWriter().SetVerbosity(verbosity);
}

void internal::ResetVerbosity() { defaultLogger().SetThreshold(std::make_shared<int32_t>(getLogThreshold())); }

void QuietMode(bool quiet) { DefaultWriter().QuietMode(quiet); }

std::string_view GetLogTypeIndicator(std::string_view log_type) {
  if (log_type == "INFO") return "[i] ";
  if (log_type == "WARN") return "[!] ";
  if (log_type == "ERROR") return "[x] ";
  if (log_type == "SUCCESS") return "[ok] ";
  return "";
}

}  // namespace dral::logging
