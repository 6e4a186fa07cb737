#pragma once

#include <ostream>
#include <string>

#include "log/LineSink.h"

namespace quarn::app {

// Where everything the crawl command writes goes. Standard output carries the command's output
// alone: the records with --json, else the job's report lines. Failure lines (by their kind,
// set where each is written, never by their words) go to standard error, and so do the job's
// other lines with --json: a person or a script finds the failures apart from the output. On a
// terminal a one-line progress display stands below everything on standard error; the console
// log clears it before any line, its own records included, and draws it again after.
//
// Used on the command's thread and the job's loop, which is the same thread.
class CrawlOutput {
 public:
  enum class Records { Json, None };
  enum class Progress { Shown, Hidden };

  CrawlOutput(std::ostream& out, std::ostream& err, Records records, Progress progress)
      : out_(out),
        err_(err),
        json_(records == Records::Json),
        progress_(progress == Progress::Shown) {}

  // One of the job's lines for the user.
  void line(const std::string& text, log::LineKind kind);
  // A line of the command's own that is not part of its output.
  void error(const std::string& text);
  // One --json record.
  void record(const std::string& json);

  // One more page has ended; the progress display counts it.
  void page_done(int limit);
  // Takes the progress display away for good.
  void finish();

 private:
  void write(std::ostream& stream, const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  bool progress_;
  int pages_ = 0;
};

}  // namespace quarn::app
