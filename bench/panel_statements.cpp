// Prints each panel of the monitor with the statement it reads, one line
// each: its name, a tab, the statement. bench/monitor runs them in psql.
//
//   build/bench/bench/panel_statements
#include <cstdio>

#include "internal/database/database.h"
#include "internal/gui/gui.h"

int main() {
  // A monitor whose first read goes to an address where nothing listens: it
  // fails at once, and only the panels' statements are wanted.
  auto db = database::Database::New({"pw", "127.0.0.3", "db", "user"});
  if (!db.ok()) {
    std::fprintf(stderr, "panel_statements: %s\n", db.error().message().c_str());
    return 1;
  }
  auto g = gui::Gui::New(db.value());
  for (const auto& p : gui::MakePanels(*g)) {
    std::printf("%s\t%s\n", p->name().c_str(), p->Statement(150000).sql.c_str());
  }
  return 0;
}
