// Texts of the monitor's cells, status line and questions: durations,
// queries on one line or on several and their first words, and matching a
// filter term against a cell regardless of case.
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

// The first words of a query already on one line (flatten's), for a
// question about it: the whole of a short one, else up to a blank within its
// first 40 bytes and an ellipsis.
std::string firstWords(const std::string& shown);

// A text of several lines (a whole query) as the detail of a session shows
// it: each line feed, and each carriage return and line feed, stays a line
// break; a tab becomes the blanks up to the next column that is a multiple
// of eight; every other character that doesn't print (and invalid UTF-8)
// shows as an escape, as in flatten.
std::string visibleLines(std::string_view text);

// The text with each character case-folded, for matching that ignores case.
std::string folded(std::string_view text);

// Whether folded(text) contains `needle`, itself already folded; without
// folding a copy of the text when both are ASCII.
bool containsFolded(std::string_view text, std::string_view needle);

}  // namespace gui
