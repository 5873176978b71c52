/*
 * Runs LoteJournal on real files in a temporary folder: Add writes an entry, Pending reads back
 * those left in the order written, and Remove takes one out. The state is on disk and not in the
 * object, so two journals over the same folder, address and tenant share their entries, while a
 * different address or tenant sees none. An entry that cannot be read, or that names another
 * tenant, makes Pending throw and is not skipped.
 */
#include "commands/lote_journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(LoteJournalTest, EntriesComeBackInTheOrderWrittenUntilRemoved) {
  testing::TempDir dir;
  LoteJournal journal(dir.path(), "https://rh.example/empresa", "acme");
  const LoteJournal::Entry a = journal.Add("1.2.3", "L1", R"({"Id":"L1"})");
  journal.Add("1.2.4", "L2", R"({"Id":"L2","Xml":"<a>ç</a>"})");
  journal.Add("1.2.5", "L3", "{}");

  // A new object over the same folder sees what the first wrote.
  LoteJournal depois(dir.path(), "https://rh.example/empresa", "acme");
  auto pendentes = depois.Pending();
  ASSERT_EQ(pendentes.size(), 3u);
  EXPECT_EQ(pendentes[0].protocolo, "1.2.3");
  EXPECT_EQ(pendentes[1].lote_id, "L2");
  EXPECT_EQ(pendentes[1].body, R"({"Id":"L2","Xml":"<a>ç</a>"})");

  // L2 was written through the other object, yet journal stops listing it, so Pending must look at
  // the folder each time.
  depois.Remove(pendentes[1]);
  journal.Remove(a);
  pendentes = journal.Pending();
  ASSERT_EQ(pendentes.size(), 1u);
  EXPECT_EQ(pendentes[0].lote_id, "L3");
  // Written after a removal, an entry still comes last.
  journal.Add("1.2.6", "L4", "{}");
  EXPECT_EQ(journal.Pending().back().lote_id, "L4");
}

TEST(LoteJournalTest, AnotherAddressOrTenantSeesNothing) {
  testing::TempDir dir;
  LoteJournal(dir.path(), "https://rh.example/empresa", "acme").Add("1.2.3", "L1", "{}");
  EXPECT_TRUE(LoteJournal(dir.path(), "https://rh.example/empresa", "outra").Pending().empty());
  EXPECT_TRUE(LoteJournal(dir.path(), "https://rh.example/outra", "acme").Pending().empty());
  EXPECT_EQ(LoteJournal(dir.path(), "https://rh.example/empresa", "acme").Pending().size(), 1u);
}

TEST(LoteJournalTest, AnEntryOfAnotherTenantOrUnreadableIsRefusedNotHandedBack) {
  testing::TempDir dir;
  LoteJournal journal(dir.path(), "https://rh.example/empresa", "acme");
  const LoteJournal::Entry e = journal.Add("1.2.3", "L1", "{}");
  struct Case {
    const char* name;
    std::string content;
  };
  const Case kCases[] = {
      {"other tenant inside", "{\"base_url\":\"https://rh.example/empresa\",\"tenant\":\"outra\"}\n{}"},
      {"not JSON", "{corrompido\n{}"},
      {"no body", R"({"base_url":"https://rh.example/empresa","tenant":"acme"})"},
      {"no tenant", "{\"base_url\":\"https://rh.example/empresa\"}\n{}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file keeps its name, so only its content can cause the refusal: a JSON line with address
    // and tenant, a line break, then the body. The temporary stream closes at the end of this
    // statement, before Pending reads.
    std::ofstream(e.path, std::ios::binary | std::ios::trunc) << c.content;
    try {
      journal.Pending();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& err) {
      EXPECT_EQ(std::string(err.what()), "Lote enviado ilegível ou de outro servidor: " + e.path.string());
    }
  }
}

}  // namespace
}  // namespace orvo
