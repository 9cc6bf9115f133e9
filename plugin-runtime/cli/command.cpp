#include "plugin-runtime/cli/command.h"

#include <algorithm>
#include <cstdio>

#include "plugin-runtime/base/standard_output.h"

namespace dral::cli {

namespace {

constexpr int kMinimumWidth = 11;

bool NameLess(const Command* a, const Command* b) { return a->Name() < b->Name(); }

}  // namespace

Command::Command(CommandOptions options) : options_(std::move(options)) {}

Command::~Command() {
  // Children that outlive us (owned elsewhere) must not point back here; a
  // parent that outlives us must not list us.
  for (Child& child : children_) {
    if (child.command->parent_ == this) child.command->parent_ = nullptr;
  }
  if (parent_ != nullptr) parent_->Forget(this);
}

// --- Settings ----------------------------------------------------------------

void Command::SetUse(std::string use) { options_.use = std::move(use); }

std::string_view Command::Name() const {
  std::string_view use = options_.use;
  return use.substr(0, use.find(' '));
}

bool Command::HasAlias(std::string_view word) const {
  return std::find(options_.aliases.begin(), options_.aliases.end(), word) != options_.aliases.end();
}

std::string Command::DisplayName() const {
  if (HasDisplayName()) return *display_name_;
  return std::string(Name());
}

// --- Tree --------------------------------------------------------------------

Command& Command::Attach(Command* child, std::unique_ptr<Command> owned) {
  // A command cannot hang below itself: attaching an ancestor is refused.
  // (A unique_ptr handed in for such a command cannot be its only owner, so
  // it lets go rather than delete a live command.)
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c == child) {
      (void)owned.release();
      return *child;
    }
  }
  if (child->parent_ == this) {  // already ours
    (void)owned.release();
    return *child;
  }
  if (child->parent_ != nullptr) {
    // One parent at a time: take the command (and its ownership) away from
    // the parent it had.
    std::unique_ptr<Command> previous = child->parent_->RemoveCommand(*child);
    if (!owned) owned = std::move(previous);
  }
  child->parent_ = this;
  children_.push_back(Child{child, std::move(owned)});
  // Widths grow with each child and are taken now, with the path the child
  // has at this moment.
  name_width_ = std::max(name_width_, static_cast<int>(child->Name().size()));
  path_width_ = std::max(path_width_, static_cast<int>(child->CommandPath().size()));
  return *child;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  Command* raw = child.get();
  return Attach(raw, std::move(child));
}

Command& Command::AddCommand(Command& child) { return Attach(&child, nullptr); }

std::unique_ptr<Command> Command::RemoveCommand(Command& child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.command == &child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Command> owned = std::move(it->owned);
  children_.erase(it);
  if (child.parent_ == this) child.parent_ = nullptr;
  if (help_command_ == &child) help_command_ = nullptr;
  RecomputeWidths();
  return owned;
}

void Command::Forget(const Command* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.command == child; });
  if (it == children_.end()) return;
  // The child is being destroyed by its owner: drop only our link.
  (void)it->owned.release();
  children_.erase(it);
  if (help_command_ == child) help_command_ = nullptr;
  RecomputeWidths();
}

void Command::RecomputeWidths() {
  name_width_ = kMinimumWidth;
  path_width_ = kMinimumWidth;
  for (const Child& child : children_) {
    name_width_ = std::max(name_width_, static_cast<int>(child.command->Name().size()));
    path_width_ = std::max(path_width_, static_cast<int>(child.command->CommandPath().size()));
  }
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const Child& child : children_) out.push_back(child.command);
  return out;
}

std::vector<Command*> Command::SortedCommands() const {
  std::vector<Command*> out = Commands();
  std::stable_sort(out.begin(), out.end(), NameLess);
  return out;
}

Command* Command::FindChild(std::string_view word) const {
  for (const Child& child : children_) {
    if (child.command->Name() == word || child.command->HasAlias(word)) return child.command;
  }
  return nullptr;
}

std::string Command::CommandPath() const {
  if (parent_ != nullptr) {
    std::string path = parent_->CommandPath();
    path += ' ';
    path += Name();
    return path;
  }
  return DisplayName();
}

// --- Flags -------------------------------------------------------------------

FlagSet Command::LocalFlags() const {
  FlagSet set;
  for (const auto& flag : flags_->InDeclarationOrder()) set.AddShared(flag);
  for (const auto& flag : persistent_flags_->InDeclarationOrder()) set.AddShared(flag);
  return set;
}

FlagSet Command::LocalNonPersistentFlags() const {
  FlagSet set;
  for (const auto& flag : flags_->InDeclarationOrder()) {
    if (!persistent_flags_->Has(flag->name)) set.AddShared(flag);
  }
  return set;
}

FlagSet Command::InheritedFlags() const {
  FlagSet set;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& flag : p->persistent_flags_->InDeclarationOrder()) {
      if (flags_->Has(flag->name) || persistent_flags_->Has(flag->name)) continue;  // shadowed
      set.AddShared(flag);  // nearer ancestors come first and win
    }
  }
  return set;
}

FlagSet Command::AllFlags() const {
  FlagSet set = LocalFlags();
  FlagSet inherited = InheritedFlags();
  for (const auto& flag : inherited.InDeclarationOrder()) set.AddShared(flag);
  return set;
}

Flag* Command::AddHelpFlagTo(FlagSet& flags) const {
  const FlagSet all = AllFlags();
  if (all.Has("help")) return nullptr;
  const char shorthand = all.ShorthandLookup('h') == nullptr ? 'h' : '\0';
  return &flags.Add<Bool>("help", shorthand, false, "help for " + DisplayName());
}

// --- Output ------------------------------------------------------------------

namespace {

// Failures are not reported: there is nowhere left to report them.
void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Log lines may go to the same descriptor unbuffered; keep the order.
  std::fflush(stderr);
}

}  // namespace

void Command::WriteOut(std::string_view text) const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_) return c->out_(text);
  }
  // Checked once, when Execute ends.
  base::WriteStdout(text);
}

void Command::WriteErr(std::string_view text) const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_) return c->err_(text);
  }
  WriteStderr(text);
}

void Command::Print(std::string_view text) const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_) return c->out_(text);
  }
  WriteStderr(text);
}

// --- Copies ------------------------------------------------------------------

std::unique_ptr<Command> Command::Clone() const {
  auto copy = std::make_unique<Command>(options_);
  copy->display_name_ = display_name_;
  copy->flags_ = flags_;
  copy->persistent_flags_ = persistent_flags_;
  copy->usage_func_ = usage_func_;
  copy->help_func_ = help_func_;
  copy->out_ = out_;
  copy->err_ = err_;
  copy->completion_hidden_ = completion_hidden_;
  return copy;
}

}  // namespace dral::cli
