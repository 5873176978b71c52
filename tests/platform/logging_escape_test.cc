// The log writes every message on one line, whatever a peer put in it, and
// cuts a peer's text to a bounded excerpt.
#include "platform/logging.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(LoggingTest, ControlCharactersAreEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  // Backslashes pass through unchanged, so a path stays readable. The text with a NUL needs its
  // length, 11, because a plain literal would end at the NUL. The literals split before "b" keep
  // that letter from being read as another hex digit of the escape.
  const Case kCases[] = {
      {"plain text with accents", "lote João nº 1 \\ C:\\pasta", "lote João nº 1 \\ C:\\pasta"},
      {"line break and carriage return", "L1\r\n[2027-01-05] [info] forjada", "L1\\r\\n[2027-01-05] [info] forjada"},
      {"tab, escape, NUL and DEL", std::string("a\tb\x1b[2Jc\0d\x7f", 11), "a\\tb\\x1b[2Jc\\x00d\\x7f"},
      {"next line (U+0085)",
       "a\xC2\x85"
       "b",
       "a\\u0085b"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"other characters of those leading bytes", "\xC2\xA0\xE2\x80\x94", "\xC2\xA0\xE2\x80\x94"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeLogText(c.text), c.escaped);
  }
}

TEST(LoggingTest, ExcerptKeepsWholeCharactersAndTellsTheSize) {
  EXPECT_EQ(LogExcerpt("curto", 10), "curto");
  EXPECT_EQ(LogExcerpt("0123456789", 10), "0123456789");
  // The limit counts the bytes kept from the text; the marker comes on top, and a text of exactly
  // the limit gets none.
  EXPECT_EQ(LogExcerpt("0123456789A", 10), "0123456789[…] (11 bytes)");
  // "ã" is two bytes: a cut in the middle of one backs off to its start.
  std::string acentos;
  for (int i = 0; i < 100; ++i) acentos += "ã";
  // Two characters fill 4 of the 5 bytes and the third would end at byte 6, so 4 are kept; the
  // size told is that of the whole text, 100 times 2.
  EXPECT_EQ(LogExcerpt(acentos, 5), "ãã[…] (200 bytes)");
  EXPECT_EQ(LogExcerpt(std::string(1 << 20, 'x')).size(), kLogExcerptBytes + std::string("[…] (1048576 bytes)").size());
}

TEST(LoggingTest, AMessageWithLineBreaksIsOneLineOfTheFile) {
  testing::TempDir dir;
  testing::ScopedEnv env({{"ORVO_LOG_DIR", dir.str()}});
  InitLogging();
  Logger()->info("Lote enviado: lote={} protocolo={}",
                 "L1\n[2027-01-05 10:00:00.000] [native.app.orvo] [info] Lote "
                 "enviado: lote=L2",
                 "P\r1");
  // The file is read while the logger is still alive, so buffered text has to reach it first.
  Logger()->flush();
  std::istringstream file(testing::ReadFile(std::filesystem::path(dir.path()) / kLogFileName));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << testing::ReadFile(std::filesystem::path(dir.path()) / kLogFileName);
  // getline splits at line feeds only, so the count above would miss a raw carriage return; this
  // search for the escaped text catches it.
  EXPECT_NE(lines[0].find("lote=L1\\n[2027-01-05 10:00:00.000] [native.app.orvo] [info] Lote enviado: lote=L2 "
                          "protocolo=P\\r1"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace orvo
