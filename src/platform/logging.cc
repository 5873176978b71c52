#include "platform/logging.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace orvo {

void InitLogging() {
  std::shared_ptr<spdlog::logger> logger;
  try {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>("native.app.orvo.log");
    logger = std::make_shared<spdlog::logger>("native.app.orvo", std::move(sink));
    logger->flush_on(spdlog::level::info);
  } catch (const std::exception&) {
    logger = std::make_shared<spdlog::logger>("native.app.orvo", std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  spdlog::set_default_logger(std::move(logger));
}

void InitSupportLogging() {
  auto logger = std::make_shared<spdlog::logger>("native.app.orvo", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(spdlog::level::warn);
  spdlog::set_default_logger(std::move(logger));
}

std::shared_ptr<spdlog::logger> Logger() { return spdlog::default_logger(); }

}  // namespace orvo
