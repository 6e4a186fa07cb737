/*
 * Fills in JobProgress by hand and checks the figures derived from it, the bar's value and maximum
 * and the pages per minute.
 */
#include <gtest/gtest.h>

#include "job/JobProgress.h"

using quarn::job::JobProgress;

TEST(JobProgress, the_bar_runs_over_the_limit_until_the_work_left_is_known) {
  struct Case {
    const char* what;
    JobProgress::Phase phase;
    int crawled, failed, queued, waiting, limit;
    int value, maximum;
  };
  using Phase = JobProgress::Phase;
  // The value is crawled plus failed, so 3 and 1 give 4. With 6 queued and none waiting the
  // maximum drops from 50 to 6, and with nothing queued it is 1, not 0.
  const Case cases[] = {
      {"pages still queued: the limit", Phase::Crawling, 3, 1, 20, 6, 50, 4, 50},
      {"the queue ran dry before the limit: the pages queued", Phase::Crawling, 3, 1, 6, 0, 50, 4,
       6},
      {"the limit reached", Phase::Crawling, 3, 1, 50, 46, 50, 4, 50},
      {"uploads draining after the crawl", Phase::Uploading, 5, 1, 6, 0, 50, 6, 6},
      {"ended before anything was queued", Phase::Ended, 0, 0, 0, 0, 50, 0, 1},
  };
  for (const auto& c : cases) {
    JobProgress progress;
    progress.phase = c.phase;
    progress.crawled = c.crawled;
    progress.failed = c.failed;
    progress.queued = c.queued;
    progress.waiting = c.waiting;
    progress.limit = c.limit;
    EXPECT_EQ(progress.bar_value(), c.value) << c.what;
    EXPECT_EQ(progress.bar_maximum(), c.maximum) << c.what;
  }
}

TEST(JobProgress, pages_per_minute_counts_pages_ended_over_the_elapsed_time) {
  JobProgress progress;
  progress.crawled = 8;
  progress.failed = 2;
  progress.elapsed = 0.5;
  // Ten pages in half a second would otherwise read as 1200 a minute.
  EXPECT_EQ(progress.pages_per_minute(), 0.0) << "no rate before the first second";
  progress.elapsed = 30;
  // 8 crawled and 2 failed make 10 pages in 30 seconds, which is 20 a minute.
  EXPECT_DOUBLE_EQ(progress.pages_per_minute(), 20.0);
}
