/*
 * Checks which of two streams CrawlOutput writes to, with string streams in place of standard
 * output and standard error. The choice depends on the kind of the line and on whether records are
 * printed as JSON. Both streams are compared in full, so text that goes to the wrong one, or to
 * both, is noticed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/CrawlOutput.h"

using quarn::app::CrawlOutput;
using quarn::log::LineKind;

namespace {

struct RouteCase {
  std::string text;
  LineKind kind;
  CrawlOutput::Records records;
  bool on_error;  // else on standard output
};

}  // namespace

// A line goes where its kind says, whatever its words: rewording a message must never move it
// to the other stream.
TEST(CrawlOutput, routes_a_line_by_its_kind_not_its_words) {
  const RouteCase cases[] = {
      {"Page not found (404): http://a/", LineKind::Failure, CrawlOutput::Records::None, true},
      {"A page could not be had: http://a/", LineKind::Failure, CrawlOutput::Records::None, true},
      {"ERROR: only looks like a failure", LineKind::Info, CrawlOutput::Records::None, false},
      {"Warning: only looks like a warning", LineKind::Info, CrawlOutput::Records::None, false},
      {"Indexing process completed", LineKind::Info, CrawlOutput::Records::None, false},
      // With --json standard output carries the records alone.
      {"Indexing process completed", LineKind::Info, CrawlOutput::Records::Json, true},
      {"ERROR: Error: gone", LineKind::Failure, CrawlOutput::Records::Json, true},
  };
  for (const auto& c : cases) {
    // Fresh streams for each row, and a hidden progress line, leave nothing but the line and its
    // newline to compare. "ERROR: only looks like a failure" is of kind Info, so without JSON it
    // belongs on standard output.
    std::ostringstream out, err;
    CrawlOutput output(out, err, c.records, CrawlOutput::Progress::Hidden);
    output.line(c.text, c.kind);
    EXPECT_EQ(err.str(), c.on_error ? c.text + "\n" : "") << c.text;
    EXPECT_EQ(out.str(), c.on_error ? "" : c.text + "\n") << c.text;
  }
}

TEST(CrawlOutput, records_go_to_standard_output_and_the_commands_own_errors_to_standard_error) {
  std::ostringstream out, err;
  CrawlOutput output(out, err, CrawlOutput::Records::Json, CrawlOutput::Progress::Hidden);
  // The record is handed over without a newline; the output adds it.
  output.record(R"({"url":"http://a/"})");
  output.error("use --allow-local");
  EXPECT_EQ(out.str(), "{\"url\":\"http://a/\"}\n");
  EXPECT_EQ(err.str(), "use --allow-local\n");
}
