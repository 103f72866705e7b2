#pragma once
// The results of a call-all run as a JUnit XML report, for CI systems: one
// test suite, one test case per call.

#include <string>
#include <vector>

#include "cmd/result.h"

namespace tolvex::cmd {

// The report: a testsuite named "tolvex-cli call-all" with one testcase per
// result in list order (classname the channel, name the model ID, time the
// latency in seconds); a failed call has a failure whose type is its class
// and whose message and text are its error; a warning goes in system-out.
// Text that XML 1.0 cannot carry (control characters, bytes that are not
// UTF-8, U+FFFE and U+FFFF) is written as U+FFFD, so the file always parses.
std::string JUnitXML(const std::vector<Result>& results);

// Writes JUnitXML into filename as saveResults writes its file, and reports
// on standard output: in green where it went, or in red why it could not be
// written. A failure changes nothing else. With report_on_stderr the report
// goes to standard error instead, without the empty line before it.
void SaveJUnit(const std::vector<Result>& results, const std::string& filename,
               bool report_on_stderr = false);

}  // namespace tolvex::cmd
