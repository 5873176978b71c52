// The error file left in the user's Documents folder when a command cannot be
// started: "OrvoAgenteError_<command_type>_<yyyy-mm-dd_hhnnss.zzz>.txt".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo {

// SafeFileNamePart replaces every character not allowed in a file name (path
// separators, ":", "*", "?", quotes, "<", ">", "|", control characters) by "_".
std::string SafeFileNamePart(std::string_view text);

// ErrorFileName gives the file name (no folder) for command_type at time now,
// at most max_bytes long: a command type too long for that is cut (at a
// character boundary), keeping its beginning so the file stays recognisable.
std::string ErrorFileName(std::string_view command_type, double now, std::size_t max_bytes = 255);

// WriteErrorFile writes message + CR LF, in the ANSI code page, to the error
// file in the Documents folder, replacing a file of the same name. Returns the
// path. The name fits the folder's file system (MaxFileNameBytes). Raises
// std::runtime_error when the file cannot be written.
std::string WriteErrorFile(std::string_view command_type, std::string_view message);

}  // namespace orvo
