/*
 * Runs AsyncWorker with small coroutine jobs and compares, as an ordered list of strings, what its
 * callbacks received. make_worker connects the callbacks to one Reports list, which the test reads
 * once wait_finished has returned. The first test tables jobs that finish or throw; the next two
 * cancel a job that sleeps, once during its wait and once right after start; the last makes a
 * callback itself throw. In each case the list ends with a single "completed".
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/Error.h"
#include "gui/AsyncWorker.h"
#include "runtime/Clock.h"

using namespace quarn;
using namespace quarn::gui;
using namespace std::chrono_literals;

namespace {

// What a job thread reported, in order, from whatever thread it reported it.
class Reports {
 public:
  void add(std::string report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  // Returns a copy made under the lock, so a caller compares a stable list even if a job thread
  // adds another report meanwhile.
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  // Mutable so that the const all() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
};

// The callbacks hold reports by reference, so it has to outlive the worker; the tests declare it
// first, which destroys it last.
std::unique_ptr<AsyncWorker> make_worker(Reports& reports, JobFunction job) {
  settings::JobSettings config;
  config.urls = std::vector<std::string>{"https://example.com"};
  return std::make_unique<AsyncWorker>(
      config, [&reports] { reports.add("completed"); },
      [&reports](const std::string& line) { reports.add("log: " + line); },
      [&reports](const std::string& error) { reports.add("error: " + error); },
      [&reports] { reports.add("token expired"); }, std::move(job));
}

runtime::Awaitable<void> fail_with(std::string text) {
  // The co_await makes this function a coroutine, so the throw surfaces where the job is awaited
  // and not in the call that creates it.
  co_await runtime::sleep_for(0);
  throw std::runtime_error(text);
}

runtime::Awaitable<void> fail_with_error(ErrorKind kind, std::string text) {
  co_await runtime::sleep_for(0);
  throw Error(kind, text);
}

// Raises the flag before sleeping, so a test that sees it knows the job body has been entered. The
// coroutine takes its own shared_ptr, which keeps the flag alive in its frame.
runtime::Awaitable<void> wait_for_cancellation(std::shared_ptr<std::atomic<bool>> started) {
  *started = true;
  co_await runtime::sleep_for(3600);
}

}  // namespace

TEST(AsyncWorker, every_way_a_job_ends_becomes_lines_and_one_completion_notice) {
  struct Case {
    std::string name;
    JobFunction job;
    std::vector<std::string> reports;
  };
  std::vector<Case> cases;
  cases.push_back({"finishes",
                   [](settings::JobSettings config, LogUi log_ui) -> runtime::Awaitable<void> {
                     log_ui("crawling " + config.urls->front());
                     co_return;
                   },
                   {"log: crawling https://example.com", "completed"}});
  cases.push_back({"fails",
                   [](settings::JobSettings, LogUi) { return fail_with("boom"); },
                   {"error: Error: boom", "completed"}});
  cases.push_back({"token expired in any case",
                   [](settings::JobSettings, LogUi) { return fail_with("401: Expired Token"); },
                   {"token expired", "completed"}});
  cases.push_back({"token expired by kind, whatever its text",
                   [](settings::JobSettings, LogUi) {
                     // The text lacks the word "expired", so only the kind can turn this into the
                     // token notice.
                     return fail_with_error(ErrorKind::TokenExpired, "401: token refused");
                   },
                   {"token expired", "completed"}});
  cases.push_back({"another kind is an error line",
                   [](settings::JobSettings, LogUi) {
                     return fail_with_error(ErrorKind::Network, "connection refused");
                   },
                   {"error: Error: connection refused", "completed"}});
  cases.push_back({"cannot sign in to the site",
                   [](settings::JobSettings, LogUi) {
                     return fail_with("Can not authenticate using provided auth url");
                   },
                   {"error: Error: Can not authenticate using provided auth url", "completed"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports reports;
    auto worker = make_worker(reports, c.job);
    worker->start();
    ASSERT_TRUE(worker->wait_finished(60s));
    EXPECT_EQ(reports.all(), c.reports);
  }
}

TEST(AsyncWorker, stop_cancels_the_job_at_its_wait) {
  Reports reports;
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto worker = make_worker(
      reports, [started](settings::JobSettings, LogUi) { return wait_for_cancellation(started); });
  worker->stop();  // before start: nothing to stop
  worker->start();
  while (!*started) std::this_thread::sleep_for(1ms);
  worker->stop();
  ASSERT_TRUE(worker->wait_finished(60s));
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"log: Operation cancelled", "completed"}));
  worker->stop();  // after the loop has closed: no effect, no failure
  EXPECT_EQ(reports.all().size(), 2u);
}

// stop() follows start() with no wait for the flag, so it may arrive before the job has begun; the
// reports must be the same as for a job cancelled in its sleep.
TEST(AsyncWorker, a_stop_before_the_loop_runs_still_cancels_the_job) {
  Reports reports;
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto worker = make_worker(
      reports, [started](settings::JobSettings, LogUi) { return wait_for_cancellation(started); });
  worker->start();
  worker->stop();
  ASSERT_TRUE(worker->wait_finished(60s));
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"log: Operation cancelled", "completed"}));
}

TEST(AsyncWorker, a_failure_outside_the_job_is_a_thread_error) {
  Reports reports;
  std::atomic<int> error_calls{0};
  AsyncWorker worker(
      settings::JobSettings{}, [&reports] { reports.add("completed"); },
      [&reports](const std::string& line) { reports.add("log: " + line); },
      [&](const std::string& error) {
        // The job's "boom" makes the first call, which reads 0 and throws out of the callback. The
        // worker then calls again with its "Thread error" text; that call reads 1 and is recorded,
        // so "Error: boom" never reaches the list.
        if (error_calls++ == 0) throw std::runtime_error("the window is gone");
        reports.add("error: " + error);
      },
      [&reports] { reports.add("token expired"); },
      [](settings::JobSettings, LogUi) { return fail_with("boom"); });
  worker.start();
  ASSERT_TRUE(worker.wait_finished(60s));
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"error: Thread error: the window is gone", "completed"}));
}
