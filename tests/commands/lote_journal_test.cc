/*
 * Checks the on-disk journal of batches through its public calls. Intencao writes an entry,
 * Respondido rewrites that entry with the answer, Pending lists what is left and Remove deletes
 * it. The state lives in the folder and not in the object, so several journals built over one
 * directory, address and tenant must see the same entries. The tests lean on this by writing
 * through one object and reading or removing through another, or by changing the entry files
 * directly between calls.
 */
#include "commands/lote_journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

TEST(LoteJournalTest, AnIntentIsAnsweredAndRemovedAndEntriesComeBackInTheOrderWritten) {
  testing::TempDir dir;
  LoteJournal journal(dir.path(), "https://rh.example/empresa", "acme");
  LoteJournal::Entry a = journal.Intencao("L1", "<eSocial>ç</eSocial>");
  LoteJournal::Entry b = journal.Intencao("L2", "<eSocial/>");
  // L2 is answered while L1 is still a bare intent and before L3 exists, so the order checked
  // below has to come from when entries were created, not from when they were answered or last
  // written.
  journal.Respondido(b, "1.2.4", R"({"Id":"L2","Xml":"<a>ç</a>"})");
  journal.Intencao("L3", "<x/>");

  // A new object over the same folder sees what the first wrote.
  LoteJournal depois(dir.path(), "https://rh.example/empresa", "acme");
  auto p = depois.Pending();
  EXPECT_TRUE(p.danificados.empty());
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[0].lote_id, "L1");
  EXPECT_FALSE(p.entries[0].respondido);
  EXPECT_EQ(p.entries[0].body, "<eSocial>ç</eSocial>");  // the document's exact bytes
  EXPECT_EQ(p.entries[0].momento, a.momento);
  EXPECT_TRUE(p.entries[1].respondido);
  EXPECT_EQ(p.entries[1].protocolo, "1.2.4");
  EXPECT_EQ(p.entries[1].body, R"({"Id":"L2","Xml":"<a>ç</a>"})");
  EXPECT_EQ(p.entries[1].path, b.path);  // answered in place, not a second entry

  // Each removal goes through an object other than the one that listed or wrote the entry: the
  // Entry value alone must be enough to find the file.
  depois.Remove(p.entries[1]);
  journal.Remove(a);
  p = journal.Pending();
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].lote_id, "L3");
  // Written after a removal, an entry still comes last.
  journal.Intencao("L4", "<y/>");
  EXPECT_EQ(journal.Pending().entries.back().lote_id, "L4");

  // The folder goes with the last entry.
  for (const auto& e : journal.Pending().entries) journal.Remove(e);
  EXPECT_FALSE(fs::exists(journal.folder()));
  EXPECT_TRUE(journal.Pending().entries.empty());
}

