/*
 * Pins the defaults of a job form, the limits of its number fields and the rule for when a job
 * lacks a collection, so that a change to one of them shows up here.
 */
#include <gtest/gtest.h>

#include "job/JobAssembler.h"
#include "job/JobRules.h"

using namespace quarn::job;

TEST(JobRules, a_job_nobody_changed_crawls_one_level_five_urls_with_four_pages_at_once) {
  const JobForm form;
  EXPECT_EQ(form.depth, 1);
  EXPECT_EQ(form.page_limit, 5);
  EXPECT_EQ(form.workers, 4);
}

TEST(JobRules, the_ranges_a_person_may_ask_for) {
  struct Case {
    const char* what;
    NumberRange range;
    int low, high;
  };
  // Depth and page limit may go down to zero, but the workers start at one.
  const Case cases[] = {
      {"depth", kDepthRange, 0, 10},
      {"page limit", kPageLimitRange, 0, 5000},
      {"workers", kWorkersRange, 1, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.low, c.low) << c.what;
    EXPECT_EQ(c.range.high, c.high) << c.what;
  }
}

TEST(JobRules, only_an_upload_job_without_a_collection_lacks_one) {
  struct Case {
    const char* what;
    bool discovery_mode;
    std::optional<std::string> collection;
    bool lacks;
  };
  // The rows cover both modes with and without a collection. Absence is told by nullopt; an empty
  // string is not among the cases.
  const Case cases[] = {
      {"discovery without a collection", true, std::nullopt, false},
      {"discovery with a collection", true, "ns-1", false},
      {"upload with a collection", false, "ns-1", false},
      {"upload without a collection", false, std::nullopt, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lacks_collection(c.discovery_mode, c.collection), c.lacks) << c.what;
}
