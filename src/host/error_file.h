// The error file left in the user's Documents folder when a command cannot be
// started: "OrvoAgenteError_<command_type>_<yyyy-mm-dd_hhnnss.zzz>.txt".
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// SafeFileNamePart replaces every character not allowed in a file name (path
// separators, ":", "*", "?", quotes, "<", ">", "|", control characters) by "_".
std::string SafeFileNamePart(std::string_view text);

// ErrorFileName gives the file name (no folder) for command_type at time now.
std::string ErrorFileName(std::string_view command_type, double now);

// WriteErrorFile writes message + CR LF, in the ANSI code page, to the error
// file in the Documents folder, replacing a file of the same name. Returns the
// path. Raises std::runtime_error when the file cannot be written.
std::string WriteErrorFile(std::string_view command_type, std::string_view message);

}  // namespace orvo
