/*
 * Exercises the registry that decides whether a URL may still be started. The tests call the
 * handler's coroutines on an event loop and check the answers and the seen and processing sets
 * from ordinary code afterwards. Most of them pin one idea: spellings of the same address share a
 * single entry on its way from unknown through processing to seen. Results leave the coroutines
 * through reference parameters, because the lambdas return nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "url/URLHandler.h"
#include "url/UrlError.h"

using quarn::runtime::Awaitable;
using quarn::runtime::EventLoop;
using quarn::url::URLHandler;

namespace {

// Blocks until the coroutine has finished, so the locals it refers to hold their final values when
// the assertions run.
void run(Awaitable<void> main) {
  EventLoop loop;
  loop.run_until_complete(std::move(main));
}

const std::vector<std::string> kForms = {
    "https://site.example/docs",
    "HTTPS://SITE.EXAMPLE/docs/",
    "https://site.example:443/docs//",
};

}  // namespace

TEST(URLHandler, normalizes_like_the_free_function) {
  const URLHandler handler;
  // The base ends in "/", so "about/" is joined below /guide/intro/. The host is lower-cased, and
  // port 443 and the trailing slash are dropped.
  EXPECT_EQ(handler.normalize_url("about/", "https://Docs.Site.example:443/guide/intro/"),
            "https://docs.site.example/guide/intro/about");
  // The root is the exception to dropping trailing slashes: an empty path becomes "/".
  EXPECT_EQ(handler.normalize_url("https://site.example"), "https://site.example/");
}

TEST(URLHandler, queued_urls_are_in_neither_set_until_started) {
  URLHandler handler;
  // Starts as true so that the check for false proves the coroutine really wrote its answer.
  bool seen = true;
  // Parameters are stored in the coroutine frame, whereas captures would stay in the lambda object
  // and tie the coroutine to its lifetime.
  run([](URLHandler& h, bool& out) -> Awaitable<void> {
    out = co_await h.is_seen_or_processing("https://site.example/a");
  }(handler, seen));
  EXPECT_FALSE(seen);
  EXPECT_TRUE(handler.seen_urls().empty());
  EXPECT_TRUE(handler.processing_urls().empty());
}

TEST(URLHandler, mark_as_processing_is_true_once_for_every_form_of_a_url) {
  URLHandler handler;
  std::vector<bool> answers;
  bool seen_while_processing = false;
  run([](URLHandler& h, std::vector<bool>& out, bool& seen) -> Awaitable<void> {
    for (const auto& form : kForms) out.push_back(co_await h.mark_as_processing(form));
    // A fourth spelling, not in kForms, must find the same entry.
    seen = co_await h.is_seen_or_processing("https://site.example/docs/");
  }(handler, answers, seen_while_processing));
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(seen_while_processing);
  EXPECT_EQ(handler.processing_urls(), URLHandler::UrlSet{"https://site.example/docs"});
  EXPECT_TRUE(handler.seen_urls().empty());
}

TEST(URLHandler, completed_urls_are_seen_in_every_form_and_never_processed_again) {
  URLHandler handler;
  std::vector<bool> seen;
  std::vector<bool> processing;
  run([](URLHandler& h, std::vector<bool>& seen, std::vector<bool>& processing) -> Awaitable<void> {
    co_await h.mark_as_processing("https://site.example/docs");
    // Completes the URL under another spelling than it was started with; if the entry were looked
    // up by raw text, it would stay in the processing set.
    co_await h.mark_as_completed("https://site.example/docs/");
    for (const auto& form : kForms) {
      seen.push_back(co_await h.is_seen_or_processing(form));
      processing.push_back(co_await h.mark_as_processing(form));
    }
  }(handler, seen, processing));
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(processing, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(handler.seen_urls(), URLHandler::UrlSet{"https://site.example/docs"});
  EXPECT_TRUE(handler.processing_urls().empty());
}

TEST(URLHandler, completing_a_url_never_marked_processing_records_it_as_seen) {
  URLHandler handler;
  bool refused = false;
  run([](URLHandler& h, bool& refused) -> Awaitable<void> {
    co_await h.mark_as_completed("https://Site.example/x/");
    co_await h.mark_as_completed("https://site.example/x");  // a second copy changes nothing
    refused = !co_await h.mark_as_processing("https://site.example/x");
  }(handler, refused));
  EXPECT_TRUE(refused);
  EXPECT_EQ(handler.seen_urls(), URLHandler::UrlSet{"https://site.example/x"});
  EXPECT_TRUE(handler.processing_urls().empty());
}

TEST(URLHandler, sections_share_an_entry_while_routes_and_queries_make_their_own) {
  URLHandler handler;
  std::vector<bool> answers;
  run([](URLHandler& h, std::vector<bool>& out) -> Awaitable<void> {
    for (const char* url :
         {"https://s.example/page#a", "https://s.example/page#b", "https://s.example/page",
          "https://s.example/#/a", "https://s.example/#/b", "https://s.example/#!/a",
          "https://s.example/page?x=1&y=2", "https://s.example/page?y=2&x=1#c",
          "https://s.example/page?X=1&y=2"}) {
      out.push_back(co_await h.mark_as_processing(url));
    }
  }(handler, answers));
  // The two sections and the bare page are one entry (true, false, false), and the three route
  // fragments are three more. Sorting the query makes y=2&x=1 equal to x=1&y=2, hence the false,
  // while X=1 differs from x=1 in case and starts anew.
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false, true, true, true, true, false, true}));
  EXPECT_TRUE(handler.processing_urls().contains("https://s.example/page"));
}

TEST(URLHandler, concurrent_tasks_start_one_url_once) {
  URLHandler handler;
  int started = 0;
  EventLoop loop;
  loop.run_until_complete([](EventLoop& loop, URLHandler& h, int& started) -> Awaitable<void> {
    // The url is taken by value so that each task owns its text for as long as it is suspended.
    auto worker = [](URLHandler& h, int& started, std::string url) -> Awaitable<void> {
      if (co_await h.mark_as_processing(url)) ++started;
      // Workers that were refused complete the URL as well, so completion can fall between other
      // workers' attempts; the count must stay at 1 all the same.
      co_await h.mark_as_completed(url);
    };
    std::vector<quarn::runtime::Task<void>> tasks;
    // Twelve tasks cycle through the three forms, four tasks for each.
    for (int i = 0; i < 12; ++i) {
      tasks.push_back(quarn::runtime::spawn(loop, worker(h, started, kForms[i % kForms.size()])));
    }
    // Joining every task makes the counts final before the assertions read them.
    for (auto& task : tasks) co_await task.join();
  }(loop, handler, started));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(handler.seen_urls().size(), 1u);
  EXPECT_TRUE(handler.processing_urls().empty());
}

TEST(URLHandler, a_url_that_cannot_be_split_fails_and_releases_the_lock) {
  URLHandler handler;
  bool failed = false;
  bool started_after = false;
  run([](URLHandler& h, bool& failed, bool& started_after) -> Awaitable<void> {
    try {
      co_await h.mark_as_processing("http://[::1/");
    } catch (const quarn::url::UrlError&) {
      failed = true;
    }
    // Uses the same handler after the failure: a lock still held by the failed call would keep
    // this one from finishing.
    started_after = co_await h.mark_as_processing("http://[::1]/");
  }(handler, failed, started_after));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(started_after);
}
