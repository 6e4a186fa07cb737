#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/JobSettings.h"
#include "settings/OptionTable.h"

using namespace quarn::settings;
using Json = nlohmann::ordered_json;

namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A value each kind takes, and one of the wrong type with the message that names the key.
Json good_value(const OptionRow& row) {
  switch (row.kind) {
    case OptionKind::Switch:
      return true;
    case OptionKind::Milliseconds:
      return row.high;
    case OptionKind::ResourceTypes:
      return Json::array({"font", "image"});
    case OptionKind::Choice:
      return option_choices(row).back();  // not the default, which the first is
  }
  return nullptr;
}

// What a text ("x") as the value is refused with.
std::string wrong_type_message(const OptionRow& row) {
  const std::string expected[] = {"true or false", "a whole number", "a list of texts",
                                  option_choices_text(row)};
  return std::string("Setting '") + row.key + "' must be " + expected[static_cast<int>(row.kind)];
}

// The words a reader would look for: each of five letters or more, and every number.
std::set<std::string> words_of(const std::string& text, size_t shortest) {
  std::set<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (word.size() >= shortest || (!word.empty() && std::isdigit(word[0]))) words.insert(word);
    word.clear();
  }
  return words;
}

// A roff line as it reads: without its macro, quotes and escapes.
std::string plain(std::string line) {
  for (const char* macro : {".BI ", ".BR ", ".RB ", ".IR ", ".B ", ".I "})
    if (line.rfind(macro, 0) == 0) line.erase(0, std::string(macro).size());
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (line.compare(i, 2, "\\f") == 0) {
      i += 2;  // a font change
    } else if (line[i] != '"' && !(line[i] == ' ' && !text.empty() && text.back() == ' ')) {
      text += line[i];
    }
  }
  return text;
}

// The manual page's entries (".TP", a heading line, the text) under `crawl`, in their order.
struct ManEntry {
  std::string heading;
  std::string raw;
  std::string text;
};
std::vector<ManEntry> crawl_entries(const std::string& page) {
  const size_t start = page.find(".BI \"crawl \"");
  const size_t end = page.find(".BI \"inspect \"");
  EXPECT_NE(start, std::string::npos);
  std::vector<ManEntry> entries;
  std::istringstream lines(page.substr(start, end - start));
  bool heading = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == ".TP") {
      entries.emplace_back();
      heading = true;
    } else if (!entries.empty()) {
      ManEntry& entry = entries.back();
      if (heading) entry.heading = plain(line);
      entry.raw += line + "\n";
      entry.text += plain(line) + " ";
      heading = false;
    }
  }
  return entries;
}

}  // namespace

TEST(OptionTable, every_flag_key_and_label_names_one_option) {
  std::set<std::string> keys, flags, labels;
  for (const auto& row : option_table()) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_TRUE(flags.insert(row.flag).second) << row.flag;
    EXPECT_TRUE(labels.insert(row.label).second) << row.label;
    EXPECT_EQ(option_with_flag(row.flag), &row);
  }
  EXPECT_EQ(option_with_flag("--depth"), nullptr);
  const OptionRow* timeout = option_with_flag("--page-timeout");
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(option_default_text(*timeout), std::to_string(kPageTimeoutMs));
  EXPECT_EQ(option_default_text(*option_with_flag("--idle-wait")), "off");
  EXPECT_EQ(option_default_text(*option_with_flag("--robots")), "off");
  EXPECT_EQ(option_synopsis(*timeout), "--page-timeout MS");
  EXPECT_EQ(option_description(*timeout),
            "time-out of each navigation, 1000 to 600000 (default 60000)");
  const OptionRow* block = option_with_flag("--block");
  ASSERT_NE(block, nullptr);
  for (const auto& type : CrawlOptions::blockable_resource_types())
    EXPECT_NE(std::string(block->help).find(type), std::string::npos) << type;
  const OptionRow* render = option_with_flag("--render");
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(option_default_text(*render), "always");
  EXPECT_EQ(option_choices_text(*render), "always or auto");
  EXPECT_TRUE(is_option_choice(*render, "auto"));
  EXPECT_FALSE(is_option_choice(*render, "Auto"));
}

// Every option, whatever its kind, is read from config.json under its key, carried back under
// it, and refused with its key named when its value has the wrong type.
TEST(OptionTable, every_option_is_read_and_written_under_its_key) {
  for (const auto& row : option_table()) {
    SCOPED_TRACE(row.key);
    const Json file = {{row.key, good_value(row)}};
    JobSettings read = JobSettings::from_json(file);
    EXPECT_NE(read, JobSettings{});
    EXPECT_EQ(read.to_json().at(row.key), good_value(row));
    EXPECT_FALSE(JobSettings{}.to_json().contains(row.key));
    EXPECT_EQ(JobSettings::from_json(read.to_json()), read);
    try {
      JobSettings::from_json({{row.key, "x"}});
      ADD_FAILURE() << "accepted a text";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), wrong_type_message(row));
    }
  }
}

// The manual page is written by hand: each option has its entry under `crawl`, in the table's
// order, headed by its flag, naming its config.json key and saying what the help says.
TEST(OptionTable, the_manual_page_describes_every_option) {
  const auto entries =
      crawl_entries(read(std::filesystem::path(QUARN_SOURCE_DIR) / "packaging/quarn-indexer.1.in"));
  size_t previous = 0;
  for (const auto& row : option_table()) {
    SCOPED_TRACE(row.flag);
    size_t at = 0;
    while (at < entries.size() && entries[at].heading != option_synopsis(row)) ++at;
    ASSERT_LT(at, entries.size());
    EXPECT_GE(at, previous);
    previous = at;
    EXPECT_NE(entries[at].raw.find(std::string(".RB ( ") + row.key), std::string::npos);
    const auto words = words_of(entries[at].text, 1);
    for (const auto& word : words_of(option_description(row), 5))
      EXPECT_EQ(words.count(word), 1u) << word << " in: " << entries[at].text;
  }
}

// The README's table of options is the table's, row for row.
TEST(OptionTable, the_readme_lists_every_option_as_the_usage_does) {
  std::istringstream readme(read(std::filesystem::path(QUARN_SOURCE_DIR) / "README.md"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(readme, line);) {
    std::string text;
    for (char c : line)
      if (c != '`') text += c;
    const size_t start = text.find("| --");
    if (start != std::string::npos) rows.push_back(text.substr(start));
  }
  std::vector<std::string> expected;
  for (const auto& row : option_table()) {
    expected.push_back("| " + option_synopsis(row) + " | " + row.key + " | " +
                       option_description(row) + " |");
  }
  EXPECT_EQ(rows, expected);
}
