/*
 * Turns argument words into values set on a command's Flag objects and a list of positional words.
 * ParseFlags walks the words with one index and hands each flag word to the long or the shorthand
 * reader, which may advance that index to take the next word as a value. Values are set as they
 * are read, so flags before a failing word stay set. FlagAwaitingValue mirrors the readers'
 * decisions without setting a value, so a change to the accepted forms has to be made in both
 * places.
 */
#include "platform/cli/flag_parser.h"

#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace tolvex::cli {
namespace {

// The code point at the start of s in single quotes, escaped like a character
// literal: 'x', '\'', '\\', '\n', '\x00'.
std::string QuoteLetter(std::string_view s) {
  // Flags are looked up by single byte, but the message shows the whole code point, so a
  // multi-byte letter is not cut apart.
  const text::Decoded d = text::DecodeUtf8(s, 0);
  const std::string quoted = text::Quote(s.substr(0, d.len));  // "..."
  std::string inner = quoted.substr(1, quoted.size() - 2);
  // Quote escapes for double quotes. Inside single quotes the needs are swapped: \" loses its
  // backslash and ' gains one.
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

Error InvalidValue(const Flag& flag, std::string_view value, const Error& why) {
  return Error::Invalid("invalid argument " + text::Quote(value) + " for " +
                        text::Quote(flag.DisplayName()) + " flag: " + why.message());
}

// Reads args[*i] as a long flag word ("--name..."); may consume args[*i + 1].
Error ParseLong(Command& cmd, const std::vector<std::string>& args, std::size_t* i) {
  const std::string& word = args[*i];
  std::string_view body = std::string_view(word).substr(2);
  // front() needs a non-empty body. ParseFlags ensures that by handling "--" before it calls this
  // function.
  if (body.front() == '-' || body.front() == '=') return Error::Invalid("bad flag syntax: " + word);
  const std::size_t eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  Flag* flag = cmd.LookupFlag(name);
  if (flag == nullptr) return Error::Invalid("unknown flag: --" + std::string(name));
  std::string_view value;
  // "--name=" yields an empty value that still goes to Set; the next word is not taken.
  if (eq != std::string_view::npos) {
    value = body.substr(eq + 1);
  } else if (flag->IsBool()) {
    value = "true";
  } else if (*i + 1 < args.size()) {
    // The next word is taken whatever it looks like: "--name --other" sets the value "--other".
    // Advancing *i keeps ParseFlags from reading it again.
    value = args[++*i];
  } else {
    return Error::Invalid("flag needs an argument: " + word);
  }
  Error e = flag->Set(value);
  return e.ok() ? e : InvalidValue(*flag, value, e);
}

// Reads args[*i] as a group of shorthands ("-abc..."); may consume args[*i + 1].
Error ParseShortGroup(Command& cmd, const std::vector<std::string>& args, std::size_t* i) {
  std::string_view rest = std::string_view(args[*i]).substr(1);
  while (!rest.empty()) {
    // '\0' marks a flag without a shorthand, so a NUL byte must not reach the lookup.
    Flag* flag = rest[0] == '\0' ? nullptr : cmd.LookupShorthand(rest[0]);
    if (flag == nullptr) {
      return Error::Invalid("unknown shorthand flag: " + QuoteLetter(rest) + " in -" +
                            std::string(rest));
    }
    std::string_view value;
    bool last = false;
    // This test comes before the boolean one so that "-v=false" is read as a value and not as
    // further shorthands.
    if (rest.size() >= 2 && rest[1] == '=') {
      value = rest.substr(2);
      last = true;
    } else if (flag->IsBool()) {
      value = "true";
    } else if (rest.size() > 1) {
      value = rest.substr(1);
      last = true;
    } else if (*i + 1 < args.size()) {
      value = args[++*i];
    } else {
      return Error::Invalid("flag needs an argument: " + QuoteLetter(rest) + " in -" +
                            std::string(rest));
    }
    Error e = flag->Set(value);
    if (!e.ok()) return InvalidValue(*flag, value, e);
    if (last) break;
    // Reached after a boolean, or after a value taken from the next word; in the second case rest
    // held one letter and the loop ends.
    rest.remove_prefix(1);
  }
  return Error::Ok();
}

}  // namespace

// A true result also guarantees that word[1] exists, which the callers index without a check.
bool IsFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-' && word != "--"; }

ErrorOr<std::vector<std::string>> ParseFlags(Command& cmd, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!IsFlagWord(word)) {
      positional.push_back(word);
      continue;
    }
    Error e = word[1] == '-' ? ParseLong(cmd, args, &i) : ParseShortGroup(cmd, args, &i);
    if (!e.ok()) return e;
  }
  return positional;
}

Flag* FlagAwaitingValue(const Command& cmd, std::string_view word) {
  if (!IsFlagWord(word)) return nullptr;
  if (word[1] == '-') {
    const std::string_view name = word.substr(2);
    if (name.find('=') != std::string_view::npos) return nullptr;
    Flag* flag = cmd.LookupFlag(name);
    return flag != nullptr && !flag->IsBool() ? flag : nullptr;
  }
  std::string_view rest = word.substr(1);
  while (!rest.empty()) {
    Flag* flag = cmd.LookupShorthand(rest[0]);
    if (flag == nullptr || (rest.size() >= 2 && rest[1] == '=')) return nullptr;
    // With a boolean v, "-vk" reaches k as the last letter and returns it, while in "-kv" the "v"
    // is already k's value, so no flag is waiting.
    if (!flag->IsBool()) return rest.size() == 1 ? flag : nullptr;
    rest.remove_prefix(1);
  }
  return nullptr;
}

}  // namespace tolvex::cli
