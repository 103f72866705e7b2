/*
 * Implements the command tree and the rules by which a command sees flags. A parent owns its
 * children through unique_ptr and each child points back with parent_, which AddCommand and
 * RemoveCommand keep in step. Lookup tries a command's local flags first, then persistent flags
 * from the command itself up to the root, so the nearest definition of a name wins. The listing
 * functions and the help and version set-up follow that same rule.
 */
#include "platform/cli/command.h"

#include <algorithm>

namespace tolvex::cli {

ArgsCheck ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) {
    if (static_cast<int>(args.size()) == n) return Error::Ok();
    return Error::Invalid("accepts " + std::to_string(n) + " arg(s), received " +
                          std::to_string(args.size()));
  };
}

Command::Command(std::string use_text, std::string short_text, std::string long_text)
    : use(std::move(use_text)),
      short_desc(std::move(short_text)),
      long_desc(std::move(long_text)) {}

// Takes the text before the first space, so "help [command]" gives "help"; without a space the
// whole text is the name. The view points into use and is invalid once use changes.
std::string_view Command::Name() const {
  std::string_view u = use;
  return u.substr(0, u.find(' '));
}

bool Command::HasName(std::string_view word) const {
  return Name() == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

// Calls itself through HasAvailableSubCommands, so a command without run counts as available when
// some descendant is runnable and no command on the way to it is hidden.
bool Command::IsAvailable() const { return !hidden && (Runnable() || HasAvailableSubCommands()); }

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailable(); });
}

// child must not be null. The returned pointer stays valid when children_ grows, because the
// vector moves the owning pointers and not the commands.
Command* Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::unique_ptr<Command> Command::RemoveCommand(const Command* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // Ownership must be taken out before erase, which would otherwise destroy the command. With
  // parent_ cleared, the removed command becomes the root of its own subtree.
  std::unique_ptr<Command> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  return out;
}

Command* Command::FindChild(std::string_view word) const {
  for (const auto& c : children_) {
    // The first match in insertion order wins, whether by name or by alias.
    if (c->HasName(word)) return c.get();
  }
  return nullptr;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return std::string(Name());
  return parent_->CommandPath() + " " + std::string(Name());
}

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = local_flags_.Lookup(name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

// A letter alone is not enough. If the root has persistent "verbose" with 'v' and this command has
// a local "verbose" without a letter, 'v' finds the root's flag, but LookupFlag returns the local
// one, so the result is null.
Flag* Command::LookupShorthand(char shorthand) const {
  if (Flag* f = local_flags_.LookupShorthand(shorthand)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    Flag* f = c->persistent_flags_.LookupShorthand(shorthand);
    // A flag whose name a nearer definition shadows is out of reach, letter included.
    if (f != nullptr && LookupFlag(f->name()) == f) return f;
  }
  return nullptr;
}

std::vector<Flag*> Command::NonInheritedFlags() const {
  std::vector<Flag*> out = local_flags_.All();
  for (Flag* f : persistent_flags_.All()) {
    if (local_flags_.Lookup(f->name()) == nullptr) out.push_back(f);
  }
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  // Checks only the commands below upto, leaving out upto itself, where the flag is defined. If
  // both the parent and the root define "config", the parent's is listed and the root's is
  // dropped.
  auto shadowed = [&](const std::string& name, const Command* upto) {
    if (local_flags_.Lookup(name) != nullptr) return true;
    for (const Command* c = this; c != upto; c = c->parent_) {
      if (c->persistent_flags_.Lookup(name) != nullptr) return true;
    }
    return false;
  };
  for (const Command* a = parent_; a != nullptr; a = a->parent_) {
    for (Flag* f : a->persistent_flags_.All()) {
      if (!shadowed(f->name(), a)) out.push_back(f);
    }
  }
  return out;
}

void Command::InitHelpFlag() {
  // Makes repeated calls harmless and leaves alone a "help" flag that the command or an ancestor
  // has defined.
  if (LookupFlag("help") != nullptr) return;
  // 'h' is used only when no reachable flag has it; otherwise the flag has no letter.
  const char shorthand = LookupShorthand('h') == nullptr ? 'h' : '\0';
  local_flags_.Bool("help", shorthand, false, "help for " + std::string(Name()), &help_value_);
}

// Asks the flag found by name rather than help_value_, since it may be one defined elsewhere. It
// must be boolean and explicitly set, so "--help=false" does not count.
bool Command::HelpRequested() const {
  const Flag* f = LookupFlag("help");
  return f != nullptr && f->IsBool() && f->changed() && f->ValueText() == "true";
}

void Command::InitVersionFlag() {
  if (version.empty() || LookupFlag("version") != nullptr) return;
  local_flags_.Bool("version", '\0', false, "显示版本号", &version_value_);
}

bool Command::VersionRequested() const { return !version.empty() && version_value_; }

Error RegisterFlagCompletion(Command& cmd, std::string_view flag_name, FlagCompleteFunc complete) {
  // The lookup includes inherited flags. The function is stored on the Flag itself, so every
  // command that sees this flag shares it, and a second registration replaces the first.
  Flag* f = cmd.LookupFlag(flag_name);
  if (f == nullptr) return Error::Invalid("no such flag: --" + std::string(flag_name));
  f->complete = std::move(complete);
  return Error::Ok();
}

}  // namespace tolvex::cli
