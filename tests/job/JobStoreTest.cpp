/*
 * Saves, loads, lists and removes jobs in a temporary folder, and compares both the loaded values
 * and the raw bytes of the files. Bad files are written past the store with a helper, then loaded
 * through it to see what the error says. The tests also hold the store to leaving a file untouched
 * when a save is refused or breaks off, and to keeping the token out of what it writes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "job/JobStore.h"
#include "support/TempFolder.h"

using namespace quarn;
using namespace quarn::job;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, which the comparisons of a file before and after a save
// depend on. A file that does not open reads as an empty string.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An ofstream makes no folders, so the parents come first. The stream is a temporary and closes at
// the end of its statement, so the text is written out before the store opens the file.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A job with every field away from its default.
SavedJob full_job() {
  SavedJob job;
  job.name = "python docs";
  job.form.url_text = "https://docs.python.org/3/\nhttps://peps.python.org/\n";
  job.form.exclude_text = "/archive/\n?print\n";
  job.form.content_selector_text = "main: #content, div.body\nnav: .sphinxsidebar\n";
  job.form.depth = 3;
  job.form.page_limit = 500;
  job.form.workers = 8;
  job.form.custom_login = true;
  job.form.discovery_mode = false;
  job.form.allow_cross_domain = true;
  job.form.sign_in_page = SignInPage::Given;
  job.form.auth_url = "https://docs.python.org/login";
  job.form.collection_namespace_id = "ns-123";
  job.form.collection_display_name = "Python";
  job.form.options.respect_robots = true;
  job.form.options.use_sitemaps = true;
  job.form.options.exact_page_limit = false;
  job.form.options.keep_workers = true;
  job.form.options.page_timeout = 30000;
  // Zero here, like the false above, is a value that was set. A save that took either for unset
  // would lose it, and the round trip would no longer compare equal.
  job.form.options.idle_wait_ms = 0;
  job.form.options.block_resources = std::vector<std::string>{"image", "font"};
  job.allow_local = true;
  return job;
}

// Catches JobFileError alone, so an exception of another type escapes and fails the test. When
// nothing is thrown, the placeholder text makes the caller's search for an expected part fail.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const JobFileError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(JobStore, a_saved_job_reads_back_as_it_was_and_never_holds_the_token) {
  test_support::TempFolder folder;
  JobStore store(folder.path() / "jobs");
  SavedJob job = full_job();
  job.form.token = "secret-token";
  store.save(job);
  SavedJob expected = job;
  // The token is the one field that must not come back, so it is cleared in the expected job while
  // the rest has to match.
  expected.form.token.reset();
  EXPECT_EQ(store.load("python docs"), expected);
  EXPECT_EQ(read(store.file_of("python docs")).find("secret-token"), std::string::npos);
  EXPECT_EQ(store.names(), std::vector<std::string>{"python docs"});

  // A window job: signs in at its first start URL, which the file says by holding no auth_url.
  SavedJob window;
  window.name = "window";
  window.form.url_text = "https://example.com/\n";
  store.save(window);
  EXPECT_EQ(store.load("window"), window);
  EXPECT_EQ(read(store.file_of("window")).find("auth_url"), std::string::npos);
  EXPECT_EQ(store.names(), (std::vector<std::string>{"python docs", "window"}));
  store.remove("window");
  EXPECT_EQ(store.names(), std::vector<std::string>{"python docs"});
}

TEST(JobStore, keys_of_a_later_format_are_kept_and_a_token_in_a_file_is_dropped) {
  test_support::TempFolder folder;
  JobStore store(folder.path());
  write(store.file_of("later"), R"({"format": 2, "urls": ["https://example.com/"],
                                    "render": "auto", "token": "old-token"})");
  SavedJob job = store.load("later");
  // The array of URLs becomes text with one URL to a line, the last line ended by a newline too.
  EXPECT_EQ(job.form.url_text, "https://example.com/\n");
  store.save(job);
  // Parsed rather than compared as text, so the check rests on the keys and not on their layout.
  const auto saved = nlohmann::ordered_json::parse(read(store.file_of("later")));
  EXPECT_EQ(saved["format"], 2);
  EXPECT_EQ(saved["render"], "auto");
  // The file did hold a token before the save, so its absence also shows that the save rewrote
  // this file.
  EXPECT_FALSE(saved.contains("token"));
}

// Each bad file is refused with the file named, and the line and key where there is one.
TEST(JobStore, a_bad_job_file_is_named_with_its_line_and_key) {
  test_support::TempFolder folder;
  JobStore store(folder.path());
  struct Case {
    const char* name;
    const char* text;  // nullptr: a folder in the file's place
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"not json", "{\"depth\": 2,\n", {"parse error", "line 2"}},
      {"wrong type", "{\n  \"urls\": [\"u\"],\n  \"depth\": \"two\"\n}", {"line 3", "'depth'"}},
      {"out of range", "{\n\"page_limit\": 9000\n}", {"line 2", "'page_limit'", "0 to 5000"}},
      {"unknown option",
       "{\"urls\": [],\n \"respect_robot\": true}",
       {"line 2", "'respect_robot'"}},
      {"bad option", "{\"block_resources\": [\"script\"]}", {"line 1", "'block_resources'"}},
      {"a folder", nullptr, {"is a folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = store.file_of(c.name);
    if (c.text) {
      write(file, c.text);
    } else {
      fs::create_directories(file);
    }
    const std::string error = error_of([&] { store.load(c.name); });
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    for (const auto& part : c.said) EXPECT_NE(error.find(part), std::string::npos) << error;
    if (!c.text) continue;
    // Never written over: a save under its name is refused and the file stays as it was.
    SavedJob replacement;
    // The replacement has the bad file's name and otherwise default values, so what stands in its
    // way is the file on disk.
    replacement.name = c.name;
    EXPECT_NE(error_of([&] { store.save(replacement); }).find("kept as it is"), std::string::npos);
    EXPECT_EQ(read(file), c.text);
  }
  // Files that fail to load are still listed: six cases less the folder leave five names.
  EXPECT_EQ(store.names().size(), cases.size() - 1);  // the folder is no job
}

TEST(JobStore, a_name_that_is_no_plain_file_name_is_refused) {
  JobStore store("/tmp/jobs");
  // One name for each way to be refused: empty, climbing out of the folder, a separator, a leading
  // dot, a leading space and a control character. The allowed names below show that dots and
  // spaces inside a name are fine.
  for (const char* name : {"", "../escape", "a/b", ".hidden", " padded", "tab\there"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(JobStore::name_problem(name).has_value());
    EXPECT_THROW(store.file_of(name), JobFileError);
  }
  for (const char* name : {"docs", "Python 3.11 docs", "intranet-wiki_2"})
    EXPECT_FALSE(JobStore::name_problem(name).has_value()) << name;
}

TEST(JobStore, a_save_cut_off_before_it_took_effect_leaves_the_old_file_whole) {
  test_support::TempFolder folder;
  JobStore store(folder.path());
  SavedJob job = full_job();
  store.save(job);
  const std::string before = read(store.file_of(job.name));
  SavedJob changed = job;
  changed.form.depth = 7;
  // The second argument is a hook that save calls before the new content takes effect. Throwing
  // from it stands in for a crash at that point, and the exception has to come out of save with
  // its type unchanged.
  EXPECT_THROW(store.save(changed, [] { throw std::runtime_error("power cut"); }),
               std::runtime_error);
  EXPECT_EQ(read(store.file_of(job.name)), before);
  // Nothing but the job's own file is left in the folder.
  std::vector<std::string> files;
  // A temporary file left behind by the broken save would show up here as a second entry.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{job.name + ".json"});
}

// A jobs folder that cannot be made (a file stands in its place) or written to (read-only,
// which binds all but root).
TEST(JobStore, a_folder_that_cannot_be_written_is_named) {
  test_support::TempFolder folder;
  write(folder.path() / "file", "not a folder");
  // A regular file cannot have children, so making this folder fails for root as well.
  std::vector<fs::path> jobs_folders = {folder.path() / "file" / "jobs"};
  if (::geteuid() != 0) {
    fs::create_directories(folder.path() / "read-only");
    // Read and execute let the folder be listed and entered, but without write permission no file
    // can be created in it.
    fs::permissions(folder.path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    jobs_folders.push_back(folder.path() / "read-only");
  }
  for (const auto& jobs : jobs_folders) {
    JobStore store(jobs);
    const std::string error = error_of([&] { store.save(full_job()); });
    // The error has to name the job's own file, not just the folder.
    EXPECT_NE(error.find(store.file_of(full_job().name).string()), std::string::npos) << error;
  }
}
