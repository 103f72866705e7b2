#pragma once
// A tiny terminal for tests: feeds it the bytes a program wrote to a screen
// and shows what stays there. It knows carriage return, line feed (taken as
// a new line at its first column, as a terminal's output processing turns it
// into CR LF by default), erase to the end of the line (ESC [ K, ESC [ 0 K)
// and colour sequences (ESC [ ... m, dropped: attributes are not kept). Each
// code point takes one cell, and lines never wrap. Any other escape sequence
// leaves the visible marker "<ESC>" so that a test comparing screens fails.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class Screen {
 public:
  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const char c = bytes[i];
      if (c == '\r') {
        col_ = 0;
        ++i;
      } else if (c == '\n') {
        ++row_;
        col_ = 0;
        if (row_ == rows_.size()) rows_.emplace_back();
        ++i;
      } else if (c == '\x1b') {
        i = Escape(bytes, i);
      } else {
        std::size_t len = 1;  // the whole UTF-8 sequence goes into one cell
        while (i + len < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + len]) & 0xC0) == 0x80) {
          ++len;
        }
        Put(std::string(bytes.substr(i, len)));
        i += len;
      }
    }
  }

  // Every line from the first to the cursor's, trailing blanks dropped.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::vector<std::string>& row : rows_) {
      std::string line;
      for (const std::string& cell : row) line += cell;
      line.erase(line.find_last_not_of(' ') + 1);
      out.push_back(line);
    }
    return out;
  }

  // The lines joined by line feeds, the cursor's line last (empty when the
  // output ended with a line feed).
  std::string Text() const {
    std::string text;
    const std::vector<std::string> lines = Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
  }

 private:
  void Put(std::string cell) {
    std::vector<std::string>& row = rows_[row_];
    if (row.size() <= col_) row.resize(col_ + 1, " ");
    row[col_++] = std::move(cell);
  }

  // Handles the sequence that starts at bytes[i]; returns the offset after it.
  std::size_t Escape(std::string_view bytes, std::size_t i) {
    std::size_t j = i + 1;
    if (j < bytes.size() && bytes[j] == '[') {
      ++j;
      std::string params;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
        params += bytes[j++];
      }
      if (j < bytes.size()) {
        const char final_byte = bytes[j];
        if (final_byte == 'm') return j + 1;
        if (final_byte == 'K' && (params.empty() || params == "0")) {
          std::vector<std::string>& row = rows_[row_];
          if (row.size() > col_) row.resize(col_);
          return j + 1;
        }
      }
    }
    for (char m : std::string("<ESC>")) Put(std::string(1, m));
    return i + 1;
  }

  std::vector<std::vector<std::string>> rows_{1};
  std::size_t row_ = 0;
  std::size_t col_ = 0;
};

// out without colour sequences (ESC, "[", digits and ";", "m"); every other
// byte stays, so nothing a terminal would act on is hidden.
inline std::string WithoutColour(std::string_view out) {
  std::string plain;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.substr(i, 2) == "\x1b[") {
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j < out.size() && out[j] == 'm') {
        i = j;
        continue;
      }
    }
    plain.push_back(out[i]);
  }
  return plain;
}

}  // namespace e2e
