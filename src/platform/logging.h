// The program's log: spdlog's default logger writing kLogFileName in
// LogFolder() (see platform/folders.h). Nothing secret (tokens, PINs,
// passwords, keys) is ever passed to it.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace orvo {

// InitLogging routes the default logger to the log file in LogFolder(),
// creating that folder when missing. When no folder is writable or the file
// cannot be opened, warnings and errors go to standard error (never standard
// output, which carries the replies) after one warning naming the folders
// tried; it never throws.
void InitLogging();

// InitSupportLogging routes the default logger to standard error, warnings
// and errors only, for the support subcommands whose standard output is
// their result.
void InitSupportLogging();

// Logger returns the program's logger (the default logger).
std::shared_ptr<spdlog::logger> Logger();

}  // namespace orvo
