// The monitor's panels, in the order of their tabs. A new panel is a file of
// its own that defines its maker, and a line here.
#include "internal/gui/active_sessions.h"
#include "internal/gui/panel.h"

namespace gui {

// The makers of the panels' own files.
std::shared_ptr<TablePanel> NewSessionsPanel(Gui& monitor);   // sessions.cpp
std::shared_ptr<TablePanel> NewDatabasesPanel(Gui& monitor);  // databases.cpp
std::shared_ptr<TablePanel> NewLocksPanel(Gui& monitor);      // locks.cpp
std::shared_ptr<TablePanel> NewServersPanel(Gui& monitor);    // servers.cpp

std::vector<std::shared_ptr<TablePanel>> MakePanels(Gui& monitor) {
  return {
      newSessions(monitor),  // reads the summary once, before the screen is up
      NewSessionsPanel(monitor), NewDatabasesPanel(monitor), NewLocksPanel(monitor), NewServersPanel(monitor),
  };
}

}  // namespace gui
