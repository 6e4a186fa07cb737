/*
 * Feeds word lists to InspectArguments::parse and compares either the fields of the result or the
 * exact message of the UsageError it throws. The accepted command lines come first, then the
 * defaults, then the refused ones. The cases share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/InspectArguments.h"
#include "app/UsageError.h"

using namespace quarn::app;

TEST(InspectArguments, reads_repeatable_options_flags_and_one_url) {
  // Values are given both as the next word and after an equals sign, and the blanks around "
  // /private " and around the URL must be gone from the result.
  auto parsed = InspectArguments::parse({"--selector", "main:#content", "--selector=side:.aside",
                                         "--exclude", " /private ", "--exclude=/tmp",
                                         "--exclude-domain", "Blocked.EXAMPLE", "--cross-domain",
                                         "--allow-local", "--json", "  https://site.example/  "});
  EXPECT_EQ(parsed.url, "https://site.example/");
  EXPECT_EQ(parsed.selector_lines, (std::vector<std::string>{"main:#content", "side:.aside"}));
  EXPECT_EQ(parsed.exclude_patterns, (std::vector<std::string>{"/private", "/tmp"}));
  // Compared in lower case: "Blocked.EXAMPLE" has to come out as "blocked.example".
  EXPECT_EQ(parsed.exclude_domains, (std::set<std::string>{"blocked.example"}));
  EXPECT_TRUE(parsed.cross_domain);
  EXPECT_EQ(parsed.address_policy, quarn::job::AddressPolicy::AllowLocal);
  EXPECT_EQ(parsed.format, ReportFormat::Json);
  EXPECT_FALSE(parsed.help);
}

TEST(InspectArguments, defaults_screen_public_hosts_and_print_text) {
  auto parsed = InspectArguments::parse({"site.example"});
  EXPECT_EQ(parsed.url, "site.example");
  EXPECT_TRUE(parsed.selector_lines.empty());
  EXPECT_FALSE(parsed.cross_domain);
  EXPECT_EQ(parsed.address_policy, quarn::job::AddressPolicy::PublicOnly);
  EXPECT_EQ(parsed.format, ReportFormat::Text);
  // After "--" a word that looks like an option is the URL.
  EXPECT_EQ(InspectArguments::parse({"--", "--odd"}).url, "--odd");
  EXPECT_TRUE(InspectArguments::parse({"--help"}).help);
  // Without -h the two words x and y would be refused as two URLs; asking for help wins over that
  // error.
  EXPECT_TRUE(InspectArguments::parse({"-h", "x", "y"}).help);
}

TEST(InspectArguments, rejects_what_cannot_be_run) {
  // A word of blanks counts as no URL, so {} and {"   "} expect the same message.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "a URL is needed"},
      {{"   "}, "a URL is needed"},
      {{"a.example", "b.example"}, "only one URL can be inspected at a time"},
      {{"--bogus", "a.example"}, "unknown option '--bogus'"},
      {{"-x", "a.example"}, "unknown option '-x'"},
      {{"a.example", "--selector"}, "option '--selector' needs a value"},
      {{"--json=yes", "a.example"}, "option '--json' takes no value"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    try {
      InspectArguments::parse(args);
      // Reached when parse returns normally, so a case cannot pass by throwing nothing.
      ADD_FAILURE() << "no usage error";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}
