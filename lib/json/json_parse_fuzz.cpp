// Fuzzes the JSON reader: any bytes either fail or give a tree whose strings
// are valid UTF-8 and which, written out again, parses to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.h"
#include "lib/utf8/utf8.h"

namespace {

// Writes the tree back as JSON text without recursion, checking each string.
std::string write(const json::Value& root) {
  struct Step {
    const json::Value* value;  // a value to write, or nullptr for `text`
    std::string text;
  };
  std::string out;
  std::vector<Step> todo{{&root, ""}};
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.value == nullptr) {
      out += step.text;
      continue;
    }
    const json::Value& v = *step.value;
    switch (v.kind) {
      case json::Kind::kNull: out += "null"; break;
      case json::Kind::kBoolean: out += v.boolean ? "true" : "false"; break;
      case json::Kind::kNumber: out += v.text; break;
      case json::Kind::kString:
        if (!utf8::Valid(v.text)) std::abort();
        json::AppendQuoted(out, v.text);
        break;
      case json::Kind::kArray:
        out += '[';
        todo.push_back({nullptr, "]"});
        for (size_t i = v.items.size(); i-- > 0;) {
          todo.push_back({&v.items[i], ""});
          if (i > 0) todo.push_back({nullptr, ","});
        }
        break;
      case json::Kind::kObject:
        out += '{';
        todo.push_back({nullptr, "}"});
        for (size_t i = v.members.size(); i-- > 0;) {
          if (!utf8::Valid(v.members[i].key)) std::abort();
          todo.push_back({&v.members[i].value, ""});
          todo.push_back({nullptr, (i > 0 ? "," : "") + json::Quote(v.members[i].key) + ":"});
        }
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = json::Parse(input);
  if (!first.ok()) return 0;
  std::string again = write(first.value());
  auto second = json::Parse(again);
  if (!second.ok() || write(second.value()) != again) std::abort();
  return 0;
}
