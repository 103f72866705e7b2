/*
 * Turns a run's results into one JUnit XML document and saves it. JUnitXML passes over the results
 * twice, first for the totals that the opening tag needs, then for one test case per result, and
 * sends their text through Attribute or AppendEscaped so that it can't break the markup. SaveJUnit
 * builds the whole text before it writes, then reports the outcome.
 */
#include "cmd/junit.h"

#include <chrono>
#include <cstdint>

#include "platform/io/file.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {
namespace {

constexpr std::string_view kSuiteName = "tolvex-cli call-all";

// True for the characters an XML 1.0 document may hold.
bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends s escaped for element text, or for a double-quoted attribute value
// (where line breaks and tabs are written as references, so they survive
// attribute normalisation).
void AppendEscaped(std::string* out, std::string_view s, bool attribute) {
  // The loop moves only by d.len, so it relies on DecodeUtf8 giving at least one byte for invalid
  // input too.
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::DecodeUtf8(s, i);
    const std::string_view bytes = s.substr(i, d.len);
    i += d.len;
    // Replaced and not dropped, so a reader sees that something stood there. An escape byte 0x1B,
    // for one, is valid UTF-8 but not allowed in XML 1.0, even as a reference.
    if (!d.valid || !XmlChar(d.cp)) {
      text::AppendUtf8(out, text::kReplacementChar);
      continue;
    }
    switch (d.cp) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        *out += attribute ? "&#10;" : "\n";
        break;
      // Written as a reference in element text too, because an XML parser turns a raw carriage
      // return into a line feed.
      case '\r':
        *out += "&#13;";
        break;
      case '\t':
        *out += attribute ? "&#9;" : "\t";
        break;
      default:
        out->append(bytes);
    }
  }
}

void Attribute(std::string* out, std::string_view name, std::string_view value) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  AppendEscaped(out, value, true);
  *out += '"';
}

// Seconds with three decimals, from the latency rounded to the millisecond.
std::string Seconds(std::chrono::nanoseconds d) {
  // Adding half a millisecond rounds to the nearest: 1,999,600,000 ns becomes 2000 ms, printed as
  // 2.000. The zeros below pad the fraction, so 1005 ms reads 1.005 and not 1.5. Expects a
  // duration that is not negative.
  const int64_t ms = (d.count() + 500'000) / 1'000'000;
  std::string frac = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

}  // namespace

std::string JUnitXML(const std::vector<Result>& results) {
  int64_t failures = 0;
  std::chrono::nanoseconds total{0};
  for (const Result& r : results) {
    if (!r.Success) ++failures;
    // Summed in nanoseconds and rounded once, so the suite time can differ from the sum of the
    // case times: two calls of 0.4 ms show 0.000 each but 0.001 together.
    total += r.Latency;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite";
  Attribute(&out, "name", kSuiteName);
  Attribute(&out, "tests", std::to_string(results.size()));
  Attribute(&out, "failures", std::to_string(failures));
  Attribute(&out, "errors", "0");
  Attribute(&out, "skipped", "0");
  Attribute(&out, "time", Seconds(total));
  out += ">\n";
  for (const Result& r : results) {
    out += "  <testcase";
    Attribute(&out, "classname", r.Channel);
    // Repeated calls of a model are told apart by their run.
    Attribute(&out, "name", r.Run ? r.Model + " #" + std::to_string(*r.Run) : r.Model);
    Attribute(&out, "time", Seconds(r.Latency));
    if (r.Success && !r.Warning) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    if (!r.Success) {
      out += "    <failure";
      Attribute(&out, "type", r.ErrorClass.value_or(""));
      Attribute(&out, "message", r.Error);
      out += '>';
      AppendEscaped(&out, r.Error, false);
      out += "</failure>\n";
    }
    // Not an else: a failed call with a warning gets both elements, the failure first.
    if (r.Warning) {
      out += "    <system-out>warning: ";
      AppendEscaped(&out, *r.Warning, false);
      out += "</system-out>\n";
    }
    out += "  </testcase>\n";
  }
  out += "</testsuite>\n";
  return out;
}

void SaveJUnit(const std::vector<Result>& results, const std::string& filename,
               bool report_on_stderr) {
  const Error err = io::WriteFile(filename, JUnitXML(results));
  if (report_on_stderr) {
    term::Err(err.ok()
                  ? term::Colorize(term::Color::kGreen, "✓ JUnit 报告已保存到: " + filename) + "\n"
                  : term::Colorize(term::Color::kRed, "保存 JUnit 报告失败: " + err.message()) +
                        "\n");
    return;
  }
  if (!err.ok()) {
    term::ColorPrintf(term::Color::kRed, "保存 JUnit 报告失败: %v", err);
    return;
  }
  term::ColorPrintf(term::Color::kGreen, "\n✓ JUnit 报告已保存到: %s", filename);
}

}  // namespace tolvex::cmd
