/*
 * Drives a ChangeTracker over a SQLite state file through whole crawl runs: a page is judged by
 * its identity and content hash, then reported as unchanged, recorded, reached or uploaded, and
 * finish() sums up the run. Where a test needs an earlier run, a first tracker writes it to the
 * same file inside a block, which closes it before the second one opens. The SaveWhen mode decides
 * whether recording a page is enough to save it or its upload must come first.
 */
#include <gtest/gtest.h>

#include "state/ChangeTracker.h"
#include "support/TempFolder.h"

using namespace quarn::state;
using quarn::test_support::TempFolder;
using Strings = std::vector<std::string>;

namespace {

const StateScope kScope{"docs", "docs.example\n"};

// The hash depends on html alone, so one name with other html is the same page with new content.
// Callers that read only the url or identity may pass any html.
PageState seen(const std::string& name, const std::string& html) {
  PageState state;
  state.identity = "http://docs.example/" + name;
  state.url = state.identity;
  state.status = 200;
  state.etag = "\"" + name + "\"";
  state.content_hash = "digest of " + html;
  return state;
}

// One run over pages a (same), b (changed), c (new), d (answers 404) after a run that saw a,
// b, d and e (not reached this time).
ChangeSummary second_run(ChangeTracker& run) {
  EXPECT_EQ(run.judge(seen("a", "A").identity, seen("a", "A").content_hash), PageChange::Unchanged);
  run.unchanged(seen("a", "A"));
  EXPECT_EQ(run.judge(seen("b", "B2").identity, seen("b", "B2").content_hash), PageChange::Changed);
  run.recorded(seen("b", "B2"), PageChange::Changed);
  EXPECT_EQ(run.judge(seen("c", "C").identity, seen("c", "C").content_hash), PageChange::New);
  run.recorded(seen("c", "C"), PageChange::New);
  run.reached(seen("d", "D").identity, 404);
  // Passing true says the run covered the whole site, which lets finish() count e as gone although
  // nothing was reported about it.
  return run.finish(true);
}

}  // namespace

TEST(ChangeTracker, a_discovery_run_judges_against_the_last_run_and_drops_gone_pages) {
  TempFolder folder;
  const auto file = folder.path() / "job.sqlite";
  {
    ChangeTracker first(StateStore::open(file), kScope, ChangeTracker::SaveWhen::Recorded);
    for (auto [name, html] : {std::pair{"a", "A"}, {"b", "B"}, {"d", "D"}, {"e", "E"}})
      first.recorded(seen(name, html), PageChange::New);
    EXPECT_EQ(first.finish(true).new_pages.size(), 4u);
  }
  ChangeTracker second(StateStore::open(file), kScope, ChangeTracker::SaveWhen::Recorded);
  ChangeSummary summary = second_run(second);
  EXPECT_EQ(summary.unchanged, Strings{seen("a", "").url});
  EXPECT_EQ(summary.changed, Strings{seen("b", "").url});
  EXPECT_EQ(summary.new_pages, Strings{seen("c", "").url});
  // The two are gone for different reasons: d answered 404, e was simply not met in a complete
  // run.
  EXPECT_EQ(summary.gone, (Strings{seen("d", "").url, seen("e", "").url}));
  // Told once: the state no longer knows them, and it knows b's new HTML.
  EXPECT_FALSE(second.known(seen("e", "").identity));
  EXPECT_EQ(second.known(seen("b", "").identity)->content_hash, seen("b", "B2").content_hash);
}

TEST(ChangeTracker, an_upload_run_saves_a_page_only_once_uploaded) {
  TempFolder folder;
  ChangeTracker run(StateStore::open(folder.path() / "job.sqlite"), kScope,
                    ChangeTracker::SaveWhen::Uploaded);
  run.recorded(seen("a", "A"), PageChange::New);
  run.recorded(seen("b", "B"), PageChange::New);
  run.uploaded(seen("a", "A"));  // b's upload failed
  EXPECT_GT(run.known(seen("a", "").identity)->last_uploaded, 0);
  // Recording b left no saved hash to compare with, so the same content is still judged New rather
  // than Unchanged.
  EXPECT_EQ(run.judge(seen("b", "B").identity, seen("b", "B").content_hash), PageChange::New);
}

TEST(ChangeTracker, a_run_cut_short_by_its_limit_calls_gone_only_what_answered_404_or_410) {
  TempFolder folder;
  const auto file = folder.path() / "job.sqlite";
  {
    ChangeTracker first(StateStore::open(file), kScope, ChangeTracker::SaveWhen::Recorded);
    for (auto name : {"a", "b", "c"}) first.recorded(seen(name, name), PageChange::New);
    first.finish(true);
  }
  ChangeTracker second(StateStore::open(file), kScope, ChangeTracker::SaveWhen::Recorded);
  second.reached(seen("b", "").identity, 410);
  ChangeSummary summary = second.finish(false);
  EXPECT_FALSE(summary.whole_site);
  // Neither a nor c was reached, but absence proves nothing in an incomplete run, so c stays known
  // below.
  EXPECT_EQ(summary.gone, Strings{seen("b", "").url});
  EXPECT_TRUE(second.known(seen("c", "").identity));
}
