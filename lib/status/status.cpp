// Error values: the system's errno texts as messages.
#include "lib/status/status.h"

#include <cstring>

namespace status {

// Builds failure messages from an operation, a path and the system's text for an errno value.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // Two capitals at the start suggest an abbreviation, which keeps its case.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error Errno(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += ErrnoText(err);
  return Error::Fail(std::move(message));
}

}  // namespace status
