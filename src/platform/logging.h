// The program's log: spdlog's default logger writing "native.app.orvo.log" in
// the current directory. Nothing secret (tokens, PINs, passwords, keys) is
// ever passed to it.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace orvo {

// InitLogging routes the default logger to the log file. A file that cannot be
// opened leaves a logger that discards everything; it never throws.
void InitLogging();

// InitSupportLogging routes the default logger to standard error, warnings
// and errors only, for the support subcommands whose standard output is
// their result.
void InitSupportLogging();

// Logger returns the program's logger (the default logger).
std::shared_ptr<spdlog::logger> Logger();

}  // namespace orvo
