/*
 * Feeds JSON bodies to the parser and compares the text the builders write byte for byte, mostly
 * through tables whose case name goes into the failure trace. Parsing has three outcomes, each
 * with its own test: a filled message, no value for a bare null, and a thrown MessageFormatError.
 * The reply tests fix the other direction, where member order, spacing and escaping are all part
 * of the expected string.
 */
#include "messaging/native_messaging.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(ParseAppMessageTest, ReadsFieldsByTheMemberRules) {
  struct Case {
    const char* name;
    std::string body;
    // Filled in the order command_id, command_type, token, protocolo. Only protocolo tells absent
    // or null from "": the three others read as "" in both cases.
    AppMessage expected;
  };
  const Case kCases[] = {
      {"empty object", "{}", {"", "", "", Nullable<std::string>()}},
      {"all fields",
       R"({"command_id":"1","command_type":"t_1.5","token":"a.b.c","protocolo":"1.2.3"})",
       {"1", "t_1.5", "a.b.c", Nullable<std::string>("1.2.3")}},
      {"null strings read empty",
       R"({"command_id":null,"token":null,"protocolo":null})",
       {"", "", "", Nullable<std::string>()}},
      {"empty protocolo has a value", R"({"protocolo":""})", {"", "", "", Nullable<std::string>("")}},
      {"later duplicate wins", R"({"command_id":"a","command_id":"b"})", {"b", "", "", Nullable<std::string>()}},
      {"unknown members skipped",
       R"({"x":[1,{"y":null}],"command_id":"7","Command_Type":"no"})",
       {"7", "", "", Nullable<std::string>()}},
      {"names are case-sensitive", R"({"COMMAND_ID":"1"})", {"", "", "", Nullable<std::string>()}},
      {"utf-8 and escapes",
       "{\"command_id\":\"\xC3\xA7\\u00e7\\n\"}",
       {"\xC3\xA7\xC3\xA7\n", "", "", Nullable<std::string>()}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto m = ParseAppMessage(c.body);
    // Must stop the case here, since the lines below dereference m.
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->command_id, c.expected.command_id);
    EXPECT_EQ(m->command_type, c.expected.command_type);
    EXPECT_EQ(m->token, c.expected.token);
    EXPECT_EQ(m->protocolo, c.expected.protocolo);
  }
}

// Unlike "{}", which gives a message with empty fields, null gives no message and does not throw.
TEST(ParseAppMessageTest, NullLiteralIsNoMessage) { EXPECT_FALSE(ParseAppMessage("null").has_value()); }

TEST(ParseAppMessageTest, RefusesWhatIsNotAnObjectOfTheRightTypes) {
  const char* kBodies[] = {
      "{",
      "[]",
      "\"text\"",
      "12",
      "true",
      "{\"command_id\":1}",
      "{\"token\":{}}",
      "{\"command_type\":[]}",
      "{\"protocolo\":5}",
      "{\"protocolo\":false}",
      "{\"command_id\":\"\xC3\"}",
      "{} {}",
  };
  // The last two bodies fail for less visible reasons: C3 opens a two-byte UTF-8 sequence that the
  // closing quote cuts short, and "{} {}" has text after a complete object.
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    try {
      ParseAppMessage(body);
      // Reached only when nothing was thrown; an exception of another type passes the catch below
      // and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const MessageFormatError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

TEST(BuildHostMessageTest, WritesEveryMemberInOrderWithTheEscapingRules) {
  struct Case {
    const char* name;
    std::string description;
    std::string expected_json_string;
  };
  // The control characters carry an explicit length of 3. In the last case C3 lacks its
  // continuation byte, so it alone turns into EF BF BD (U+FFFD) and the "(" after it stays.
  const Case kCases[] = {
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls upper-case hex", std::string("\x01\x1F\x0B", 3), R"("\u0001\u001F\u000B")"},
      {"solidus and non-ASCII unescaped", "/\xC3\xA7\xE2\x82\xAC", "\"/\xC3\xA7\xE2\x82\xAC\""},
      {"DEL unescaped", "\x7F", "\"\x7F\""},
      {"invalid UTF-8 replaced", "a\xC3(b", "\"a\xEF\xBF\xBD(b\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildHostMessage("id", true, "", c.description),
              R"({"command_id":"id","success":true,"message":"","description":)" + c.expected_json_string + "}");
  }
  EXPECT_EQ(BuildErrorMessage("", "Mensagem inválida", ""),
            R"({"command_id":"","success":false,"message":"Mensagem inválida","description":""})");
}

}  // namespace
}  // namespace orvo
