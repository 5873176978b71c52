/*
 * Checks that a host reply is cut to a byte limit counted on its JSON text, with each cut member
 * ending in a marker and its full text going to the log. Replies come from BuildLimitedReply and
 * are compared with what BuildHostMessage gives for the same values without a limit. The fixture
 * routes the default spdlog logger into a string for the length of one test, where the cases look
 * for the uncut text. The table tests clear that string before each case, otherwise the text of an
 * earlier case could satisfy a later one.
 */
#include "host/reply_limit.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "messaging/native_messaging.h"

namespace orvo {
namespace {

using nlohmann::json;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

class ReplyLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = spdlog::default_logger();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)));
  }
  // The sink keeps a reference to log_, which dies with the fixture, so the default logger must be
  // put back before that.
  void TearDown() override { spdlog::set_default_logger(previous_); }

  std::string Log() {
    spdlog::default_logger()->flush();
    return log_.str();
  }

  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> previous_;
};

// Text returns n bytes of a repeated unit (cut at a unit boundary) so that
// each case shows one kind of growth under JSON escaping.
std::string Text(const std::string& unit, std::size_t n) {
  // The unit must not be empty, or the loop would not end. A unit that does not fit whole is left
  // out: 2 MiB + 1 bytes of a two-byte character gives exactly 2 MiB.
  std::string s;
  while (s.size() + unit.size() <= n) s += unit;
  return s;
}

// EndsWith is C++20's ends_with for the messages of the expectations.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ReplyLimitTest, ReplyWithinTheLimitIsUnchanged) {
  const std::string description = Text("x", 1000);
  EXPECT_EQ(BuildLimitedReply("id", true, "OK", description), BuildHostMessage("id", true, "OK", description));
  const std::size_t exact = BuildHostMessage("id", true, "OK", description).size();
  // The limit is inclusive: a reply of exactly that many bytes passes uncut.
  EXPECT_EQ(BuildLimitedReply("id", true, "OK", description, exact), BuildHostMessage("id", true, "OK", description));
  EXPECT_TRUE(Log().empty());

  // One byte less and the description is cut.
  const json j = json::parse(BuildLimitedReply("id", true, "OK", description, exact - 1));
  EXPECT_TRUE(EndsWith(j["description"], CutMarker(1000))) << j["description"];
}

TEST_F(ReplyLimitTest, LongDescriptionIsCutToTheLimitWithTheMarkerAndLoggedWhole) {
  struct Case {
    const char* name;
    std::string description;
  };
  const Case kCases[] = {
      {"ascii", Text("abc", 3 * kMiB)},
      {"two-byte characters", Text("\xC3\xA7", 2 * kMiB + 1)},
      {"four-byte characters", Text("\xF0\x9F\x98\x80", 3 * kMiB)},
      {"quotes and backslashes double", Text("\"\\", kMiB)},
      {"controls grow six times", Text("\x01", 300 * kKiB)},
      {"line breaks", Text("linha\r\n\t", 1536 * kKiB)},
      {"invalid UTF-8 becomes U+FFFD", Text("\xFF", 600 * kKiB)},
      {"mixed", Text("a\xC3\xA7\x01\"\xE2\x80\xA6\xFF\xC3", 2 * kMiB)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.str("");
    const std::string reply = BuildLimitedReply("cmd-1", false, "ERROR_CONSULT", c.description);
    EXPECT_LE(reply.size(), kMaxReplyBytes);
    // Nearly all of the room is used: at most one escaped character is left over.
    EXPECT_GE(reply.size(), kMaxReplyBytes - 12);
    json j;
    ASSERT_NO_THROW(j = json::parse(reply));  // also rejects invalid UTF-8
    EXPECT_EQ(j["command_id"], "cmd-1");
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["message"], "ERROR_CONSULT");
    const std::string cut = j["description"];
    // The marker is made from the size of the text as passed in, not as sent: for 600 KiB of \xFF
    // it gets 614400, although the U+FFFD replacements take three times as many bytes.
    const std::string marker = CutMarker(c.description.size());
    ASSERT_TRUE(EndsWith(cut, marker)) << cut.substr(cut.size() - 100);
    // What is shown is the beginning of the text as the reply would carry it.
    const std::string whole = json::parse(BuildHostMessage("", false, "", c.description))["description"];
    const std::string shown = cut.substr(0, cut.size() - marker.size());
    EXPECT_EQ(whole.compare(0, shown.size(), shown), 0);
    // The search uses the repaired text, with U+FFFD for invalid bytes, since that is the form the
    // log holds.
    EXPECT_NE(Log().find(whole), std::string::npos) << "whole text not in the log";
  }
}

TEST_F(ReplyLimitTest, HugeOtherMembersAreCutTheSameWay) {
  struct Case {
    const char* name;
    std::string command_id;
    std::string message;
    std::string description;
    bool id_cut;
    bool message_cut;
    bool description_cut;
  };
  const std::string mb2 = Text("i", 2 * kMiB);
  // A member that fits keeps its text and the cut falls on the others: 900 KiB of command_id stays
  // whole beside a description of the same size that is cut.
  const Case kCases[] = {
      {"huge command_id, short description", mb2, "Mensagem inválida", "Comando inválido: x", true, false, false},
      {"huge command_id and description", mb2, "m", Text("d", 2 * kMiB), true, false, true},
      {"all three huge", mb2, Text("\"", kMiB), Text("d", 2 * kMiB), true, true, true},
      {"command_id that fits beside a cut description", Text("i", 900 * kKiB), "m", Text("d", 900 * kKiB), false, false,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.str("");
    const std::string reply = BuildLimitedReply(c.command_id, false, c.message, c.description);
    EXPECT_LE(reply.size(), kMaxReplyBytes);
    json j;
    ASSERT_NO_THROW(j = json::parse(reply));
    // The three arrays share one order, command_id, message, description, so the index in the
    // trace tells which member failed.
    const std::string kReply[] = {j["command_id"], j["message"], j["description"]};
    const std::string* kOriginal[] = {&c.command_id, &c.message, &c.description};
    const bool kCut[] = {c.id_cut, c.message_cut, c.description_cut};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      if (kCut[i]) {
        EXPECT_TRUE(EndsWith(kReply[i], CutMarker(kOriginal[i]->size())));
        EXPECT_NE(Log().find(*kOriginal[i]), std::string::npos);
      } else {
        EXPECT_EQ(kReply[i], *kOriginal[i]);
      }
    }
  }
}

TEST_F(ReplyLimitTest, SmallLimitsAreNeverExceeded) {
  // Five texts in three members at six limits make 5 * 5 * 5 * 6 = 750 replies; ASSERT stops at
  // the first bad one instead of printing hundreds.
  const std::string texts[] = {"", "curto", Text("\xC3\xA7\x01", 5000), Text("\xFF", 3000), Text("z", 100000)};
  for (std::size_t max : {256u, 257u, 300u, 333u, 1000u, 4096u}) {
    for (const auto& id : texts) {
      for (const auto& message : texts) {
        for (const auto& description : texts) {
          const std::string reply = BuildLimitedReply(id, true, message, description, max);
          ASSERT_LE(reply.size(), max) << max << " " << id.size() << " " << message.size() << " " << description.size();
          ASSERT_TRUE(json::accept(reply)) << reply;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvo
