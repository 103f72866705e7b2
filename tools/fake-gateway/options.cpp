/*
 * Fills an Options from argv, accepting both "--name value" and "--name=value", and holds the
 * usage text. ParseOptions handles the flags without a value first, then checks the name against a
 * table, obtains the value, and converts and stores it in the branch for that option. The first
 * error ends the walk with *err set and the earlier options already stored. A repeated option
 * overwrites its earlier value.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace fake {

const char kUsage[] =
    "usage: fake-gateway [options]\n"
    "  --port N            listen on 127.0.0.1:N (default 0: a free port, printed on stdout)\n"
    "  --key K             accepted bearer key (default test-key)\n"
    "  --scenario FILE     JSON scenario (model list, per-model faults)\n"
    "  --models A,B,...    serve exactly these model IDs\n"
    "  --models-count N    serve N generated IDs gen-model-000001 ...\n"
    "  --delay-ms N        wait N ms before answering every chat\n"
    "  --chunks N          stream every answer as N pieces \"t1 \" ... \"tN \"\n"
    "  --shape real        answer with the extra members hosted services send\n"
    "  --chunk-delay-ms N  wait N ms between stream pieces\n"
    "  --threads N         worker threads (default 8)\n"
    "  --flush-each        write every piece on its own, also those due at once\n";

namespace {

bool ParseInt(std::string_view name, const std::string& text, long long min, long long* out,
              std::string* err) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
  // make a good number fail.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Empty text leaves end at the terminator, so *end alone would accept it. "80x" stops at the x
  // and is refused.
  if (text.empty() || *end != '\0' || errno != 0 || v < min) {
    *err = std::string(name) + ": not a valid number: " + text;
    return false;
  }
  *out = v;
  return true;
}

// Empty items are dropped: "a,,b," gives a and b, and "," gives an empty list.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* out, std::string* err) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      out->help = true;
      continue;
    }
    if (arg == "--flush-each") {
      out->flush_each = true;
      continue;
    }
    std::string value;
    // An option that takes a value needs an entry here as well as a branch below, or it is refused
    // as unknown. Checking the name before the value means a misspelt last argument is reported as
    // unknown, not as lacking a value.
    static const char* const kKnown[] = {
        "--port",     "--key",    "--scenario",       "--models",  "--models-count",
        "--delay-ms", "--chunks", "--chunk-delay-ms", "--threads", "--shape"};
    std::string name = arg.substr(0, arg.find('='));
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
      *err = "unknown option: " + name;
      return false;
    }
    // Only the first '=' splits, so "--key=a=b" gives the value "a=b". arg is cut back to the bare
    // name for the comparisons below.
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, and advancing i keeps the loop from
      // reading it again as an option.
      value = argv[++i];
    } else {
      *err = arg + ": needs a value";
      return false;
    }
    long long n = 0;
    if (arg == "--port") {
      if (!ParseInt(arg, value, 0, &n, err) || n > 65535) {
        *err = "--port: not a port: " + value;
        return false;
      }
      out->port = static_cast<int>(n);
    } else if (arg == "--key") {
      out->key = value;
    } else if (arg == "--scenario") {
      out->scenario_path = value;
    } else if (arg == "--models") {
      out->models = SplitCommas(value);
    } else if (arg == "--shape") {
      if (value != "plain" && value != "real") {
        *err = "--shape: plain or real, not " + value;
        return false;
      }
      out->real_shapes = value == "real";
    } else if (arg == "--models-count") {
      if (!ParseInt(arg, value, 0, &n, err)) return false;
      out->models_count = n;
    } else if (arg == "--delay-ms" || arg == "--chunks" || arg == "--chunk-delay-ms" ||
               arg == "--threads") {
      if (!ParseInt(arg, value, arg == "--threads" ? 1 : 0, &n, err)) return false;
      int v = static_cast<int>(n);
      if (arg == "--delay-ms") out->delay_ms = v;
      if (arg == "--chunks") out->chunks = v;
      if (arg == "--chunk-delay-ms") out->chunk_delay_ms = v;
      if (arg == "--threads") out->threads = v;
    }
  }
  return true;
}

}  // namespace fake
