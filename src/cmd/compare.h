#pragma once
// The "compare OLD NEW" command: two files of call-all results side by side.

#include <string>

namespace tolvex::cmd {

// The flag values of "compare", written by the framework before the body
// runs. Each default here is also the flag's.
struct CompareFlags {
  double compareThreshold = 10;
  bool compareJSON = false;
  std::string compareFormat;
  std::string compareHTML;
};

// The body. Reads both files whole, then prints the comparison as text,
// JSON (--json) or Markdown (--format markdown). Returns diff's statuses:
// 1 when a model newly fails or regressed, 0 otherwise, 2 once it has
// printed in red that a file cannot be read or holds no results, or that
// the flags do not go together (nothing is read then).
int RunCompare(const CompareFlags& flags, const std::string& old_path, const std::string& new_path);

}  // namespace tolvex::cmd
