#include "cmd/list_output.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/json/table.h"
#include "platform/json/writer.h"
#include "platform/term/banner.h"
#include "platform/term/color.h"
#include "platform/term/output.h"
#include "platform/term/truncate.h"
#include "platform/term/visible.h"
#include "platform/text/format.h"
#include "platform/text/unicode.h"

namespace tolvex::cmd {
namespace {

using models::ModelInfo;

constexpr std::string_view kFirstTitle = "                    Tolvex 可用模型列表";
constexpr std::string_view kSecondTitle = "                        完整模型列表";
constexpr std::string_view kNoMatch = "未找到匹配的模型";
constexpr std::string_view kUnknownProvider = "unknown";
constexpr std::string_view kSeparator =
    "----------------------------------------------------------------------------------------------"
    "-";
static_assert(kSeparator.size() == 95);

// Field widths of the table's columns (code points) and the byte limits that
// cut the row fields.
constexpr std::size_t kWidths[] = {40, 15, 15, 20};
constexpr std::size_t kCuts[] = {38, 13, 13, 18};

// The size of the pieces the listings hand to term::Out.
constexpr std::size_t kPiece = 64 * 1024;

// Collects output and hands it to term::Out in large pieces, so a listing of
// many models takes one lock per piece instead of one per line.
class Chunked {
 public:
  ~Chunked() { term::Out(buf_); }
  std::string& buf() { return buf_; }
  // Hands the text over once it is large enough.
  void Maybe() {
    if (buf_.size() < kPiece) return;
    term::Out(buf_);
    buf_.clear();
  }

 private:
  std::string buf_;
};

// Appends s and spaces up to `width` code points; a longer s goes whole.
void AppendPadded(std::string* out, std::string_view s, std::size_t width) {
  out->append(s);
  const std::size_t n = text::CountCodePoints(s);
  if (n < width) out->append(width - n, ' ');
}

// The four columns laid out as "%-40s %-15s %-15s %-20s", no line feed.
void AppendColumns(std::string* out, const std::string_view (&fields)[4]) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out->push_back(' ');
    AppendPadded(out, fields[i], kWidths[i]);
  }
}

// One table row with its line feed. Fields within their limit are used as
// they are; only longer ones go through truncate.
void AppendRow(std::string* out, const ModelInfo& m) {
  const std::string_view provider = m.Provider.empty() ? kUnknownProvider : m.Provider;
  const std::string_view raw[4] = {m.ID, m.Channel, provider, m.Company};
  std::string cut[4];
  std::string_view fields[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (raw[i].size() > kCuts[i]) {
      cut[i] = term::truncate(raw[i], kCuts[i]);
      fields[i] = cut[i];
    } else {
      fields[i] = raw[i];
    }
  }
  // The ID comes from the gateway; shown after the cut, padded as shown.
  std::string shown_id;
  if (term::VisibleEnabled()) {
    term::AppendVisible(&shown_id, fields[0]);
    fields[0] = shown_id;
  }
  AppendColumns(out, fields);
  out->push_back('\n');
}

// The JSON form of a catalogue record: every member always written, an
// absent capability list as null.
constexpr json::Field kModelInfoFields[] = {
    json::Member<&ModelInfo::ID>("id"),
    json::Member<&ModelInfo::Provider>("provider"),
    json::Member<&ModelInfo::Channel>("channel"),
    json::Member<&ModelInfo::Company>("company"),
    json::Member<&ModelInfo::Description>("description"),
    json::List<&ModelInfo::Capabilities>("capabilities"),
};
constexpr json::Table kModelInfoTable{"model", kModelInfoFields};

// The JSON listing goes to term::Out in pieces of about this size.
constexpr std::size_t kJSONPiece = 64 * 1024;

// Groups the models by one of their fields, each group in list order.
ModelGroups GroupModels(const std::vector<ModelInfo>& models, std::string ModelInfo::*field) {
  ModelGroups groups;
  for (const ModelInfo& m : models) groups[m.*field].push_back(&m);
  return groups;
}

// Headings per group, and under each the count of its models per value of
// the other field, both in byte order.
void PrintGroups(const ModelGroups& groups, std::string ModelInfo::*inner) {
  for (const auto& [name, members] : groups) {
    term::ColorPrintf(term::Color::kGreen, "\n【%s】 (%d 个模型)", name, members.size());
    std::map<std::string_view, std::size_t> counts;
    for (const ModelInfo* m : members) ++counts[m->*inner];
    std::string lines;
    for (const auto& [key, count] : counts)
      lines += text::Sprintf("  • %s: %d 个模型\n", key, count);
    term::Out(lines);
  }
}

