// Throughput of the JSON layer on a gateway model list of 100,000 entries (about 13 MB),
// the largest document the program reads.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace tolvex::json {
namespace {

// Feeds generated documents through the JSON reader and writer and reports bytes per second. The
// large list is built once, on first use, and the parse and write benchmarks both borrow it. Each
// benchmark prepares its input before its timed loop, so that setup stays out of the figures. The
// parse benchmarks count input bytes, the write benchmark output bytes.
const std::string& ModelList() {
  static const std::string doc = [] {
    std::string s = R"({"object":"list","data":[)";
    for (int i = 0; i < 100000; ++i) {
      if (i > 0) s += ',';
      s += R"({"id":"qwen/qwen2.5-72b-instruct-)" + std::to_string(i) +
           R"(","object":"model","created":)" + std::to_string(1700000000 + i) +
           R"(,"owned_by":"tolvex-gateway","permission":[]})";
    }
    return s + "]}";
  }();
  return doc;
}

void BM_ParseModelList(benchmark::State& state) {
  const std::string& doc = ModelList();
  for (auto _ : state) {
    ErrorOr<Value> v = Parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseModelList)->Unit(benchmark::kMillisecond);

void BM_WriteModelListIndented(benchmark::State& state) {
  const ErrorOr<Value> v = Parse(ModelList());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh writer per pass keeps earlier output out of the text, so the timing includes growing
    // its buffer.
    Writer w(Writer::Style::kIndented);
    w.Value(v.value());
    bytes += w.str().size();
    benchmark::DoNotOptimize(w.str().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteModelListIndented)->Unit(benchmark::kMillisecond);

void BM_ParseLongAnswer(benchmark::State& state) {
  std::string answer;
  // Each turn adds 56 bytes in UTF-8, about 1.1 MB in all. The doubled backslash leaves a JSON
  // escape in the document, so the string cannot be taken over as one plain run.
  for (int i = 0; i < 20000; ++i)
    answer += "The quick brown fox jumps over the lazy dog. 你好。\\n";
  const std::string doc = R"({"choices":[{"message":{"content":")" + answer + R"("}}]})";
  for (auto _ : state) {
    ErrorOr<Value> v = Parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseLongAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvex::json
