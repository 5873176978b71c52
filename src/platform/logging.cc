#include "platform/logging.h"

#include <cstdio>
#include <filesystem>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

constexpr char kLoggerName[] = "native.app.orvo";

// Formats a message as spdlog's default pattern does, its text escaped.
class EscapingFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string escaped = EscapeLogText(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
    inner_.format(copy, dest);
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<EscapingFormatter>(); }

 private:
  spdlog::pattern_formatter inner_;
};

// StderrLogger keeps warnings and errors on standard error.
std::shared_ptr<spdlog::logger> StderrLogger() {
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_formatter(std::make_unique<EscapingFormatter>());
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
      std::error_code ec;
      std::filesystem::create_directories(PathFromUtf8(folder), ec);
      // The sink takes the system's own form of the name (wide on Windows).
      const std::filesystem::path path = PathFromUtf8(folder) / kLogFileName;
      auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.native());
      logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
      logger->set_formatter(std::make_unique<EscapingFormatter>());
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

std::string LogExcerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the first byte of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "[…] (" + std::to_string(text.size()) + " bytes)";
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    char code[8];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The C1 controls, NEL among them.
      std::snprintf(code, sizeof code, "\\u%04x", next);
      out += code;
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // The line and paragraph separators.
      std::snprintf(code, sizeof code, "\\u%04x", 0x2000 + third - 0x80);
      out += code;
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace orvo