// Sorts by channel, then ID, in byte order. Pointers are sorted and the
// records moved once into their places, which is cheaper than swapping
// whole records during the sort.
void SortByChannelAndID(std::vector<ModelInfo>& models) {
  std::vector<ModelInfo*> order;
  order.reserve(models.size());
  for (ModelInfo& m : models) order.push_back(&m);
  std::sort(order.begin(), order.end(), [](const ModelInfo* a, const ModelInfo* b) {
    if (int c = a->Channel.compare(b->Channel); c != 0) return c < 0;
    return a->ID < b->ID;
  });
  std::vector<ModelInfo> sorted;
  sorted.reserve(models.size());
  for (ModelInfo* m : order) sorted.push_back(std::move(*m));
  models = std::move(sorted);
}

}  // namespace

void outputJSON(const std::vector<ModelInfo>& models) {
  if (models.empty()) {
    term::Out("null\n");
    return;
  }
  // The document is handed on in pieces as it grows, so a long listing is
  // never held whole. Pieces end between records, never inside a string, so
  // each can be shown on its own.
  json::Writer w(json::Writer::Style::kIndented);
  w.BeginArray();
  for (const ModelInfo& m : models) {
    json::WriteRecord(w, kModelInfoTable, &m);
    if (w.str().size() >= kJSONPiece) {
      term::OutVisible(w.str());
      w.ClearText();
    }
  }
  w.EndArray();
  std::string rest = w.TakeText();
  rest.push_back('\n');
  term::OutVisible(rest);
}

void outputYAML(const std::vector<ModelInfo>& models) {
  Chunked out;
  std::string& b = out.buf();
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelInfo& m = models[i];
    if (i > 0) b += "---\n";
    b.append("id: ");
    term::AppendVisible(&b, m.ID);
    b.push_back('\n');
    b.append("provider: ").append(m.Provider).push_back('\n');
    b.append("channel: ").append(m.Channel).push_back('\n');
    b.append("company: ").append(m.Company).push_back('\n');
    b.append("description: ").append(m.Description).push_back('\n');
    if (m.Capabilities && !m.Capabilities->empty()) {
      b += "capabilities:\n";
      for (const std::string& c : *m.Capabilities) b.append("  - ").append(c).push_back('\n');
    }
    out.Maybe();
  }
}

void NameLines::Add(std::string_view id) {
  term::AppendVisible(&text_, id);
  text_.push_back('\n');
}

void NameLines::Write() const {
  // In pieces, as Chunked does, so the output buffer stays small.
  const std::string_view text = text_;
  for (std::size_t at = 0; at < text.size(); at += kPiece) term::Out(text.substr(at, kPiece));
}

void printByChannel(const ModelGroups& byChannel) { PrintGroups(byChannel, &ModelInfo::Provider); }

void printByProvider(const ModelGroups& byProvider) {
  PrintGroups(byProvider, &ModelInfo::Channel);
}

void outputTable(std::vector<ModelInfo>& filteredModels, std::string_view groupBy) {
  if (filteredModels.empty()) {
    term::ColorPrintf(term::Color::kYellow, kNoMatch);
    return;
  }
  {
    // The maps point into filteredModels: they are used up before the sort.
    const ModelGroups byChannel = GroupModels(filteredModels, &ModelInfo::Channel);
    const ModelGroups byProvider = GroupModels(filteredModels, &ModelInfo::Provider);

    term::PrintFramedTitle(kFirstTitle);
    term::Out(text::Sprintf("\n总计: %d 个模型\n", filteredModels.size()));
    term::Out(text::Sprintf("渠道: %d 个\n", byChannel.size()));
    term::Out(text::Sprintf("供应商: %d 个\n\n", byProvider.size()));
    if (groupBy == "channel") {
      printByChannel(byChannel);
    } else {
      printByProvider(byProvider);
    }
  }

  term::PrintFramedTitle(kSecondTitle, "\n");
  std::string header;
  AppendColumns(&header, {"模型ID", "渠道", "供应商", "公司"});
  term::Out(text::Sprintf("\n%s\n", term::Colorize(term::Color::kBoldWhite, header)));
  term::Out(kSeparator);
  term::Out("\n");

  SortByChannelAndID(filteredModels);
  Chunked out;
  for (const ModelInfo& m : filteredModels) {
    AppendRow(&out.buf(), m);
    out.Maybe();
  }
}

}  // namespace tolvex::cmd
