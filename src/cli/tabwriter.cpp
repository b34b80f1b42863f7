/*
 * Splits text into lines of tab-terminated cells and pads each column with blanks. alignColumns
 * does the parsing and hands the lines to an Aligner, whose format method calls itself one column
 * further right for each run of lines that share a column. widths_ acts as a stack holding the
 * widths of the columns to the left, and out_ grows in line order. Cells are views into the
 * caller's text, so that text must outlive the run.
 */
#include "cli/tabwriter.h"

#include <cstddef>
#include <vector>

#include "base/format.h"

namespace ostrim::cli {
namespace {

constexpr std::size_t kMinWidth = 1;
constexpr std::size_t kPadding = 2;

struct Cell {
  std::string_view text;
  std::size_t width;
};
using Line = std::vector<Cell>;  // tab-terminated cells, then the trailing cell

class Aligner {
 public:
  explicit Aligner(std::vector<Line> lines) : lines_(std::move(lines)) {}

  std::string run() {
    format(0, lines_.size());
    return std::move(out_);
  }

 private:
  // Lays out lines [line0, line1) knowing the widths of the columns left of widths_.size().
  void format(std::size_t line0, std::size_t line1) {
    const std::size_t column = widths_.size();
    for (std::size_t cur = line0; cur < line1; ++cur) {
      // The last cell of a line has no tab and is not part of a column: "a\tb" has two cells but
      // takes part in column 0 only.
      if (column + 1 >= lines_[cur].size()) continue;
      // A run of lines that have a cell in this column starts here.
      writeLines(line0, cur);
      line0 = cur;
      std::size_t width = kMinWidth;
      for (; cur < line1; ++cur) {
        const Line& line = lines_[cur];
        if (column + 1 >= line.size()) break;
        // Cells of 3 and 5 runes give a width of 7.
        width = std::max(width, line[column].width + kPadding);
      }
      // The pushed width moves the nested call on to the next column; the pop restores this level
      // for the next run.
      widths_.push_back(width);
      format(line0, cur);
      widths_.pop_back();
      line0 = cur;
      if (cur == line1) break;
    }
    writeLines(line0, line1);
  }

  void writeLines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Line& line = lines_[i];
      for (std::size_t j = 0; j < line.size(); ++j) {
        out_.append(line[j].text);
        if (j < widths_.size() && j + 1 < line.size()) {
          out_.append(widths_[j] - line[j].width, ' ');
        }
      }
      // No newline follows the last line. Text ending in '\n' parses to an extra empty line, so
      // its final newline is still written.
      if (i + 1 < lines_.size()) out_.push_back('\n');
    }
  }

  std::vector<Line> lines_;
  std::vector<std::size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignColumns(std::string_view text) {
  std::vector<Line> lines;
  Line line;
  std::size_t start = 0;
  // The index goes one past the end so that the last cell and line are closed even without a
  // newline.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\t' && text[i] != '\n') continue;
    const std::string_view cell = text.substr(start, i - start);
    line.push_back(Cell{cell, RuneCount(cell)});
    start = i + 1;
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  return Aligner(std::move(lines)).run();
}

}  // namespace ostrim::cli
