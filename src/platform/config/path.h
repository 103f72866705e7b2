#pragma once
// Lexical path helpers for the configuration search directory.

#include <string>
#include <string_view>

namespace tolvex::config {

// s with each $NAME (NAME a run of ASCII letters, digits and '_') and each
// ${NAME} (NAME any non-empty text without '}') replaced by the value of that
// environment variable, empty when it is unset. A '$' that starts neither
// form, and a "${" without its '}', stay as they are.
std::string ExpandEnv(std::string_view s);

// The shortest path lexically equal to path: repeated separators become one,
// "." elements go, each ".." removes the element before it (at the root it is
// dropped; at the start of a relative path it stays), and a trailing
// separator goes. An empty result is "." ("/" for a rooted path). The file
// system is not consulted, so symbolic links are not resolved.
std::string CleanPath(std::string_view path);

// path made absolute: a relative path is joined to the working directory,
// then the result is cleaned. When the working directory cannot be read, the
// cleaned relative path is returned.
std::string AbsPath(std::string_view path);

// dir and name joined by one separator and cleaned (name alone, cleaned,
// when dir is empty).
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace tolvex::config
