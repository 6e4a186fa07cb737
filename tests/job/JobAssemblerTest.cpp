/*
 * Feeds filled-in forms to JobAssembler and checks the job or refusal that comes back, along with
 * the lines reported on the way. Content selectors are read first, then the start URLs are
 * screened against a fake network's addresses, and only a form that passes both goes on to the
 * settings lines. The assemble() helper gathers all of this into one value, so most tests need
 * only set the fields they are about.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/JobAssembler.h"
#include "support/FakeNetwork.h"

using namespace quarn;
using namespace quarn::job;

namespace {

// Holds either `job` and `settings` or `refusal`, never both; `lines` is filled in either case.
struct Assembled {
  std::optional<settings::JobSettings> job;
  std::optional<nlohmann::ordered_json> settings;  // the keys the job carries
  std::optional<JobRefusal> refusal;
  std::vector<std::string> lines;
};

Assembled assemble(const JobForm& form) {
  Assembled result;
  JobAssembler assembler(test_support::fake_network({{"example.com", "93.184.216.34"},
                                                     {"intranet.example", "10.1.2.3"},
                                                     {"self.example", "192.168.1.5"},
                                                     {"loop.example", "127.0.0.1"}}));
  auto assembled =
      assembler.assemble(form, [&](const std::string& line) { result.lines.push_back(line); });
  if (auto* job = std::get_if<settings::JobSettings>(&assembled)) {
    result.job = *job;
    result.settings = job->to_json();
  } else {
    result.refusal = std::get<JobRefusal>(assembled);
  }
  return result;
}

}  // namespace

TEST(JobAssembler, settings_hold_all_thirteen_keys_in_order) {
  JobForm form;
  form.url_text = "  example.com\nhttps://intranet.example/a  \n\n";
  form.exclude_text = " /admin/* \n\n/login";
  form.content_selector_text = "main:#content,.main-content";
  // Zero is a real depth and must be carried as 0, not replaced by the default of 1.
  form.depth = 0;
  form.page_limit = 5000;
  form.allow_cross_domain = true;
  form.token = "tok";
  form.collection_namespace_id = "ns-1";
  form.collection_display_name = "Docs";
  auto result = assemble(form);
  ASSERT_TRUE(result.settings);
  const auto& s = *result.settings;
  // Compared as a list, so a missing, extra or misplaced key fails the test. ordered_json keeps
  // keys in the order they were added, where plain json would sort them.
  std::vector<std::string> keys;
  for (const auto& item : s.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "urls", "depth", "page_limit", "workers", "auth_url", "custom_login",
                      "discovery_mode", "token", "collection_name", "collection_display_name",
                      "exclude_patterns", "allow_cross_domain", "content_selectors"}));
  EXPECT_EQ(s["urls"],
            nlohmann::ordered_json({"https://example.com", "https://intranet.example/a"}));
  EXPECT_EQ(s["depth"], 0);
  EXPECT_EQ(s["page_limit"], 5000);
  // The form above does not set this; 4 is the default.
  EXPECT_EQ(s["workers"], 4);
  // The first URL that passes screening also serves as the authentication URL.
  EXPECT_EQ(s["auth_url"], "https://example.com");
  EXPECT_EQ(s["custom_login"], false);
  EXPECT_EQ(s["discovery_mode"], true);
  EXPECT_EQ(s["token"], "tok");
  EXPECT_EQ(s["collection_name"], "ns-1");
  EXPECT_EQ(s["collection_display_name"], "Docs");
  EXPECT_EQ(s["exclude_patterns"], nlohmann::ordered_json({"/admin/*", "/login"}));
  EXPECT_EQ(s["allow_cross_domain"], true);
  EXPECT_EQ(s["content_selectors"].dump(), R"({"main":["#content",".main-content"]})");
}

TEST(JobAssembler, absent_values_are_present_as_empty_values) {
  JobForm form;
  form.url_text = "example.com";
  auto result = assemble(form);
  ASSERT_TRUE(result.settings);
  for (const char* key :
       {"token", "collection_name", "collection_display_name", "content_selectors"}) {
    SCOPED_TRACE(key);
    // Needed before the null check: on a non-const object, operator[] adds a missing key with a
    // null value, so the next check alone would pass for a key that was never there.
    ASSERT_TRUE(result.settings->contains(key));
    EXPECT_TRUE((*result.settings)[key].is_null());
  }
  // Unlike the keys above, this one is an empty array and not null.
  EXPECT_EQ((*result.settings)["exclude_patterns"], nlohmann::ordered_json::array());
}

TEST(JobAssembler, the_worker_settings_are_carried_only_when_asked_for) {
  JobForm form;
  form.url_text = "example.com";
  // The window's form leaves keep_workers to the defaults file.
  auto window = assemble(form);
  ASSERT_TRUE(window.settings);
  EXPECT_EQ((*window.settings)["workers"], 4);
  // The key is left out altogether, not carried as false.
  EXPECT_FALSE(window.settings->contains("keep_workers"));

  form.workers = 16;
  form.options.keep_workers = true;
  auto asked = assemble(form);
  ASSERT_TRUE(asked.settings);
  EXPECT_EQ((*asked.settings)["workers"], 16);
  EXPECT_EQ((*asked.settings)["keep_workers"], true);
  // The settings lines stay as they are.
  EXPECT_EQ(asked.lines, window.lines);
}

TEST(JobAssembler, lines_come_in_the_order_they_are_found) {
  JobForm form;
  form.url_text =
      "http://example.com\nexample.com\nhttps://example.com\nloop.example\n"
      "self.example\nintranet.example";
  form.content_selector_text = "no colon here\nmain:#a";
  form.exclude_text = "/x";
  auto result = assemble(form);
  ASSERT_TRUE(result.settings);
  // The selector warning comes before the URL errors, although the test fills in the URLs first.
  // All URLs form a single entry with a line break inside it.
  EXPECT_EQ(result.lines,
            (std::vector<std::string>{
                "Warning: Invalid content selector format in line: no colon here",
                "ERROR: Invalid URL scheme 'http' for URL: http://example.com, Valid Schemes: "
                "[https] ",
                "ERROR: Only https start URLs are crawled, and this one's scheme is 'http'",
                "ERROR: Prohibited URL: https://loop.example",
                "ERROR: 'loop.example' resolves to 127.0.0.1, a loopback address of this machine",
                "ERROR: Prohibited URL: https://self.example",
                "ERROR: 'self.example' resolves to 192.168.1.5, one of this machine's own "
                "addresses",
                "Using first URL as authentication URL: https://example.com",
                "Starting scraper with the following settings:",
                "URLs:",
                "  - https://example.com\n  - https://intranet.example",
                "Depth: 1, Page Limit: 5",
                "Auth URL: https://example.com",
                "Custom Login Flow: False",
                "Discovery Mode: True",
                "Allow Cross-Domain Crawling: False",
                "Exclude Patterns:",
                "  - /x",
            }));
}

TEST(JobAssembler, no_passing_url_gives_no_settings_and_only_the_screening_lines) {
  // Covers an empty field, one with nothing but white space, and one whose URLs all fail: the
  // first does not resolve and the second has the wrong scheme.
  for (const char* urls : {"", "  \n \n", "https://unknown.example\nhttp://example.com"}) {
    SCOPED_TRACE(urls);
    JobForm form;
    form.url_text = urls;
    auto result = assemble(form);
    EXPECT_FALSE(result.settings);
    EXPECT_EQ(result.refusal, JobRefusal::NoValidUrl);
    // rfind with position 0 can match only at the very start, so this asks whether the line begins
    // with "ERROR: ". No lines at all is accepted too.
    for (const auto& line : result.lines) EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << line;
  }
}

TEST(JobAssembler, settings_lines_leave_out_empty_exclude_patterns) {
  JobForm form;
  form.url_text = "example.com";
  auto result = assemble(form);
  ASSERT_TRUE(result.settings);
  auto lines = JobAssembler::settings_lines(*result.job);
  // The exclude patterns and their heading would come after this line, so finding it last shows
  // that both were left out.
  EXPECT_EQ(lines.back(), "Allow Cross-Domain Crawling: False");
}

TEST(JobAssembler, content_selectors_are_checked_before_any_url_is_screened) {
  struct Case {
    std::string field;
    std::vector<std::string> lines;  // empty: the job starts
    std::string selectors;           // the job's areas when it starts
  };
  // The empty items that parsing keeps are dropped here: "#content, ,.x" becomes two selectors. An
  // area with nothing left, such as "main:", is refused.
  const std::vector<Case> cases = {
      {"main:#content,", {}, R"({"main":["#content"]})"},
      {"main:#content, ,.x\nside: nav > a",
       {},
       R"j({"main":["#content",".x"],"side":["nav > a"]})j"},
      {"main:", {"ERROR: Content area 'main' has no selector"}, ""},
      {"main:#content\nside:##x", {"ERROR: Content area 'side': Invalid CSS selector '##x': "}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    JobForm form;
    // A refused selector stops before screening, so this line's scheme error never shows.
    form.url_text = "http://example.com\nexample.com";
    form.content_selector_text = c.field;
    auto result = assemble(form);
    // No expected lines means that the job must start, so the refusal checks below are skipped.
    if (c.lines.empty()) {
      ASSERT_TRUE(result.settings);
      EXPECT_EQ((*result.settings)["content_selectors"].dump(), c.selectors);
      continue;
    }
    EXPECT_EQ(result.refusal, JobRefusal::InvalidContentSelector);
    ASSERT_EQ(result.lines.size(), 1u);
    // Only the beginning is compared, which leaves the selector parser's own explanation after the
    // colon open.
    EXPECT_EQ(result.lines[0].rfind(c.lines[0], 0), 0u) << result.lines[0];
  }
}

TEST(JobAssembler, a_url_refused_for_being_on_this_machine_is_told_once) {
  // Counts calls, not URLs: loop.example and self.example are both refused for leading to this
  // machine, yet the callback runs once. A wrong scheme or an unknown name does not set it off.
  struct Case {
    const char* urls;
    int told;
  };
  const std::vector<Case> cases = {
      {"http://example.com\nloop.example\nself.example", 1},
      {"https://unknown.example\nexample.com", 0},
      {"example.com", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urls);
    int told = 0;
    std::vector<std::string> lines;
    JobAssembler assembler(test_support::fake_network({{"example.com", "93.184.216.34"},
                                                       {"self.example", "192.168.1.5"},
                                                       {"loop.example", "127.0.0.1"}}),
                           AddressPolicy::PublicOnly, [&] {
                             // Leaves a marker among the reported lines as well as counting, so
                             // the moment of the call can be checked.
                             ++told;
                             lines.push_back("(told)");
                           });
    JobForm form;
    form.url_text = c.urls;
    // The result is ignored: in the first case no URL passes, so no settings lines follow the
    // marker.
    assembler.assemble(form, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(told, c.told);
    // After every screening line, before anything else.
    if (c.told) EXPECT_EQ(lines.back(), "(told)");
  }
}
