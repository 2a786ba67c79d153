// Running the desktop's update tools (update-desktop-database,
// update-mime-database, gtk-update-icon-cache) after the published files
// changed.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace cache_tools {

/// Runs `argv` (argv[0] found on PATH, no shell) with its standard output
/// sent to standard error, and waits for it. Returns ok when it succeeded or
/// is not installed, else a failure that names the tool.
desktop::Status run_tool(const std::vector<std::string>& argv);

}  // namespace cache_tools
