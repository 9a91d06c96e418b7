// Texts of the monitor's cells, status line and questions: durations, queries
// on one line and their first words, and matching a filter term against a
// cell regardless of case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gui {

// A duration as m:ss below an hour, h:mm:ss below a day, and days and hours
// ("3d 4h") from a day on; negative durations (clocks apart) read as 0:00.
std::string duration(int64_t seconds);

// A query on one line: every run of white space becomes one blank, the ends
// are trimmed, and other characters that don't print (and invalid UTF-8)
// show as escapes, so nothing in a query can move the cursor. With `width`,
// also the result's width in cells (utf8::Width).
std::string flatten(std::string_view query);
std::string flatten(std::string_view query, int& width);
// The same, taking over `query` itself when it is on one line already.
std::string flatten(std::string&& query, int& width);

// The first words of a query shown on one line (flatten), for a question
// about it: up to 40 bytes, cut at a blank where one is near, with an
// ellipsis when cut.
std::string firstWords(const std::string& shown);

// The text with each character case-folded, for matching that ignores case.
std::string folded(std::string_view text);

// Whether folded(text) contains `needle`, itself already folded; without
// folding a copy of the text when both are ASCII.
bool containsFolded(std::string_view text, std::string_view needle);

}  // namespace gui
