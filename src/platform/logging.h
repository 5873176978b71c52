// The program's log: spdlog's default logger writing kLogFileName in
// LogFolder() (see platform/folders.h). Nothing secret (tokens, PINs,
// passwords, keys) is ever passed to it. Every message is written on one
// line: its control characters are escaped ("\n", "\r", "\t", "\xHH",
// "\u0085"), so a text from a peer cannot make a line of its own.
//
// The log rotates by size: once the file would pass ORVO_LOG_MAX_BYTES it is
// renamed native.app.orvo.1.log (the older ones move up a number, the one
// past ORVO_LOG_FILES goes) and a new one begins. A run never removes a file
// holding its own lines: after ORVO_LOG_FILES rotations in one run the file
// just grows until the run ends, and the next run rotates it first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace orvo {

// InitLogging routes the default logger to the log file in LogFolder(),
// creating that folder when missing. When no folder is writable or the file
// cannot be opened, warnings and errors go to standard error (never standard
// output, which carries the replies) after one warning naming the folders
// tried; it never throws.
void InitLogging();

namespace settings {

// Size past which the log file is rotated, in bytes (default 5 MiB).
inline constexpr const char* kLogMaxBytes = "ORVO_LOG_MAX_BYTES";
// Rotated log files kept beside the current one (default 4).
inline constexpr const char* kLogFiles = "ORVO_LOG_FILES";

}  // namespace settings

// LogFileName returns the name of the log file of the given age: 0 is the
// current one (kLogFileName), 1 the one rotated last, and so on.
std::string LogFileName(std::size_t age);

// InitSupportLogging routes the default logger to standard error, warnings
// and errors only, for the support subcommands whose standard output is
// their result.
void InitSupportLogging();

// Logger returns the program's logger (the default logger).
std::shared_ptr<spdlog::logger> Logger();

// Longest text from a peer a log message carries.
inline constexpr std::size_t kLogExcerptBytes = 4096;

// LogExcerpt returns text when it fits in max_bytes, else its beginning (cut
// on a character boundary) followed by "[…] (N bytes)" with the whole
// text's size: for texts from a peer, which can be of any size.
std::string LogExcerpt(std::string_view text, std::size_t max_bytes = kLogExcerptBytes);

// EscapeLogText returns text with its control characters escaped as the log
// writes them.
std::string EscapeLogText(std::string_view text);

}  // namespace orvo
