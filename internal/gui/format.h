// Texts of the monitor's cells and status line: durations, queries on one
// line, and matching a filter term against a cell regardless of case.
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
// show as escapes, so nothing in a query can move the cursor.
std::string flatten(std::string_view query);

// The text with each character case-folded, for matching that ignores case.
std::string folded(std::string_view text);

}  // namespace gui
