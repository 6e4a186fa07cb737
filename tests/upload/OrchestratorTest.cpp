/*
 * Drives upload jobs from crawl to final report with a scripted crawl in place of a browser, and
 * checks what reaches the window, the console and a local HTTPS server. A FakeCrawlState says
 * which records to hand out and how the crawl ends; fake_crawl() turns it into the stream that the
 * Orchestrator consumes, one awaited record at a time. WindowLines gathers the lines given to
 * log_ui and masks their elapsed times, so that they can be compared with the text built by
 * report(). The tests of a stop run a second task beside the job, which waits for a chosen moment
 * and then cancels every task of the loop. Tests that could block for good hold a Watchdog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "UploadTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Finally.h"
#include "runtime/Task.h"
#include "scraper/CrawlSession.h"
#include "support/LocalTlsServer.h"
#include "upload/Orchestrator.h"

using namespace quarn;
using namespace quarn::upload;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamConsumer;
using quarn::scraper::PageResult;
using quarn::settings::JobSettings;
using quarn::test_support::LocalTlsServer;
using quarn::upload_test::run;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// What a fake crawl does after handing out its records. ClosingItsBrowser waits for the
// cancellation too, then closes its browser as a crawl session does, through runtime::finally.
enum class Ending { Normally, Failing, WaitingForCancellation, ClosingItsBrowser };

// Shared by the test and the crawl's coroutines through a shared_ptr, so it stays alive in their
// frames while the test sets it up beforehand and reads the results afterwards.
struct FakeCrawlState {
  std::vector<PageResult> records;
  Ending ending = Ending::Normally;
  int handed_over = 0;  // records the consumer has accepted
  // ClosingItsBrowser: called as the closing starts; whether it got to its end.
  std::function<void()> on_closing;
  bool browser_closed = false;
};

// Both parameters are taken by value because the coroutine's frame has to own them: it is
// suspended and resumed long after the call expression has ended.
Awaitable<void> hand_over_records(std::shared_ptr<FakeCrawlState> state,
                                  StreamConsumer<PageResult> consumer) {
  for (const auto& record : state->records) {
    // The await lasts until the job has taken the record, which is how a full queue holds the
    // crawl back. Counting comes after it, so a record still waiting for room is not in
    // handed_over.
    co_await consumer(record);
    ++state->handed_over;
  }
  if (state->ending == Ending::Failing)
    throw scraper::SessionError("Missing required setting: urls");
  // An hour is far longer than a test lasts, so in practice this sleep ends by the cancellation
  // thrown out of it.
  if (state->ending == Ending::WaitingForCancellation || state->ending == Ending::ClosingItsBrowser)
    co_await runtime::sleep_for(3600);
}

// A browser takes a moment to close, and the closing awaits.
Awaitable<void> close_browser(std::shared_ptr<FakeCrawlState> state) {
  // Called before the first await, so a stop made from here lands while the closing is already
  // under way.
  if (state->on_closing) state->on_closing();
  co_await runtime::sleep_for(0.05);
  // Reached only when the sleep runs its full time; a closing cut short there leaves the flag
  // false.
  state->browser_closed = true;
}

Awaitable<void> fake_stream(runtime::EventLoop& loop, std::shared_ptr<FakeCrawlState> state,
                            JobSettings, StreamConsumer<PageResult> consumer) {
  if (state->ending == Ending::ClosingItsBrowser) {
    // The records part ends by cancellation here, and finally() then runs the closing before the
    // cancellation travels on to the job.
    co_await runtime::finally(loop, hand_over_records(state, std::move(consumer)),
                              [state] { return close_browser(state); });
  } else {
    co_await hand_over_records(state, std::move(consumer));
  }
}

CrawlStream fake_crawl(std::shared_ptr<FakeCrawlState> state) {
  return
      [state](runtime::EventLoop& loop, JobSettings config, StreamConsumer<PageResult> consumer) {
        // The lambda is not a coroutine itself. It passes the state on as an argument, which
        // fake_stream's frame keeps, so the running crawl does not depend on the lambda's
        // captures.
        return fake_stream(loop, state, std::move(config), std::move(consumer));
      };
}

// Empty content is how a record says that its page could not be crawled, so tests pass "" to get a
// failed page.
PageResult page(const std::string& url, const std::string& content = "<html>x</html>") {
  PageResult record;
  record.url = url;
  record.content = content;
  return record;
}

// The window's side of a job: every line handed to log_ui, in order.
class WindowLines {
 public:
  // The callback keeps a pointer to this object, so the window must outlive the job that logs to
  // it. The tests declare it ahead of their orchestrator for that reason.
  OrchestratorSettings::LogCallback callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  // The lines with every elapsed time written as "T", since the wall clock moves.
  std::vector<std::string> lines() const {
    // The pattern may match inside a longer text, so a report of several lines keeps its other
    // figures. "Time elapsed: 0.50s" becomes "Time elapsed: Ts".
    static const std::regex elapsed("Time elapsed: [0-9]+\\.[0-9]{2}s");
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& line : lines_)
      result.push_back(std::regex_replace(line, elapsed, "Time elapsed: Ts"));
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Builds the report as one string, leading newline and trailing spaces included, because lines are
// compared whole. Rate and speed come in as text, already rounded to two decimals.
std::string report(const char* title, int attempted, int successful, int failed, const char* rate,
                   const char* speed) {
  return std::string("\n  ") + title +
         "\n- Time elapsed: Ts\n- Total attempted: " + std::to_string(attempted) +
         "\n- Successful: " + std::to_string(successful) + "\n- Failed: " + std::to_string(failed) +
         "\n- Success rate: " + rate + "%\n- Processing rate: " + speed + " pages/second\n        ";
}

// Aborts a test that hangs instead of letting it hold the whole run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          // The predicate is checked before waiting and after each wake-up, so a finish signalled
          // early is not missed and a spurious wake-up does not count. The result is false only
          // when the limit passed with the test still running.
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::printf("test hung\n");  // standard error may be captured by the test
            std::fflush(stdout);
            std::abort();
          }
        }) {}
  // The flag is set under the lock and the lock released before the wake-up, so the thread can go
  // on at once. The join is required: destroying a joinable std::thread ends the process.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  // Declared last, so that the mutex, the condition and the flag exist before the thread starts to
  // use them.
  std::thread thread_;
};

UploaderOptions uploads_to(const std::string& base_url, const std::string& ca_file) {
  UploaderOptions options;
  options.base_url = base_url;
  options.http.ca_file = ca_file;
  return options;
}

// The settings hold a callback into `window`, which must therefore outlive the job. The blocking
// tests pass 1 and 1, which leaves room for one record with the worker and two in the queue.
OrchestratorSettings job_settings(WindowLines& window, bool discovery_mode, int batch_size = 50,
                                  int workers = 5) {
  OrchestratorSettings result;
  result.token = "tok";
  result.collection = "ns";
  result.collection_name = "Docs";
  result.batch_size = batch_size;
  result.max_concurrent_uploads = workers;
  result.discovery_mode = discovery_mode;
  result.log_ui = window.callback();
  return result;
}

// Counts each upload and holds it far longer than any test waits, so that uploads are still
// under way when the test stops the job.
void hold_every_upload(LocalTlsServer& server, std::atomic<int>& received) {
  // The handler refers to the server and the counter of the caller, so both must live as long as
  // the server can still take requests.
  server.server().Post(R"(/api/v1/collection/ns/upload)",
                       [&](const httplib::Request&, httplib::Response& response) {
                         // Counted before the hold, so a count above zero tells the test that an
                         // upload is under way. The 30 seconds exceed the ten that
                         // run_and_stop_when waits at most.
                         ++received;
                         server.hold_for(std::chrono::seconds(30));
                         response.set_content("late", "text/plain");
                       });
  server.start();
}

// Runs the job and presses the window's Stop (every task of the job's loop cancelled at once)
// as soon as `ready` holds, or after ten seconds. True when the job ended as stopped.
bool run_and_stop_when(Orchestrator& orchestrator, const std::function<bool()>& ready) {
  bool cancelled = false;
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    // The coroutine reads its captures from this closure, not from its own frame. The closure is
    // therefore a named local that outlives the task, not a temporary gone at the first
    // suspension.
    auto press_stop = [&]() -> Awaitable<void> {
      // 1000 rounds of 0.01 seconds make the ten seconds. After that Stop is pressed anyway, so a
      // condition that never comes true leads to failed expectations and not to a hang.
      for (int i = 0; i < 1000 && !ready(); ++i) co_await runtime::sleep_for(0.01);
      loop.cancel_all_tasks();
    };
    auto stop = runtime::spawn(loop, press_stop());
    try {
      co_await orchestrator.run(loop, JobSettings{});
    } catch (const runtime::Cancelled&) {
      // Caught inside the coroutine, so that run() returns normally and the caller can go on to
      // check the lines and the console.
      cancelled = true;
    }
  });
  return cancelled;
}

}  // namespace

TEST(Orchestrator, writes_the_interim_and_final_report_formats) {
  struct Case {
    // The three numbers are successful, failed and attempted, in that order: {2, 1, 3} is reported
    // as 3 attempted, 2 successful, 1 failed.
    UploadStats stats;
    double seconds_ago;
    Orchestrator::Report kind;
    std::string expected;
  };
  // With nothing attempted the success rate is 0.00 and not a division by zero. Otherwise it is
  // successful over attempted, 2 / 3 = 66.67%, and the speed is attempted over seconds, 100 / 40 =
  // 2.50.
  const std::vector<Case> cases = {
      {{0, 0, 0},
       0.0,
       Orchestrator::Report::Progress,
       "\n  Upload Progress update:\n- Time elapsed: 0.00s\n- Total attempted: 0\n- Successful: 0\n"
       "- Failed: 0\n- Success rate: 0.00%\n- Processing rate: 0.00 pages/second\n        "},
      // Shorter than a second: the rate is divided by 1.
      {{2, 1, 3},
       0.5,
       Orchestrator::Report::Final,
       "\n  Final Upload results:\n- Time elapsed: 0.50s\n- Total attempted: 3\n- Successful: 2\n"
       "- Failed: 1\n- Success rate: 66.67%\n- Processing rate: 3.00 pages/second\n        "},
      {{97, 3, 100},
       40.0,
       Orchestrator::Report::Progress,
       "\n  Upload Progress update:\n- Time elapsed: 40.00s\n- Total attempted: 100\n"
       "- Successful: 97\n- Failed: 3\n- Success rate: 97.00%\n- Processing rate: 2.50 "
       "pages/second\n        "},
  };
  for (const auto& c : cases) {
    WindowLines window;
    Orchestrator orchestrator(job_settings(window, false),
                              fake_crawl(std::make_shared<FakeCrawlState>()));
    // A few milliseconds pass between here and the report; they do not reach two decimals.
    orchestrator.log_progress(c.stats, runtime::now() - c.seconds_ago - 0.001, c.kind);
    // Elapsed times are masked on both sides. The effect of seconds_ago is still checked through
    // the processing rate, which is derived from it.
    EXPECT_THAT(window.lines(),
                ElementsAre(std::regex_replace(c.expected, std::regex("Time elapsed: [0-9.]+s"),
                                               "Time elapsed: Ts")));
    // Writing a report, even the final one, does not mark the job as done; the flag is false after
    // run(), as the discovery test checks.
    EXPECT_EQ(orchestrator.processing(), true);
  }
}

TEST(Orchestrator, drops_lines_when_no_window_callback_is_set) {
  Orchestrator orchestrator(OrchestratorSettings{}, fake_crawl(std::make_shared<FakeCrawlState>()));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  orchestrator.log("nobody listens");
  // Without a callback the line is dropped altogether; it does not fall back to the console.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The defaults: discovery mode is on, so uploading has to be asked for, and the queue's 100
  // places are twice the batch size of 50.
  EXPECT_EQ(orchestrator.batch_size(), 50);
  EXPECT_EQ(orchestrator.max_concurrent_uploads(), 10);
  EXPECT_TRUE(orchestrator.discovery_mode());
  EXPECT_EQ(orchestrator.upload_queue().capacity(), 100u);
}

// The middle record has empty content and must be reported as failed, while its neighbours are
// reported as crawled. The uploader is given an address that cannot be reached, so an attempted
// upload could not succeed here.
TEST(Orchestrator, discovery_mode_reports_every_page_and_uploads_nothing) {
  auto crawl = std::make_shared<FakeCrawlState>();
  crawl->records = {page("https://site.example/a"), page("https://site.example/b", ""),
                    page("https://site.example/c")};
  WindowLines window;
  Orchestrator orchestrator(job_settings(window, true), fake_crawl(crawl),
                            uploads_to(upload_test::unreachable_base_url(), "unused"));

  // The job's console lines go to standard error. They carry a level and a logger name in front,
  // which the window's lines do not have.
  testing::internal::CaptureStderr();
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    co_await orchestrator.run(loop, JobSettings{});
  });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_THAT(window.lines(),
              ElementsAre("Discovery Mode: Successfully crawled https://site.example/a",
                          "Discovery Mode: Failed to crawl https://site.example/b",
                          "Discovery Mode: Successfully crawled https://site.example/c",
                          "Discovery mode complete. Time elapsed: Ts"));
  EXPECT_THAT(
      console,
      HasSubstr(
          "INFO:crawler.startup:Discovery Mode: Successfully crawled https://site.example/a\n"));
  EXPECT_THAT(
      console,
      HasSubstr("ERROR:crawler.startup:Discovery Mode: Failed to crawl https://site.example/b\n"));
  EXPECT_LT(console.find("INFO:crawler.startup:Waiting for workers to finish...\n"),
            console.find("INFO:crawler.startup:All workers finished.\n"));
  // find() gives npos, the largest value, for a line that is missing, so the comparison above
  // would hold without this one. Its presence needs a check of its own.
  EXPECT_THAT(console, HasSubstr("INFO:crawler.startup:All workers finished.\n"));
  EXPECT_FALSE(orchestrator.processing());
}

TEST(Orchestrator, upload_mode_with_no_page_writes_the_interim_then_the_final_report) {
  WindowLines window;
  Orchestrator orchestrator(job_settings(window, false),
                            fake_crawl(std::make_shared<FakeCrawlState>()),
                            uploads_to(upload_test::unreachable_base_url(), "unused"));

  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    co_await orchestrator.run(loop, JobSettings{});
  });

  // The exact list fixes the order too: the interim report belongs to the end of the crawl, the
  // final one to the end of the workers.
  EXPECT_THAT(window.lines(),
              ElementsAre(report("Upload Progress update:", 0, 0, 0, "0.00", "0.00"),
                          report("Final Upload results:", 0, 0, 0, "0.00", "0.00")));
}

// The error reaches the caller of run() only after the workers have been waited for and the last
// line written. No interim report appears, since that one belongs to a crawl that ends normally.
TEST(Orchestrator, a_crawl_failure_passes_on_after_the_closing_steps_and_the_final_report) {
  struct Case {
    bool discovery_mode;
    std::string final_line;
  };
  const std::vector<Case> cases = {
      {false, report("Final Upload results:", 0, 0, 0, "0.00", "0.00")},
      {true, "Discovery mode complete. Time elapsed: Ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.discovery_mode ? "discovery mode" : "upload mode");
    auto crawl = std::make_shared<FakeCrawlState>();
    crawl->ending = Ending::Failing;
    WindowLines window;
    Orchestrator orchestrator(job_settings(window, c.discovery_mode), fake_crawl(crawl),
                              uploads_to(upload_test::unreachable_base_url(), "unused"));
    // Stays empty when nothing is thrown, so the comparison below also catches an error that was
    // swallowed.
    std::string failure;

    testing::internal::CaptureStderr();
    run([&](runtime::EventLoop& loop) -> Awaitable<void> {
      try {
        co_await orchestrator.run(loop, JobSettings{});
      } catch (const scraper::SessionError& error) {
        failure = error.what();
      }
    });
    std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(failure, "Missing required setting: urls");
    // Compared whole, to show that the job does not log the crawl's error itself but leaves that
    // to its caller.
    EXPECT_EQ(console,
              "INFO:crawler.startup:Waiting for workers to finish...\n"
              "INFO:crawler.startup:All workers finished.\n");
    EXPECT_THAT(window.lines(), ElementsAre(c.final_line));
  }
}

TEST(Orchestrator, uploads_every_page_and_counts_pages_without_content_as_failed) {
  LocalTlsServer server;
  // Atomic because the handler runs on a thread of the server while the test reads the count on
  // its own.
  std::atomic<int> received{0};
  server.server().Post(R"(/api/v1/collection/ns/upload)",
                       [&](const httplib::Request&, httplib::Response& response) {
                         ++received;
                         response.set_content("ok", "text/plain");
                       });
  server.start();
  auto crawl = std::make_shared<FakeCrawlState>();
  crawl->records = {page("https://site.example/1"), page("https://site.example/empty", ""),
                    page("https://site.example/2"), page("https://site.example/3")};
  WindowLines window;
  Orchestrator orchestrator(job_settings(window, false), fake_crawl(crawl),
                            uploads_to(server.url(""), server.ca_file()));

  testing::internal::CaptureStderr();
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    co_await orchestrator.run(loop, JobSettings{});
  });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_EQ(received.load(), 3);
  std::vector<std::string> lines = window.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines, testing::Contains("Failed to crawl page: https://site.example/empty"));
  // The page without content counts as failed but not as attempted: 3 attempted and 3 successful
  // give 100.00% beside 1 failed. The speed is 3 / 1 = 3.00 because a job shorter than a second is
  // divided by 1.
  EXPECT_EQ(lines.back(), report("Final Upload results:", 3, 3, 1, "100.00", "3.00"));
  EXPECT_THAT(
      console,
      HasSubstr("ERROR:crawler.startup:Failed to crawl page: https://site.example/empty\n"));
  // The uploader's own lines go to the job's sink too.
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.starts_with("Successfully uploaded "); }),
            3);
}

TEST(Orchestrator, an_unchanged_page_goes_nowhere_and_only_a_stored_upload_counts_as_uploaded) {
  LocalTlsServer server;
  std::atomic<int> received{0};
  // The form field html_links holds the page's address, which lets one handler refuse one page
  // with 400 and accept the others.
  server.server().Post(R"(/api/v1/collection/ns/upload)", [&](const httplib::Request& request,
                                                              httplib::Response& response) {
    ++received;
    const bool refused =
        request.get_file_value("html_links").content.find("/refused") != std::string::npos;
    response.status = refused ? 400 : 200;
    response.set_content(refused ? "bad" : "ok", "text/plain");
  });
  server.start();
  // Marks each record as changed and uses its address as identity, so that the list filled by
  // on_uploaded can be compared with addresses.
  auto with_state = [](PageResult record) {
    record.state = state::PageState{};
    record.state->identity = record.url;
    record.change = state::PageChange::Changed;
    return record;
  };
  // This record has no content either, which would normally make it a failed page. The expected
  // line shows that the unchanged mark is looked at first.
  PageResult unchanged = with_state(page("https://site.example/same", ""));
  unchanged.change = state::PageChange::Unchanged;
  auto crawl = std::make_shared<FakeCrawlState>();
  crawl->records = {unchanged, with_state(page("https://site.example/stored")),
                    with_state(page("https://site.example/refused"))};
  WindowLines window;
  OrchestratorSettings settings = job_settings(window, false);
  std::vector<std::string> uploaded;
  // Called with the state of a stored page. A caller that remembers pages here will therefore
  // offer a refused one again in a later job.
  settings.on_uploaded = [&](const state::PageState& page) { uploaded.push_back(page.identity); };
  Orchestrator orchestrator(std::move(settings), fake_crawl(crawl),
                            uploads_to(server.url(""), server.ca_file()));

  testing::internal::CaptureStderr();
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    co_await orchestrator.run(loop, JobSettings{});
  });
  testing::internal::GetCapturedStderr();

  // Two requests arrive, the stored page and the refused one, yet just the first is passed to
  // on_uploaded. Reaching the server is not enough to count.
  EXPECT_EQ(received.load(), 2);
  EXPECT_THAT(uploaded, ElementsAre("https://site.example/stored"));
  EXPECT_THAT(window.lines(),
              testing::Contains(
                  "Unchanged since the last upload, not uploaded: https://site.example/same"));
}

TEST(Orchestrator, a_full_upload_queue_stops_pulling_from_the_crawl) {
  // Declared first and so destroyed last: the limit covers the shutdown of the job and the server
  // as well as the test's own steps.
  Watchdog watchdog(std::chrono::seconds(60));
  LocalTlsServer server;
  std::atomic<int> received{0};
  // Set by the loop's thread and polled by the handler's, hence atomic.
  std::atomic<bool> released{false};
  server.server().Post(R"(/api/v1/collection/ns/upload)",
                       [&](const httplib::Request&, httplib::Response& response) {
                         ++received;
                         while (!released) server.hold_for(std::chrono::milliseconds(20));
                         response.set_content("ok", "text/plain");
                       });
  server.start();
  auto crawl = std::make_shared<FakeCrawlState>();
  for (int i = 0; i < 6; ++i)
    crawl->records.push_back(page("https://site.example/" + std::to_string(i)));
  WindowLines window;
  // One worker and a queue of two records.
  Orchestrator orchestrator(job_settings(window, false, 1, 1), fake_crawl(crawl),
                            uploads_to(server.url(""), server.ca_file()));
  // Starts at a value no count can have, so a sample that was not taken cannot be mistaken for
  // one.
  int handed_over_while_blocked = -1;

  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    // The job runs as a task of its own, which leaves this coroutine free to watch it while it is
    // blocked.
    auto job = runtime::spawn(loop, orchestrator.run(loop, JobSettings{}));
    for (int i = 0; i < 1000 && received == 0; ++i) co_await runtime::sleep_for(0.01);
    // The first upload may arrive before the queue has filled. The pause gives the crawl time to
    // hand over as much as it can, so the number read next has settled.
    co_await runtime::sleep_for(0.3);
    handed_over_while_blocked = crawl->handed_over;
    // The release must come before the join: the handler waits for it, and the job cannot end
    // while its upload is held.
    released = true;
    co_await job.join();
  });

  // One record with the worker, two in the queue; the fourth waits in the crawl.
  EXPECT_EQ(handed_over_while_blocked, 3);
  EXPECT_EQ(received.load(), 6);
  // The speed of 6.00 is 6 / 1, which holds while the whole job, the 0.3-second pause included,
  // stays under one second.
  EXPECT_EQ(window.lines().back(), report("Final Upload results:", 6, 6, 0, "100.00", "6.00"));
}

TEST(Orchestrator, a_stop_with_records_still_queued_ends_the_job_with_its_final_report) {
  Watchdog watchdog(std::chrono::seconds(60));
  LocalTlsServer server;
  std::atomic<int> received{0};
  hold_every_upload(server, received);
  auto crawl = std::make_shared<FakeCrawlState>();
  for (int i = 0; i < 6; ++i)
    crawl->records.push_back(page("https://site.example/" + std::to_string(i)));
  // Keeps the crawl from ending by itself, so that the job can end only through the stop.
  crawl->ending = Ending::WaitingForCancellation;
  WindowLines window;
  Orchestrator orchestrator(job_settings(window, false, 1, 1), fake_crawl(crawl),
                            uploads_to(server.url(""), server.ca_file()));

  testing::internal::CaptureStderr();
  // Three records handed over and one received mean that the worker is busy and both queue places
  // are taken. The crawl is then waiting to hand over the fourth.
  const bool cancelled =
      run_and_stop_when(orchestrator, [&] { return received > 0 && crawl->handed_over >= 3; });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(cancelled);
  // Records left in the queue are accounted for as well. Otherwise a wait for the queue to drain
  // would not return.
  EXPECT_EQ(orchestrator.upload_queue().unfinished_tasks(), 0u);
  // The upload under way was cut short: attempted, neither successful nor failed.
  EXPECT_THAT(window.lines(),
              ElementsAre(report("Final Upload results:", 1, 0, 0, "0.00", "1.00")));
  // Compared whole, so an error line for the upload that was cut short would fail the test.
  EXPECT_EQ(console,
            "INFO:crawler.startup:Waiting for workers to finish...\n"
            "INFO:crawler.startup:All workers finished.\n");
}

// A single worker makes the order certain: the second record can be handled only if the worker
// outlived the failure with the first.
TEST(Orchestrator, a_failure_with_one_record_is_reported_and_the_worker_goes_on) {
  auto crawl = std::make_shared<FakeCrawlState>();
  crawl->records = {page("https://site.example/boom"), page("https://site.example/next")};
  WindowLines window;
  auto record = window.callback();
  OrchestratorSettings job = job_settings(window, true, 50, 1);
  // The line is recorded before the throw, so it still shows in the window. The error line that
  // follows does not match the condition and passes through without a second throw.
  job.log_ui = [record](const std::string& line) {
    record(line);
    if (line == "Discovery Mode: Successfully crawled https://site.example/boom")
      throw std::runtime_error("window gone");
  };
  Orchestrator orchestrator(std::move(job), fake_crawl(crawl),
                            uploads_to(upload_test::unreachable_base_url(), "unused"));

  testing::internal::CaptureStderr();
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    co_await orchestrator.run(loop, JobSettings{});
  });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_THAT(window.lines(),
              ElementsAre("Discovery Mode: Successfully crawled https://site.example/boom",
                          "Error in upload worker: window gone",
                          "Discovery Mode: Successfully crawled https://site.example/next",
                          "Discovery mode complete. Time elapsed: Ts"));
  EXPECT_THAT(console, HasSubstr("ERROR:crawler.startup:Error in upload worker: window gone\n"));
}

// The window's Stop, pressed twice: the second lands while the crawl closes its browser. That
// closing still runs to its end, and the job ends as stopped after its closing steps and its
// final report.
TEST(Orchestrator, a_second_stop_while_the_crawl_closes_its_browser_lets_the_closing_finish) {
  Watchdog watchdog(std::chrono::seconds(60));
  auto crawl = std::make_shared<FakeCrawlState>();
  crawl->records = {page("https://site.example/a"), page("https://site.example/b")};
  crawl->ending = Ending::ClosingItsBrowser;
  WindowLines window;
  Orchestrator orchestrator(job_settings(window, true), fake_crawl(crawl),
                            uploads_to(upload_test::unreachable_base_url(), "unused"));
  int stops = 0;
  bool cancelled = false;

  testing::internal::CaptureStderr();
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    // Used for both stops, once by the waiting task and once through on_closing. The references
    // stay valid because the crawl closes its browser while this coroutine is still running the
    // job.
    auto stop = [&loop, &stops] {
      loop.cancel_all_tasks();
      ++stops;
    };
    // The first stop ends the crawl's long sleep and so starts the closing, which calls this at
    // once. The second cancellation is thus in place before the closing reaches its own sleep.
    crawl->on_closing = stop;
    // The first Stop once both records have been handled and the crawl waits for more.
    auto press_stop = [&]() -> Awaitable<void> {
      while (window.lines().size() < 2) co_await runtime::sleep_for(0.001);
      stop();
    };
    auto first_stop = runtime::spawn(loop, press_stop());
    try {
      co_await orchestrator.run(loop, JobSettings{});
    } catch (const runtime::Cancelled&) {
      cancelled = true;
    }
  });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_EQ(stops, 2);
  // The flag is set after the closing's sleep, so it shows that the second stop did not cut that
  // sleep short.
  EXPECT_TRUE(crawl->browser_closed);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(orchestrator.upload_queue().unfinished_tasks(), 0u);
  EXPECT_THAT(window.lines(),
              ElementsAre("Discovery Mode: Successfully crawled https://site.example/a",
                          "Discovery Mode: Successfully crawled https://site.example/b",
                          "Discovery mode complete. Time elapsed: Ts"));
  // A search and not a whole comparison, since the console also holds a line for each page. The
  // two lines are sought as one text, so nothing may come between them.
  EXPECT_THAT(console, HasSubstr("INFO:crawler.startup:Waiting for workers to finish...\n"
                                 "INFO:crawler.startup:All workers finished.\n"));
}

// A Stop after the crawl has ended, while the closing steps wait for the uploads: the same Stop
// cancels the upload workers, so the queue would never drain. The closing steps end where it
// lands, without a final report, the workers are ended before the uploader closes, and the job
// ends as stopped.
TEST(Orchestrator, a_stop_during_the_closing_steps_ends_them_there_and_the_job_as_stopped) {
  Watchdog watchdog(std::chrono::seconds(60));
  LocalTlsServer server;
  std::atomic<int> received{0};
  hold_every_upload(server, received);
  auto crawl = std::make_shared<FakeCrawlState>();
  // Three records are what one worker and a queue of two can take. The crawl therefore ends
  // although the first upload is held, and two records stay queued behind it.
  for (int i = 0; i < 3; ++i)
    crawl->records.push_back(page("https://site.example/" + std::to_string(i)));
  WindowLines window;
  bool crawl_ended = false;
  OrchestratorSettings settings = job_settings(window, false, 1, 1);
  settings.on_crawl_end = [&crawl_ended] { crawl_ended = true; };
  Orchestrator orchestrator(std::move(settings), fake_crawl(crawl),
                            uploads_to(server.url(""), server.ca_file()));

  testing::internal::CaptureStderr();
  // Both conditions are needed: the end of the crawl puts the job into its closing steps, and a
  // received upload means that those steps have something to wait for.
  const bool cancelled =
      run_and_stop_when(orchestrator, [&] { return crawl_ended && received > 0; });
  std::string console = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(cancelled);
  EXPECT_EQ(crawl->handed_over, 3);
  // The interim report made as the crawl ended, and no final one.
  EXPECT_THAT(window.lines(),
              ElementsAre(report("Upload Progress update:", 0, 0, 0, "0.00", "0.00")));
  // The line about finished workers is absent because the stop lands in the wait that comes before
  // it.
  EXPECT_EQ(console, "INFO:crawler.startup:Waiting for workers to finish...\n");
}
