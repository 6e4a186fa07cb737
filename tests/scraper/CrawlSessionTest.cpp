/*
 * Runs whole crawl sessions through CrawlSession and checks what they record, log and throw. The
 * usual test writes a ConfigFile, builds a job with job_for, serves pages from a local server and
 * passes the job to run_session, which blocks until the session ends and returns its records,
 * error text and console output. The two custom sign-in tests must act while the session runs, so
 * they start it on a LoopThread and watch the console or the site's traffic from the test's
 * thread. Where a test looks at the sign-in afterwards, it shares a SignInState with the session
 * through the options.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/ChromiumLocator.h"
#include "browser/ContextOptions.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/LoopThread.h"
#include "runtime/Task.h"
#include "scraper/CrawlSession.h"
#include "support/DevToolsPort.h"
#include "support/LocalServer.h"
#include "support/ProgramRun.h"
#include "support/SlowSite.h"
#include "support/VirtualDisplay.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamControl;
namespace fs = std::filesystem;

namespace {

// Writes a config.json into a folder of its own and removes the folder when it goes.
// SessionOptions gets just the path, so the object must live until the session has ended.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text) {
    dir_ = fs::temp_directory_path() /
           ("quarn-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    std::ofstream(path()) << text;
  }
  ~ConfigFile() { fs::remove_all(dir_); }
  fs::path path() const { return dir_ / "config.json"; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

// Sends standard error to a file while it lives, so that a test can wait for a console line.
class StderrWatch {
 public:
  StderrWatch() {
    // mkstemp writes the real name over the X's, so the array must be writable and path_ is taken
    // after the call.
    char name[] = "/tmp/quarn-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    path_ = name;
    // The duplicate keeps the original standard error reachable while its descriptor points to the
    // file; the destructor puts it back before it closes anything.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrWatch() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
    ::unlink(path_.c_str());
  }
  std::string text() const {
    // A new stream for each call has a read position of its own, so reading does not move the
    // place where the next line is written.
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // True once `line` has been written; false when `timeout` passes first.
  bool wait_for(const std::string& line, std::chrono::seconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The text is read before the clock is checked, so a line that is already there counts even
    // when the time has run out.
    while (text().find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string path_;
};

struct SessionRun {
  std::vector<PageResult> records;
  std::string failure;
  std::string console;
};

// Runs one session on a loop of its own and blocks until it ends. A std::exception becomes text in
// the result, so that a test can check the records and the console of a failed session too.
SessionRun run_session(std::optional<JobSettings> job, SessionOptions options) {
  SessionRun run;
  ::testing::internal::CaptureStderr();
  runtime::EventLoop loop;
  try {
    loop.run_until_complete([](runtime::EventLoop& loop, std::optional<JobSettings> job,
                               SessionOptions options, SessionRun& run) -> Awaitable<void> {
      // A local of the coroutine, so the consumer and its reference to run stay alive across the
      // co_await below.
      auto consume = [&run](PageResult record) -> Awaitable<StreamControl> {
        run.records.push_back(std::move(record));
        co_return StreamControl::Continue;
      };
      co_await CrawlSession::start_scraper_streaming(loop, std::move(job), consume,
                                                     std::move(options));
    }(loop, std::move(job), std::move(options), run));
  } catch (const std::exception& e) {
    run.failure = e.what();
  }
  // Reached on failure as well: a capture left open would make the next CaptureStderr abort the
  // program.
  run.console = ::testing::internal::GetCapturedStderr();
  return run;
}

// The file name of the executable the crawl's headless browser was launched from.
std::string headless_executable(const std::string& console) {
  // Cuts the path out between the two marks. For "Launching Chromium: /usr/bin/chromium
  // (headless)" start is 0, end is 37 and the first mark is 20 long, so 17 characters are taken
  // and the file name is chromium. With no launch line the result is empty.
  const std::string before = "Launching Chromium: ", after = " (headless)";
  const auto start = console.find(before);
  if (start == std::string::npos) return "";
  const auto end = console.find(after, start);
  return std::filesystem::path(console.substr(start + before.size(), end - start - before.size()))
      .filename()
      .string();
}

JobSettings job_for(const std::vector<std::string>& urls) {
  JobSettings job;
  job.urls = urls;
  // Depth 0 keeps a crawl to the given pages; tests that follow links set it to 1.
  job.depth = 0;
  job.page_limit = 10;
  job.workers = 2;
  return job;
}

}  // namespace

TEST(CrawlSession, load_config_reports_each_kind_of_bad_file) {
  struct Case {
    std::optional<std::string> text;  // absent: no file
    std::string message_start;
  };
  std::vector<Case> cases = {
      {std::nullopt, "Configuration file 'config.json' not found."},
      {"", "Error parsing configuration file: [json.exception.parse_error.101]"},
      {"{\"a\": ", "Error parsing configuration file: "},
      {"[1, 2]", "Configuration file 'config.json' does not hold a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<missing>"));
    ConfigFile file(c.text.value_or(""));
    // The missing file is absent.json, next to the file that was written, yet the expected message
    // still says config.json: its wording does not follow the path.
    fs::path path = c.text ? file.path() : file.path().parent_path() / "absent.json";
    try {
      CrawlSession::load_config(path);
      ADD_FAILURE() << "no failure";
    } catch (const ConfigError& e) {
      // rfind from position 0 gives 0 just when the message starts with the text; what the JSON
      // parser adds after it is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
  }
  ConfigFile good(R"({"exclude_domains": ["a.example"], "b": 1})");
  EXPECT_EQ(CrawlSession::load_config(good.path())["exclude_domains"][0], "a.example");
}

TEST(CrawlSession, the_source_tree_config_is_found_from_a_build_in_it) {
  auto path = CrawlSession::default_config_path();
  EXPECT_EQ(path.filename(), "config.json");
  EXPECT_TRUE(fs::exists(path)) << path;
}

TEST(CrawlSession, a_missing_config_fails_before_any_browser_starts) {
  SessionOptions options;
  options.config_path = fs::temp_directory_path() / "quarn-no-such-dir" / "config.json";
  auto run = run_session(job_for({"http://127.0.0.1:1/"}), options);
  EXPECT_EQ(run.failure, "Configuration file 'config.json' not found.");
  // A launch would write its line to standard error, so an empty console shows that no browser was
  // started.
  EXPECT_EQ(run.console, "");
}

TEST(CrawlSession, a_bad_content_selector_fails_before_any_browser_starts) {
  ConfigFile file(R"({"content_selectors": {"main": ["#content", "##x"]}})");
  SessionOptions options;
  options.config_path = file.path();
  JobSettings job = job_for({"http://127.0.0.1:1/"});
  // Without a job, the file's areas apply; with one that carries bad areas, those fail alike.
  auto run = run_session(std::nullopt, options);
  EXPECT_EQ(run.failure.rfind("Content area 'main': Invalid CSS selector '##x': ", 0), 0u)
      << run.failure;
  job.content_selectors = settings::ContentSelectors{{"nav", {" ", ""}}};
  auto carried = run_session(job, options);
  EXPECT_EQ(carried.failure, "Content area 'nav' has no selector");
  EXPECT_EQ(run.console + carried.console, "");
}

TEST(CrawlSession, the_file_supplies_only_what_the_job_does_not_carry) {
  test_support::LocalServer server;
  server.server().Get("/home", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<html><body><div id="content"><a href="https://blocked.example/x">b</a>
        <a href="https://partner.example/x">p</a></div><main><a href="/main-link">m</a></main></body></html>)",
                    "text/html");
  });
  server.start();
  // The file's exclude_domains apply; its content_selectors are hidden by the job's absent value.
  ConfigFile file(
      R"({"exclude_domains": ["Blocked.example"], "content_selectors": {"main": ["main"]}, "depth": 5})");
  SessionOptions options;
  options.config_path = file.path();
  JobSettings job = job_for({server.url("/home")});
  job.content_selectors = std::nullopt;
  auto run = run_session(job, options);
  ASSERT_EQ(run.records.size(), 1u) << run.failure;
  // The page keeps its internal link in main and its external ones in #content. No internal link
  // is found, so the file's main area was not used; of the external ones blocked.example is
  // dropped although the file spells it Blocked.example.
  EXPECT_TRUE(run.records[0].links.internal.empty());
  ASSERT_EQ(run.records[0].links.external.size(), 1u);
  EXPECT_EQ(run.records[0].links.external[0].href, "https://partner.example/x");
  EXPECT_NE(run.console.find("INFO:crawler.scraper:Scraping finished.\n"), std::string::npos);
  // Chromium's headless shell where the system has one (its full browser where not), unless the
  // file says otherwise.
  const auto headless =
      browser::ChromiumLocator::find_on_path(browser::ChromiumBuild::HeadlessShell);
  ASSERT_TRUE(headless.has_value());
  EXPECT_EQ(headless_executable(run.console), headless->filename().string());
}

TEST(CrawlSession, keep_workers_comes_from_the_file_unless_the_job_carries_it) {
  struct Case {
    std::optional<bool> job;
    int most_in_flight;
  };
  std::vector<Case> cases = {
      {std::nullopt, 2},  // as a job from the window, which never carries the key
      {false, 1},
  };
  ConfigFile file(R"({"keep_workers": true})");
  SessionOptions options;
  options.config_path = file.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job ? "the job carries false" : "the job carries nothing");
    // Three pages of a second each (the start page two); the start page links to the other two.
    test_support::SlowSite site(3, 2, std::chrono::milliseconds(1000),
                                std::chrono::milliseconds(2000));
    JobSettings job = job_for({site.url(0)});
    job.depth = 1;
    job.options.keep_workers = c.job;
    auto run = run_session(job, options);
    EXPECT_EQ(run.records.size(), 3u) << run.failure;
    // With the file's true both linked pages load at once on the job's two workers. With the job's
    // false the count stays at 1, although the job still asks for two.
    EXPECT_EQ(site.most_in_flight(), c.most_in_flight);
  }
}

TEST(CrawlSession, the_file_turns_crawl_options_on_for_a_job_that_carries_none) {
  test_support::LocalServer server;
  const std::string copy =
      "<html><body><div id='content'>one document, two paths</div></body></html>";
  server.server().Get("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><link rel='canonical' href='/b'></head><body></body></html>",
                    "text/html");
  });
  server.server().Get("/b", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>b<img src='/pic.png'></body></html>", "text/html");
  });
  std::atomic<int> pictures{0};
  server.server().Get("/pic.png", [&pictures](const httplib::Request&, httplib::Response& res) {
    ++pictures;
    res.set_content("", "image/png");
  });
  for (const char* path : {"/copy/", "/copy/index.html"}) {
    server.server().Get(path, [copy](const httplib::Request&, httplib::Response& res) {
      res.set_content(copy, "text/html");
    });
  }
  server.start();
  ConfigFile file(
      R"({"follow_canonical": true, "skip_duplicate_content": true, "block_resources": ["image"],
          "full_browser": true})");
  SessionOptions options;
  options.config_path = file.path();
  JobSettings job =
      job_for({server.url("/a"), server.url("/copy/"), server.url("/copy/index.html")});
  job.workers = 1;
  auto run = run_session(job, options);
  std::vector<std::string> urls;
  for (const auto& record : run.records) urls.push_back(record.url);
  // /a is left out in favour of /b, which it names as canonical and which comes after the start
  // pages. /copy/index.html has the same text as /copy/ and is dropped, so three start URLs give
  // two records. The job's single worker keeps this order fixed.
  EXPECT_EQ(urls, (std::vector<std::string>{server.url("/copy/"), server.url("/b")}))
      << run.failure;
  // full_browser makes the headless crawl take the executable found without an argument, where the
  // default asks for the headless shell.
  EXPECT_EQ(headless_executable(run.console),
            browser::ChromiumLocator::find_on_path()->filename().string());
}

TEST(CrawlSession, the_file_turns_robots_and_sitemaps_on_for_a_job_that_carries_neither) {
  test_support::LocalServer server;
  server.server().Get("/robots.txt", [&server](const httplib::Request&, httplib::Response& res) {
    // /listed can be reached just through this sitemap, as no page links to it, and /blocked just
    // through the links, so the recorded URLs show which of the two settings worked.
    res.set_content("User-agent: *\nDisallow: /blocked\nSitemap: " + server.url("/map.xml") + "\n",
                    "text/plain");
  });
  server.server().Get("/map.xml", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content("<urlset><url><loc>" + server.url("/listed") + "</loc></url></urlset>",
                    "application/xml");
  });
  for (const char* path : {"/", "/blocked", "/listed"}) {
    server.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><div id='content'><a href='/blocked'>b</a></div></body></html>",
                      "text/html");
    });
  }
  server.start();
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    // The job is the same in both rounds, so the file alone makes the difference. Off, the crawl
    // records / and the linked /blocked; on, /blocked is held back and the sitemap adds /listed.
    ConfigFile file(on ? R"({"respect_robots": true, "use_sitemaps": true})" : "{}");
    SessionOptions options;
    options.config_path = file.path();
    JobSettings job = job_for({server.url("/")});
    job.workers = 1;
    job.depth = 1;
    auto run = run_session(job, options);
    std::set<std::string> urls;
    for (const auto& record : run.records) urls.insert(record.url);
    const std::set<std::string> expected =
        on ? std::set<std::string>{server.url("/"), server.url("/listed")}
           : std::set<std::string>{server.url("/"), server.url("/blocked")};
    EXPECT_EQ(urls, expected) << run.failure;
  }
}

TEST(CrawlSession, a_missing_required_setting_closes_the_browser_and_names_the_key) {
  ConfigFile file("{}");
  SessionOptions options;
  options.config_path = file.path();
  JobSettings job = job_for({"http://127.0.0.1:1/"});
  job.urls = std::nullopt;
  auto run = run_session(job, options);
  // The missing key is found later than a bad config file: there the console stays empty, while
  // here the closing line is logged although the session fails.
  EXPECT_EQ(run.failure, "Missing required setting 'urls'");
  EXPECT_NE(run.console.find("INFO:crawler.scraper:Scraping finished.\n"), std::string::npos);
}

TEST(CrawlSession, an_automatic_sign_in_seeds_the_crawl_with_its_cookie) {
  test_support::VirtualDisplay display;
  test_support::LocalServer server;
  server.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=signed-in; Path=/");
    res.set_content("<html><body>welcome</body></html>", "text/html");
  });
  server.server().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
    // The page puts into its title whether the sign-in's cookie came with the request, so the
    // record shows it.
    bool signed_in = req.get_header_value("Cookie").find("sid=signed-in") != std::string::npos;
    res.set_content(std::string("<html><head><title>") + (signed_in ? "member" : "guest") +
                        "</title></head><body>x</body></html>",
                    "text/html");
  });
  server.start();
  ConfigFile file("{}");
  SessionOptions options;
  options.config_path = file.path();
  // run_session takes the options by value, but the copies share this object, so the test can read
  // the state after the session.
  options.sign_in_state = std::make_shared<quarn::scraper::SignInState>();
  JobSettings job = job_for({server.url("/private")});
  job.auth_url = server.url("/login");
  job.custom_login = false;
  auto run = run_session(job, options);
  ASSERT_EQ(run.records.size(), 1u) << run.failure << run.console;
  EXPECT_EQ(run.records[0].metadata.title, "member");
  EXPECT_NE(run.console.find("INFO:crawler.scraper:launching browsers for login\n"),
            std::string::npos);
  EXPECT_NE(run.console.find("INFO:crawler.scraper:login complete\n"), std::string::npos);
  ASSERT_TRUE(options.sign_in_state->current().has_value());
  // A later job without a sign-in starts from an empty browser state: nothing reads it.
  options.sign_in_state->clear();
  EXPECT_FALSE(options.sign_in_state->current().has_value());
}

TEST(CrawlSession, a_sign_in_that_cannot_load_fails_with_the_sign_in_message) {
  test_support::VirtualDisplay display;
  ConfigFile file("{}");
  SessionOptions options;
  options.config_path = file.path();
  // Starting and stopping a server gives a port on which nothing listens any more, so the
  // connection is refused. The URL is taken before the stop, while the server still has its port.
  test_support::LocalServer closed;
  closed.start();
  std::string target = closed.url("/login");
  closed.stop();
  JobSettings job = job_for({target});
  job.auth_url = target;
  job.options.page_timeout = 2000;  // the sign-in's navigations take the job's time-out
  auto run = run_session(job, options);
  // The message is the general one; the network error itself goes to the console, once when the
  // first navigation falls back and once when the sign-in gives up.
  EXPECT_EQ(run.failure, "Can not authenticate using provided auth url");
  EXPECT_NE(
      run.console.find("INFO:crawler.scraper:Networkidle timeout during login, falling back to "
                       "domcontentloaded: net::ERR_CONNECTION_REFUSED"),
      std::string::npos);
  EXPECT_NE(run.console.find("ERROR:crawler.scraper:Browser launch or authentication error: "
                             "net::ERR_CONNECTION_REFUSED"),
            std::string::npos);
  EXPECT_EQ(run.console.find("Scraping finished."), std::string::npos);
}

TEST(CrawlSession, stop_during_a_custom_sign_in_ends_the_wait_and_every_browser) {
  // Helpers of a killed browser are handed to this process, so none can hide.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Set on the loop's thread and read here after the join. It stands outside the block because it
  // is checked once the display, the server and the thread are gone.
  std::atomic<bool> cancelled{false};
  {
    test_support::VirtualDisplay display;
    test_support::LocalServer server;
    server.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>sign in here</body></html>", "text/html");
    });
    server.start();
    ConfigFile file("{}");
    SessionOptions options;
    options.config_path = file.path();
    JobSettings job = job_for({server.url("/p")});
    job.auth_url = server.url("/login");
    job.custom_login = true;

    // run_session blocks and shows the console just at the end; this test has to see a line while
    // the session waits.
    StderrWatch console;
    runtime::LoopThread thread;
    // The coroutine uses the job, the options and the flag by reference, so the join below must
    // come before they go out of scope.
    thread.start([&](runtime::EventLoop& loop) -> Awaitable<void> {
      auto consume = [](PageResult) -> Awaitable<StreamControl> {
        co_return StreamControl::Continue;
      };
      try {
        co_await CrawlSession::start_scraper_streaming(loop, job, consume, options);
      } catch (const runtime::Cancelled&) {
        cancelled = true;
      }
    });
    // The visible browser has opened the sign-in page and waits for the person.
    EXPECT_TRUE(
        console.wait_for("INFO:crawler.scraper:Waiting for user to complete custom login...\n",
                         std::chrono::seconds(60)))
        << console.text();
    // The wait is an EXPECT, so a missing line still leads here, and the thread is stopped and
    // joined before the test ends.
    thread.handle().cancel_all_tasks();
    thread.join();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(test_support::ProgramRun::no_children_left())
      << "a browser process outlived the stop";
}

namespace {

// What the sign-in site's pages reported, from the servers' threads.
struct SignInTraffic {
  std::mutex mutex;
  std::set<std::string> marks;  // pages that have stored all they store
  std::string popup_agent;

  void mark(const std::string& page) {
    std::lock_guard lock(mutex);
    marks.insert(page);
  }
  bool all_marked() {
    std::lock_guard lock(mutex);
    // The three are callback, widget and popup; /login and /idp send no mark. As marks is a set, a
    // page that reports twice counts once.
    return marks.size() == 3;
  }
};

// A sign-in as real sites shape it: the site sends the person through an identity provider on
// another origin, which keeps a session of its own in local storage and sends them back; the
// site stores its token in local storage, frames a widget of a third origin and opens a pop-up
// of a fourth, each of which stores something too; the pop-up closes itself.
void add_sign_in_site(test_support::LocalServer& site, test_support::LocalServer& other,
                      SignInTraffic& traffic) {
  // The ports are known once the servers have started, so the handlers ask for them.
  struct Origins {
    test_support::LocalServer* site;
    test_support::LocalServer* other;
    std::string site_origin() const { return "http://127.0.0.1:" + std::to_string(site->port()); }
    std::string idp_origin() const { return "http://localhost:" + std::to_string(site->port()); }
    std::string widget_origin() const {
      return "http://localhost:" + std::to_string(other->port());
    }
    std::string popup_origin() const { return "http://127.0.0.1:" + std::to_string(other->port()); }
  } o{&site, &other};
  auto page = [](httplib::Response& res, const std::string& body) {
    res.set_content("<html><body>" + body + "</body></html>", "text/html");
  };
  auto& s = site.server();
  s.Get("/login", [=](const httplib::Request&, httplib::Response& res) {
    page(res, "<script>location.replace('" + o.idp_origin() + "/idp')</script>");
  });
  s.Get("/idp", [=](const httplib::Request&, httplib::Response& res) {
    // stale is stored and then cleared, so a capture that follows writes but misses clear() would
    // show it; idp_session is what must remain.
    page(res,
         "<script>localStorage.setItem('stale', '1'); localStorage.clear();"
         " localStorage.setItem('idp_session', 'abc');"
         " location.replace('" +
             o.site_origin() + "/callback')</script>");
  });
  s.Get("/callback", [=](const httplib::Request&, httplib::Response& res) {
    // An overwritten value and a removed key put setItem and removeItem to the test: token must
    // end as secret-token and gone must not appear. The mark is sent last, after the page has
    // stored its items.
    page(res, "<iframe src='" + o.widget_origin() +
                  "/widget'></iframe><script>localStorage.setItem('token', 'old');"
                  " localStorage.setItem('token', 'secret-token');"
                  " localStorage.setItem('gone', 'x'); localStorage.removeItem('gone');"
                  " window.open('" +
                  o.popup_origin() + "/popup'); fetch('/mark?page=callback');</script>");
  });
  s.Get("/mark", [&traffic](const httplib::Request& req, httplib::Response& res) {
    traffic.mark(req.get_param_value("page"));
    res.set_content("ok", "text/plain");
  });
  s.Get("/private", [=](const httplib::Request&, httplib::Response& res) {
    // The script runs while the page loads, so the recorded title tells whether the crawl's
    // browser started with the token.
    res.set_content(
        "<html><head><script>document.title = localStorage.getItem('token') || 'signed out';"
        "</script></head><body>x</body></html>",
        "text/html");
  });
  // no-cors lets pages of other origins send the mark without permission from the site, and
  // finally runs the next step whether or not the request succeeded. The pop-up passes
  // window.close(), so it does not close before its mark is done.
  auto mark_then = [o](const std::string& name, const std::string& then) {
    return "fetch('" + o.site_origin() + "/mark?page=" + name + "', {mode: 'no-cors'}).finally(" +
           "() => { " + then + " });";
  };
  o.other->server().Get("/widget", [=](const httplib::Request&, httplib::Response& res) {
    // Stored by the frame's first script, which may run before the browser reports on the
    // frame's process.
    page(res, "<script>localStorage.setItem('widget', 'ready'); addEventListener('load', () => { " +
                  mark_then("widget", "") + " });</script>");
  });
  o.other->server().Get("/popup",
                        [=, &traffic](const httplib::Request& req, httplib::Response& res) {
                          {
                            std::lock_guard lock(traffic.mutex);
                            traffic.popup_agent = req.get_header_value("User-Agent");
                          }
                          page(res, "<script>localStorage.setItem('popup', 'seen'); " +
                                        mark_then("popup", "window.close();") + "</script>");
                        });
}

}  // namespace

TEST(CrawlSession, a_custom_sign_in_keeps_the_local_storage_of_pages_closed_before_the_capture) {
  test_support::VirtualDisplay display;
  test_support::LocalServer site;
  test_support::LocalServer other;
  SignInTraffic traffic;
  add_sign_in_site(site, other, traffic);
  site.start();
  other.start();
  ConfigFile file("{}");
  test_support::DevToolsPort person;
  SessionOptions options;
  options.config_path = file.path();
  options.sign_in_state = std::make_shared<quarn::scraper::SignInState>();
  // The argument lets the test find and close pages in the session's browser from outside, in the
  // person's place.
  options.layer.extra_args = {person.launch_arg()};
  JobSettings job = job_for({site.url("/private")});
  job.auth_url = site.url("/login");
  job.custom_login = true;

  SessionRun run;
  {
    StderrWatch console;
    runtime::LoopThread thread;
    thread.start([&](runtime::EventLoop& loop) -> Awaitable<void> {
      auto consume = [&run](PageResult record) -> Awaitable<StreamControl> {
        run.records.push_back(std::move(record));
        co_return StreamControl::Continue;
      };
      try {
        co_await CrawlSession::start_scraper_streaming(loop, job, consume, options);
      } catch (const std::exception& e) {
        run.failure = e.what();
      }
    });
    // Once every page has stored what it stores, the person closes the sign-in page almost at
    // once, well within the second between two captures.
    for (int i = 0; i < 3000 && !traffic.all_marked(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above gives the pages up to 3000 times 20 ms, one minute. The pop-up's mark comes
    // before it closes itself, so a short pause follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto shown = person.pages_showing("/callback");
    // If a mark is missing or the page is not found exactly once, there is nothing certain to
    // close; the session is then cancelled, as it could otherwise wait on and hold up the join.
    bool closed = traffic.all_marked() && shown.size() == 1;
    if (closed) {
      person.close_target(shown[0]);
    } else {
      thread.handle().cancel_all_tasks();
    }
    thread.join();
    run.console = console.text();
    // Asserted after the join, because a failed ASSERT leaves the function at once and the thread
    // uses its locals.
    ASSERT_TRUE(closed) << shown.size() << " sign-in pages shown\n" << run.console;
  }

  // The crawl is signed in: its page reads the token that the closed page stored.
  ASSERT_EQ(run.records.size(), 1u) << run.failure << run.console;
  EXPECT_EQ(run.records[0].metadata.title, "secret-token");
  EXPECT_NE(run.console.find("INFO:crawler.scraper:login complete\n"), std::string::npos);
  // The pop-up is opened by a page, not by the session, and still has to send the same user agent
  // as a default context.
  EXPECT_EQ(traffic.popup_agent, browser::ContextOptions().user_agent);

  auto state = options.sign_in_state->current();
  ASSERT_TRUE(state.has_value());
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Keyed by origin, so the order in which origins were captured does not matter. The maps must be
  // equal, so a leftover stale or gone, the old token, or a fifth origin fails the test too.
  std::map<std::string, Items> origins;
  for (const auto& origin : state->origins) origins[origin.origin] = origin.local_storage;
  std::map<std::string, Items> expected = {
      {"http://127.0.0.1:" + std::to_string(site.port()), {{"token", "secret-token"}}},
      {"http://localhost:" + std::to_string(site.port()), {{"idp_session", "abc"}}},
      {"http://localhost:" + std::to_string(other.port()), {{"widget", "ready"}}},
      {"http://127.0.0.1:" + std::to_string(other.port()), {{"popup", "seen"}}},
  };
  EXPECT_EQ(origins, expected) << run.console;
}
