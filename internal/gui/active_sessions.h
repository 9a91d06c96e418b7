// The first panel, "activeSessions": how many sessions each database user
// holds, read with the session summary's statement.
#pragma once

#include <memory>
#include <string>

#include "internal/gui/panel.h"
#include "internal/model/session.h"
#include "lib/status/status.h"

namespace gui {

// The outcome of one read of the summary, with the local time it ended at.
struct Read {
  status::Result<model::Sessions> rows;
  std::string at;        // HH:MM:SS
  bool refused = false;  // the read failed because the server refused the login
};

// The active-sessions panel: the table of users and their session counts,
// in the server's order kept in the monitor's summary and shown most first.
class activeSessions : public TablePanel {
 public:
  explicit activeSessions(Gui& monitor);

  database::Statement Statement(int version) const override;
  Shaper MakeShaper() const override;
  // The rows, and the summary they came from as the monitor's ActSess.
  void Show(std::unique_ptr<Shaped> read, const std::string& at) override;

  // Applies a read: on success its rows become the monitor's summary and the
  // table's rows; on failure both stay and the status line shows the error.
  void showRead(Gui& monitor, Read read);
};

// Makes the active-sessions panel and reads the summary once (on the calling
// thread, blocking); a failed read leaves the summary empty and shows the
// error.
std::shared_ptr<activeSessions> newSessions(Gui& monitor);

}  // namespace gui
