/*
 * Sends each line to one of two streams through a single write path, which goes by way of the
 * console log whenever the progress display is on.
 */
#include "app/CrawlOutput.h"

#include "log/ConsoleLog.h"

namespace quarn::app {

void CrawlOutput::line(const std::string& text, log::LineKind kind) {
  write(json_ || kind == log::LineKind::Failure ? err_ : out_, text);
}

void CrawlOutput::error(const std::string& text) {
  write(err_, text);
}

void CrawlOutput::record(const std::string& json) {
  write(out_, json);
}

void CrawlOutput::page_done(int limit) {
  ++pages_;
  if (progress_) {
    log::ConsoleLog::set_status_line("pages crawled: " + std::to_string(pages_) + " (limit " +
                                     std::to_string(limit) + ")");
  }
}

void CrawlOutput::finish() {
  if (progress_) log::ConsoleLog::set_status_line("");
}

void CrawlOutput::write(std::ostream& stream, const std::string& text) {
  auto put = [&stream, &text] {
    stream << text << "\n";
    // Flushed line by line, so a script reading the output through a pipe gets each record as it
    // is written.
    stream.flush();
  };
  if (progress_) {
    log::ConsoleLog::write_around_status(put);
  } else {
    put();
  }
}

}  // namespace quarn::app
