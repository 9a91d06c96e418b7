// A command tree: commands with children, flags, help pages, usage blocks and errors.
#pragma once

namespace cli {

class Command;

}  // namespace cli
