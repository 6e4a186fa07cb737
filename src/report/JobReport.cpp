/*
 * Gives each page outcome its text key and lists the outcomes in one fixed order, which other code
 * walks to write or add up counts.
 */
#include "report/JobReport.h"

namespace quarn::report {

std::string_view outcome_key(PageOutcome outcome) {
  switch (outcome) {
    case PageOutcome::Crawled:
      return "crawled";
    case PageOutcome::NotFound:
      return "404";
    case PageOutcome::Forbidden:
      return "403";
    case PageOutcome::RateLimited:
      return "429";
    case PageOutcome::ServerError:
      return "5xx";
    case PageOutcome::OtherHttp:
      return "other";
    case PageOutcome::LoadFailure:
      return "load failure";
    case PageOutcome::Skipped:
      return "skipped";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer; it
  // shares OtherHttp's key.
  return "other";
}

const std::vector<PageOutcome>& all_outcomes() {
  static const std::vector<PageOutcome> outcomes = {
      PageOutcome::Crawled,     PageOutcome::NotFound,    PageOutcome::Forbidden,
      PageOutcome::RateLimited, PageOutcome::ServerError, PageOutcome::OtherHttp,
      PageOutcome::LoadFailure, PageOutcome::Skipped};
  return outcomes;
}

}  // namespace quarn::report
