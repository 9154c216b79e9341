#pragma once
// The launcher's own output lines, and log.txt for the installed program.
#include <filesystem>
#include <string_view>

namespace vt::app {

// Writes `text` and a line end to standard error as one write. Safe from any thread.
void launcher_log(std::string_view text);

// Sends standard output and standard error of the whole process (its C library, its threads
// and the programs it starts that keep them) to log.txt in `folder`, appended; the folder is
// created when missing. Standard output becomes line-buffered. Returns false, with the streams
// unchanged and a line on standard error, when the file cannot be opened.
bool send_output_to_log(const std::filesystem::path& folder);

}  // namespace vt::app
