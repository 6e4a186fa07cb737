/*
 * Feeds literal JSON message text, some of it broken or cut short, to two helpers. One rewrites
 * lone surrogate escapes so that the text can be parsed; the other reads a reply's numeric id
 * without needing the whole message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "browser/MessageRepair.h"

using quarn::browser::replace_lone_surrogates;
using quarn::browser::reply_id_of;

namespace {

struct SurrogateCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(MessageRepair, replaces_only_lone_surrogate_escapes) {
  const SurrogateCase cases[] = {
      {"plain text", R"({"a":"b"})", R"({"a":"b"})"},
      {"lone high", R"({"t":"a\ud800b"})", R"({"t":"a\ufffdb"})"},
      {"lone low", R"({"t":"a\uDC00b"})", R"({"t":"a\ufffdb"})"},
      {"high at the end", R"({"t":"a\ud800"})", R"({"t":"a\ufffd"})"},
      {"proper pair kept", R"({"t":"\ud83d\ude00"})", R"({"t":"\ud83d\ude00"})"},
      {"reversed pair", R"({"t":"\ude00\ud83d"})", R"({"t":"\ufffd\ufffd"})"},
      {"two highs then a low", R"({"t":"\ud800\ud83d\ude00"})", R"({"t":"\ufffd\ud83d\ude00"})"},
      {"escaped backslash", R"({"t":"\\ud800"})", R"({"t":"\\ud800"})"},
      {"escaped backslash, then escape", R"({"t":"\\\ud800"})", R"({"t":"\\\ufffd"})"},
      {"other escapes kept", R"({"t":"\"\n\u0041\/"})", R"({"t":"\"\n\u0041\/"})"},
      {"short escape left alone", R"({"t":"\ud8"})", R"({"t":"\ud8"})"},
      {"high before an escaped quote", R"({"t":"\ud800\""})", R"({"t":"\ufffd\""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_lone_surrogates(c.in), c.out) << c.name;
  }
}

TEST(MessageRepair, repaired_text_reads_with_the_replacement_character) {
  auto parsed = nlohmann::json::parse(replace_lone_surrogates(R"({"t":"a\ud800b\udfffc"})"));
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  EXPECT_EQ(parsed["t"], "a" + replacement + "b" + replacement + "c");
}

TEST(MessageRepair, tells_the_id_of_a_reply) {
  EXPECT_EQ(reply_id_of(R"({"id":42,"result":{"x":"\ud800)"), 42);
  EXPECT_EQ(reply_id_of(R"({"id":7})"), 7);
  EXPECT_EQ(reply_id_of(R"({"method":"Page.frameNavigated","params":{}})"), std::nullopt);
  EXPECT_EQ(reply_id_of(R"({"id":"7"})"), std::nullopt);
  // With nothing after 12 the number may be cut off; the 42 above ends at a comma.
  EXPECT_EQ(reply_id_of(R"({"id":12)"), std::nullopt);
  EXPECT_EQ(reply_id_of(""), std::nullopt);
}

}  // namespace
