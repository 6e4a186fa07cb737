/*
 * Tests the SQLite store of crawled pages through its file: pages saved under a scope come back
 * after reopening, they survive the death of the process that saved them, and a file the store
 * cannot use is refused with a StateError until a reset is asked for. Pages read back are compared
 * with ones built afresh by the same helper, so equal arguments must give equal pages.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "state/StateStore.h"
#include "support/TempFolder.h"

using namespace quarn::state;
using quarn::test_support::TempFolder;

namespace {

const StateScope kDocs{"docs-collection", "docs.example\n"};

// The three times differ and one link holds quotes, so that a swapped column or bad escaping would
// show when pages are compared.
PageState page(const std::string& path, const std::string& hash) {
  PageState state;
  state.identity = "http://docs.example" + path;
  state.url = state.identity;
  state.status = 200;
  state.etag = "\"" + hash + "\"";
  state.last_modified = "Tue, 15 Dec 2026 10:00:00 GMT";
  state.content_hash = hash;
  state.links = {"http://docs.example/a", "http://docs.example/b?q=\"x\""};
  state.last_seen = 1.5e9;
  state.last_changed = 1.4e9;
  state.last_uploaded = 1.45e9;
  return state;
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

TEST(StateStore, keeps_each_page_per_scope_across_opens) {
  TempFolder folder;
  // Nothing here creates the nested folder, so open() has to make it.
  const auto file = folder.path() / "nested" / "job.sqlite";
  {
    auto store = StateStore::open(file);
    store.save(kDocs, page("/one", "h1"));
    store.save(kDocs, page("/two", "h2"));
    store.save(kDocs, page("/one", "h1b"));  // replaces
    store.save({"", kDocs.hosts}, page("/three", "h3"));
    store.save({kDocs.collection, "other.example\n"}, page("/four", "h4"));
  }
  auto store = StateStore::open(file);
  auto pages = store.pages(kDocs);
  // Five saves leave two pages in this scope: the second /one replaced the first, and /three and
  // /four went to other scopes.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], page("/one", "h1b"));
  EXPECT_EQ(pages[1], page("/two", "h2"));
  // Another collection, or the same collection from other start hosts, is another state.
  EXPECT_FALSE(store.find(kDocs, page("/three", "h3").identity));
  EXPECT_FALSE(store.find(kDocs, page("/four", "h4").identity));
  EXPECT_TRUE(store.find({"", kDocs.hosts}, page("/three", "h3").identity));
  store.remove(kDocs, page("/two", "h2").identity);
  EXPECT_EQ(store.pages(kDocs).size(), 1u);
}

TEST(StateStore, a_process_killed_between_pages_keeps_every_page_saved_before) {
  TempFolder folder;
  const auto file = folder.path() / "job.sqlite";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = StateStore::open(file);
    store.save(kDocs, page("/one", "h1"));
    store.save(kDocs, page("/two", "h2"));
    raise(SIGKILL);  // no close, no checkpoint: the pages are only in the write-ahead log
  }
  // Waiting first makes sure the child is dead, and its locks released, before this process opens
  // the same file.
  int status = 0;
  waitpid(child, &status, 0);
  // Death by signal shows that the child got past both saves; an ordinary exit would make the
  // checks below meaningless.
  ASSERT_TRUE(WIFSIGNALED(status));
  auto store = StateStore::open(file);
  EXPECT_EQ(store.pages(kDocs).size(), 2u);
  EXPECT_EQ(store.find(kDocs, page("/two", "h2").identity), page("/two", "h2"));
}

TEST(StateStore, refuses_a_file_it_cannot_use_and_starts_over_only_when_asked) {
  TempFolder folder;
  // Each case has make write an unusable file at the path it is given, and says is a piece of text
  // the refusal must contain.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"garbage", [](const auto& f) { write_bytes(f, std::string(4096, 'x')); }, "cannot be read"},
      {"damaged",
       [](const auto& f) {
         { StateStore::open(f).save(kDocs, page("/one", "h1")); }
         // The store above is closed by now, so its page is in the file. Opening for both reading
         // and writing keeps the contents, where writing alone would truncate them.
         std::fstream bytes(f, std::ios::in | std::ios::out | std::ios::binary);
         bytes.seekp(100);  // the schema page, past the file header
         bytes << std::string(2000, '\xff');
       },
       ""},
      {"foreign",
       [](const auto& f) {
         // A sound SQLite database, but with a table that the store did not make.
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "is not a crawl state file"},
      {"newer",
       [](const auto& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         // This file has no tables, so the version number alone must get it refused; SQLite keeps
         // user_version for the application's own use.
         sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "newer version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / (std::string(c.name) + ".sqlite");
    c.make(file);
    try {
      StateStore::open(file);
      ADD_FAILURE() << "opened";
    } catch (const StateError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    // Nothing was replaced behind the person's back; a reset starts over.
    EXPECT_TRUE(std::filesystem::exists(file));
    // The same path that was just refused must now open, and come back empty even for the damaged
    // file, which once held /one.
    auto fresh = StateStore::open(file, /*reset=*/true);
    EXPECT_TRUE(fresh.pages(kDocs).empty());
  }
}
