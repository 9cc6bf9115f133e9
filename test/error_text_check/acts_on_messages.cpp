// The error-text check's own fixture: each marked line is a finding, the
// others are not. Never compiled.
#include "plugin-runtime/errors/errors.h"

bool Findings(const dral::errors::Error& error, const std::string& kText) {
  if (error.message() == kText) return true;                             // finding
  if (kText != error.message()) return true;                             // finding
  if (error.message().starts_with("no such column")) return true;        // finding
  if (error.message().find("timeout") != std::string::npos) return 1;    // finding
  if (error == dral::errors::New("timeout waiting for lock")) return 1;  // finding
  if (result.error().Message() == "x") return true;                      // finding
  return false;
}

bool NoFindings(const dral::errors::Error& error) {
  if (error.kind() == dral::errors::Kind::kBusy) return true;
  std::string text = "cannot acquire lock, reason: " + error.message();
  return text.size() == 0;
}
