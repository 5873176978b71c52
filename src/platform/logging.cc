/*
 * Builds a logger and makes it spdlog's default, which Logger then hands out. InitLogging tries
 * the file first; an empty folder name or an exception leaves the logger pointer null, and that
 * alone selects standard error instead.
 */
#include "platform/logging.h"

#include <filesystem>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

constexpr char kLoggerName[] = "native.app.orvo";

// StderrLogger keeps warnings and errors on standard error.
std::shared_ptr<spdlog::logger> StderrLogger() {
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(spdlog::level::warn);
  return logger;
}

}  // namespace

void InitLogging() {
  std::shared_ptr<spdlog::logger> logger;
  std::string failure;
  const std::string folder = LogFolder();
  if (folder.empty()) {
    failure = "nenhuma pasta gravável";
  } else {
    try {
      // An error here is dropped because opening the file below fails too when the folder is
      // missing, and that message is the one reported.
      std::error_code ec;
      std::filesystem::create_directories(PathFromUtf8(folder), ec);
      // The sink takes the system's own form of the name (wide on Windows).
      const std::filesystem::path path = PathFromUtf8(folder) / kLogFileName;
      auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.native());
      logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
      // Each message at info level or above is flushed at once, so it is not lost in a buffer if
      // the process ends abruptly.
      logger->flush_on(spdlog::level::info);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!logger) {
    logger = StderrLogger();
    std::string tried;
    for (const std::string& dir : LogFolderCandidates()) tried += (tried.empty() ? "" : ", ") + dir;
    logger->warn("Log {} não pôde ser gravado ({}); pastas tentadas: {}", kLogFileName, failure, tried);
  }
  spdlog::set_default_logger(std::move(logger));
}

void InitSupportLogging() { spdlog::set_default_logger(StderrLogger()); }

std::shared_ptr<spdlog::logger> Logger() { return spdlog::default_logger(); }

}  // namespace orvo
