/*
 * Builds the help and usage texts as strings from a command and its flags. HelpText puts the
 * description in front of UsageText, which renders both flag lists first because their being empty
 * or not decides the "[flags]" marker and the headings. Each list is aligned on its own, so the
 * usage columns of local and inherited flags can differ. Widths are counted in code points, not
 * bytes.
 */
#include "platform/cli/help.h"

#include <algorithm>

#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace tolvex::cli {
namespace {

constexpr std::size_t kMinNamePadding = 11;
constexpr std::size_t kUsageGap = 3;

// Scans forward, since UTF-8 is decoded from the front, and remembers the end of the last code
// point that is not white space. Invalid bytes count as text and are kept; an all-space string
// becomes empty.
std::string_view TrimRightSpace(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::DecodeUtf8(s, i);
    i += d.len;
    if (!(d.valid && text::IsSpace(d.cp))) end = i;
  }
  return s.substr(0, end);
}

// Never shortens: a string already at or past width comes back unchanged.
std::string Pad(std::string_view s, std::size_t width) {
  std::string out(s);
  const std::size_t n = text::CountCodePoints(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::vector<Flag*> Visible(const std::vector<Flag*>& flags) {
  std::vector<Flag*> out;
  std::copy_if(flags.begin(), flags.end(), std::back_inserter(out),
               [](const Flag* f) { return !f->hidden; });
  return out;
}

std::string FlagColumn(const Flag& f) {
  // The six spaces take the place of "  -k, ", so long names line up with or without a shorthand.
  std::string col = f.shorthand() != '\0' ? std::string("  -") + f.shorthand() + ", --" + f.name()
                                          : "      --" + f.name();
  if (!f.IsBool()) col += " " + std::string(f.TypeWord());
  return col;
}

std::string DefaultNote(const Flag& f) {
  if (f.DefaultIsZero()) return "";
  if (f.kind() == FlagKind::kString) return " (default " + text::Quote(f.DefaultText()) + ")";
  return " (default " + f.DefaultText() + ")";
}

std::string IndentContinuations(std::string_view usage, std::size_t column) {
  std::string out;
  for (char c : usage) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

std::string CommandLines(const Command& cmd) {
  std::size_t width = kMinNamePadding;
  std::vector<const Command*> listed;
  for (const auto& c : cmd.Commands()) {
    // Measured before the filter, so the name of an unlisted child widens the column too.
    width = std::max(width, text::CountCodePoints(c->Name()));
    // The help command is listed by name even when IsAvailable() is false for it.
    if (c->IsAvailable() || c->Name() == "help") listed.push_back(c.get());
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  std::string out;
  for (const Command* c : listed) out += "  " + Pad(c->Name(), width) + " " + c->short_desc + "\n";
  return out;
}

}  // namespace

std::string FlagUsages(const std::vector<Flag*>& flags) {
  std::vector<Flag*> shown = Visible(flags);
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::size_t width = 0;
  for (const Flag* f : shown) width = std::max(width, text::CountCodePoints(FlagColumn(*f)));
  // If the widest flag column has 24 code points, usage texts start after 27, and continuation
  // lines are indented by the same 27 spaces.
  const std::size_t column = width + kUsageGap;
  std::string out;
  for (const Flag* f : shown) {
    out += Pad(FlagColumn(*f), column) + IndentContinuations(f->usage(), column) + DefaultNote(*f) +
           "\n";
  }
  return out;
}

std::string UsageText(const Command& cmd) {
  const std::string path = cmd.CommandPath();
  const bool children = cmd.HasAvailableSubCommands();
  const std::string local = FlagUsages(cmd.NonInheritedFlags());
  const std::string inherited = FlagUsages(cmd.InheritedFlags());

  std::string out = "Usage:\n";
  if (cmd.Runnable()) {
    // Replaces the name at the start of use with the full path: use "get ID" under path "app get"
    // gives "app get ID". This relies on use beginning with Name(); substr throws if use is
    // shorter than the name.
    out += "  " + path + cmd.use.substr(cmd.Name().size());
    const bool any_flag = !local.empty() || !inherited.empty();
    // A use line that already contains "[flags]" has chosen its place, so the marker is not added
    // twice.
    if (any_flag && cmd.use.find("[flags]") == std::string::npos) out += " [flags]";
    out += "\n";
  }
  if (children) out += "  " + path + " [command]\n";
  if (children) out += "\nAvailable Commands:\n" + CommandLines(cmd);
  if (!local.empty()) out += "\nFlags:\n" + local;
  if (!inherited.empty()) out += "\nGlobal Flags:\n" + inherited;
  if (children) {
    out += "\nUse \"" + path + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

std::string HelpText(const Command& cmd) {
  const std::string& desc = cmd.long_desc.empty() ? cmd.short_desc : cmd.long_desc;
  std::string out;
  if (!desc.empty()) out = std::string(TrimRightSpace(desc)) + "\n\n";
  return out + UsageText(cmd);
}

}  // namespace tolvex::cli