TEST(LoteJournalTest, SpellingsOfOneAddressShareAJournalAndOtherAddressesOrTenantsDoNot) {
  struct Case {
    const char* url;
    const char* normal;
  };
  const Case kCases[] = {
      {"https://localhost/empresa", "https://localhost:443/empresa"},
      {"HTTPS://LOCALHOST/empresa", "https://localhost:443/empresa"},
      {"https://localhost:443/empresa/", "https://localhost:443/empresa"},
      {"https://LocalHost:0443/empresa//", "https://localhost:443/empresa"},
      {"https://user@localhost/empresa", "https://localhost:443/empresa"},
      {"http://Rh.Example", "http://rh.example:80/"},
      {"https://[::1]:8443/x?a=B", "https://[::1]:8443/x?a=B"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(EnderecoNormal(c.url), c.normal);
  }
  // The path keeps its case: it is the back-end's own.
  EXPECT_NE(EnderecoNormal("https://localhost/Empresa"), EnderecoNormal("https://localhost/empresa"));

  testing::TempDir dir;
  LoteJournal(dir.path(), "https://localhost/empresa", "acme").Intencao("L1", "<x/>");
  // This positive check has to come with the empty results below. It shows that the entry is
  // really on disk, so they mean separation and not a write that failed. Each of the three then
  // differs from the writer in one thing: tenant, path or port.
  EXPECT_EQ(LoteJournal(dir.path(), "HTTPS://LOCALHOST:443/empresa/", "acme").Pending().entries.size(), 1u);
  EXPECT_TRUE(LoteJournal(dir.path(), "https://localhost/empresa", "outra").Pending().entries.empty());
  EXPECT_TRUE(LoteJournal(dir.path(), "https://localhost/outra", "acme").Pending().entries.empty());
  EXPECT_TRUE(LoteJournal(dir.path(), "https://localhost:8443/empresa", "acme").Pending().entries.empty());
}

TEST(LoteJournalTest, ADamagedOrForeignEntryIsPutAsideAndNamedNeverHandedBack) {
  const std::string url = "https://rh.example/empresa";
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> change;
  };
  // Changes the first occurrence only and returns the text as it was when nothing matches. A case
  // whose target is no longer in the file therefore damages nothing and fails at the count of
  // damaged entries.
  const auto replace = [](std::string s, const std::string& from, const std::string& to) {
    const auto pos = s.find(from);
    if (pos != std::string::npos) s.replace(pos, from.size(), to);
    return s;
  };
  // The file is a JSON header line followed by the body. Several cases keep the header
  // well-formed, and "1.2.3" to "1.2.9" even keeps the length, so neither parsing nor a size check
  // would be enough to notice them. The last case breaks the header up to the first newline and
  // leaves the body whole.
  const Case kCases[] = {
      {"emptied", [](const std::string&) { return std::string(); }},
      {"cut in the body", [](const std::string& s) { return s.substr(0, s.size() - 3); }},
      {"cut in the header", [](const std::string& s) { return s.substr(0, 20); }},
      {"protocol altered", [&](const std::string& s) { return replace(s, "1.2.3", "1.2.9"); }},
      {"body altered", [&](const std::string& s) { return replace(s, "ENVIADO", "PROCESSADO"); }},
      {"state altered", [&](const std::string& s) { return replace(s, "\"respondido\"", "\"enviando\""); }},
      {"other tenant inside", [&](const std::string& s) { return replace(s, "\"acme\"", "\"outra\""); }},
      {"not JSON", [](const std::string& s) { return "{corrompido" + s.substr(s.find('\n')); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    LoteJournal journal(dir.path(), url, "acme");
    LoteJournal::Entry e = journal.Intencao("L1", "<x/>");
    journal.Respondido(e, "1.2.3", R"({"Id":"L1","Status":"ENVIADO"})");
    LoteJournal::Entry sound = journal.Intencao("L2", "<y/>");
    // Read and written back as raw bytes, so the case's change is the sole difference from what
    // the journal wrote.
    const std::string original = testing::ReadFile(e.path);
    std::ofstream(e.path, std::ios::binary | std::ios::trunc) << c.change(original);

    const LoteJournal::Pendencias p = journal.Pending();
    ASSERT_EQ(p.danificados.size(), 1u);
    EXPECT_EQ(p.danificados[0], fs::path(e.path.string() + ".danificado"));
    EXPECT_TRUE(fs::exists(p.danificados[0]));
    // The sound entry is still there; the damaged one is not read again.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].lote_id, "L2");
    // A damaged entry is reported by the one Pending call that renames it. A caller that ignores
    // that list will not be told again.
    EXPECT_TRUE(journal.Pending().danificados.empty());
    // A new entry never takes a number already used.
    const LoteJournal::Entry next = journal.Intencao("L3", "<z/>");
    // Paths compare as text, so this also needs names whose text order follows the order of
    // creation.
    EXPECT_GT(next.path.filename(), sound.path.filename());
  }
}

TEST(LoteJournalTest, AWriteThatNeverReachedItsRenameLeavesTheEntryAsItWas) {
  testing::TempDir dir;
  LoteJournal journal(dir.path(), "https://rh.example/empresa", "acme");
  const LoteJournal::Entry e = journal.Intencao("L1", "<x/>");
  // What a process killed before the rename of the answer leaves behind.
  std::ofstream(e.path.string() + ".tmp", std::ios::binary) << "{\"lote_id\":\"L1\"}\nparcial";
  // Pending has to read the entry under its real name, take no notice of the partial text beside
  // it, and delete the leftover itself, as the last check shows.
  const auto p = journal.Pending();
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_FALSE(p.entries[0].respondido);
  EXPECT_TRUE(p.danificados.empty());
  EXPECT_FALSE(fs::exists(e.path.string() + ".tmp"));
}

}  // namespace
}  // namespace orvo
