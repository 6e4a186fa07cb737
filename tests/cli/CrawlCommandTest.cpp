/*
 * Tests the crawl command at three levels: the argument parser alone, the command object run
 * inside the test process with string streams, and the built program started as a child process.
 * Tests that need pages get them from a small web server in the test process, with page numbers
 * chosen so that the expected counts are exact. For a child process the order is start, wait() for
 * the exit status, then judge its two outputs; one test also reads the output earlier to time a
 * signal. Two tests change this process's environment for the child to inherit and undo that
 * afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CrawlArguments.h"
#include "app/CrawlCommand.h"
#include "app/OptionUsage.h"
#include "app/UsageError.h"
#include "settings/OptionTable.h"
#include "support/DevServerRun.h"
#include "support/LocalServer.h"
#include "support/Processes.h"
#include "support/ProgramRun.h"
#include "support/SlowSite.h"

using quarn::app::CrawlArguments;
using quarn::app::CrawlCommand;
using quarn::test_support::DevServerRun;
using quarn::test_support::ProgramRun;

namespace {

// A site of pages that link to two more pages each, without end.
class EndlessSite {
 public:
  EndlessSite() {
    // Page n links to 2n+1 and 2n+2, the numbering of a binary tree: 0 leads to 1 and 2, 1 to 3
    // and 4, 2 to 5 and 6. No two pages share a child, so a crawl of depth d from page 0 can find
    // 2^(d+1) - 1 different pages, which is 3 at depth 1.
    server_.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      long n = std::stol(req.matches[1]);
      res.set_content("<html><head><title>Page " + std::to_string(n) +
                          "</title></head><body><div id='content'><a href='/p/" +
                          std::to_string(2 * n + 1) + "'>a</a><a href='/p/" +
                          std::to_string(2 * n + 2) + "'>b</a></div></body></html>",
                      "text/html");
    });
    // A document that is not HTML. A path without a handler, such as /missing, is answered with
    // 404, which the tests of failed pages rely on.
    server_.server().Get("/file.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("%PDF-1.4\n%%EOF\n", "application/pdf");
    });
    // The handlers are registered before the server starts, so no request can arrive ahead of
    // them.
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  quarn::test_support::LocalServer server_;
};

// Runs the built program with standard error on a terminal (a pseudo-terminal in raw mode, so
// that what the program writes arrives unchanged) and standard output in a file.
class TerminalRun {
 public:
  // Starts the program at once, together with a thread that collects what it writes to the
  // terminal. The output file is named after this process alone, so two of these objects alive at
  // the same time would share one file.
  TerminalRun(const std::string& program, const std::vector<std::string>& args)
      : out_(std::filesystem::temp_directory_path() /
             ("quarn-terminal-" + std::to_string(::getpid()) + ".out")) {
    // O_NOCTTY, here and on the other end, keeps the pseudo-terminal from becoming the controlling
    // terminal of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    // Only the program's standard error may hold the terminal, or its end is never seen.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    const std::string terminal = ::ptsname(master_);
    // Close-on-exec does not reach the child's standard error: dup2 onto descriptor 2 makes a copy
    // without the flag. After the exec the program therefore holds the terminal there and nowhere
    // else.
    int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A terminal's usual output processing turns "\n" into "\r\n". The progress-line test looks
    // for stray "\r" characters and would fail on every line without raw mode.
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    quarn::test_support::CommandLine command(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions are carried out in the child, in the order they were added, before the
    // program starts. O_TRUNC empties a file that an earlier run may have left under the same
    // name.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    int rc = ::posix_spawn(&pid_, command.program(), &actions, nullptr, command.argv(), environ);
    // The parent also gives up its own copy of the terminal end here. While that stayed open, the
    // reader's read() would go on blocking after the program had ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    // posix_spawn returns its error number instead of setting errno. It is looked at only after
    // the clean-up, so the file actions and the terminal end are released on both paths.
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    // The terminal's buffer is small: it is read while the program runs.
    reader_ = std::thread([this] {
      char buffer[4096];
      // Once the last holder of the other end has closed it, read() on Linux fails with EIO
      // instead of returning 0; the condition ends the loop in either case.
      for (ssize_t got; (got = ::read(master_, buffer, sizeof(buffer))) > 0;)
        terminal_.append(buffer, static_cast<size_t>(got));
    });
  }
  ~TerminalRun() {
    // After wait() the thread is already joined. Otherwise it has to end before the descriptor is
    // closed and the string is destroyed, because it uses both.
    if (reader_.joinable()) reader_.join();
    ::close(master_);
    std::filesystem::remove(out_);
  }

  // Returns the exit code, or -1 if a signal ended the program. It may be called once, as a second
  // join() would throw. terminal() may be read only after it has returned: until the join the
  // reader thread is still appending to the same string.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reader_.join();  // the last writer has gone: the read ends
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& terminal() const { return terminal_; }
  // Reads the file afresh on each call, so the text is complete only after wait().
  std::string out() const {
    std::ifstream in(out_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path out_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::string terminal_;
};

// Each line is parsed by itself, and parse() throws on anything that is not JSON, so a single
// stray message among the records fails the calling test.
std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
  return records;
}

}  // namespace

TEST(CrawlArguments, refuses_bad_combinations_with_a_clear_message) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Several rows sit just outside a limit: 11 against 0 to 10, 17 against 1 to 16, 999 against
  // 1000 to 600000. "--limit -1" gets the range message and not the one for a missing value, so a
  // value may begin with a dash. For "image,sound" the message names only the item that is wrong.
  std::vector<Case> cases = {
      {{}, "no start URL given"},
      {{"--depth", "11", "u"}, "--depth takes a whole number from 0 to 10, not '11'"},
      {{"--limit", "-1", "u"}, "--limit takes a whole number from 0 to 5000, not '-1'"},
      {{"--limit"}, "option '--limit' needs a value"},
      {{"--json=yes", "u"}, "option '--json' takes no value"},
      {{"--depth=x", "u"}, "--depth takes a whole number from 0 to 10, not 'x'"},
      {{"--workers", "0", "u"}, "--workers takes a whole number from 1 to 16, not '0'"},
      {{"--workers=17", "u"}, "--workers takes a whole number from 1 to 16, not '17'"},
      {{"--keep-workers=yes", "u"}, "option '--keep-workers' takes no value"},
      {{"--custom-login", "u"}, "--custom-login needs --auth-url"},
      {{"--upload", "u"}, "--upload needs --collection NAMESPACE_ID"},
      {{"--collection", "c", "u"}, "--collection and --collection-name only go with --upload"},
      {{"--token", "t", "u"}, "unknown option '--token'"},
      {{"-x", "u"}, "unknown option '-x'"},
      {{"--content", "u"}, "--content only goes with --json"},
      {{"--idle-wait", "-1", "u"}, "--idle-wait takes a whole number from 0 to 600000, not '-1'"},
      {{"--idle-wait=soon", "u"}, "--idle-wait takes a whole number from 0 to 600000, not 'soon'"},
      {{"--page-timeout", "999", "u"},
       "--page-timeout takes a whole number from 1000 to 600000, not '999'"},
      {{"--block", "image,sound", "u"},
       "--block takes a list of image, media, font and stylesheet, not 'sound'"},
      {{"--block", "", "u"}, "--block takes a list of image, media, font and stylesheet, not ''"},
      {{"--incremental", "u"},
       "--incremental needs a crawl state: a saved job (--job) or --state FILE"},
      {{"--state-reset", "u"}, "--state-reset needs a saved job (--job) or --state FILE"},
      {{"--state"}, "option '--state' needs a value"},
  };
  for (const auto& c : cases) {
    try {
      // The parser has to throw; reaching the next statement is the failure. An exception of
      // another type is not caught here and fails the test as well.
      CrawlArguments::parse(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const quarn::app::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Both commands read "--name value" and "--name=value" alike.
  EXPECT_EQ(CrawlArguments::parse({"--depth=3", "--limit", "9", "u"}).depth, 3);
  // Arguments that belong to no option become the URLs, in the order given. Since depth, limit and
  // workers are not named here, the checks that follow see their defaults: 1, 5 and 4.
  auto parsed = CrawlArguments::parse({"--selector", "main:#a, .b", "--exclude", "/x", "u1", "u2"});
  EXPECT_EQ(parsed.urls, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(parsed.depth, 1);
  EXPECT_EQ(parsed.limit, 5);
  EXPECT_EQ(parsed.workers, 4);
  // An empty optional means the option was not asked for, which is not the same as false.
  EXPECT_EQ(parsed.options.keep_workers, std::nullopt);
  parsed = CrawlArguments::parse({"--workers", "16", "--keep-workers", "u"});
  EXPECT_EQ(parsed.workers, 16);
  EXPECT_EQ(parsed.options.keep_workers, true);
  EXPECT_EQ(CrawlArguments::parse({"--workers=1", "u"}).workers, 1);
  // The crawl options are carried only when asked for: otherwise the defaults file decides.
  EXPECT_EQ(CrawlArguments::parse({"u"}).options, quarn::settings::CrawlOptions{});
  parsed = CrawlArguments::parse({"--canonical", "--skip-duplicates", "--exact-limit", "u"});
  EXPECT_EQ(parsed.options.follow_canonical, true);
  EXPECT_EQ(parsed.options.skip_duplicate_content, true);
  EXPECT_EQ(parsed.options.exact_page_limit, true);
  // Both ends of a range are accepted: 0 is the lowest value of --idle-wait and 600000 the highest
  // of --page-timeout.
  parsed = CrawlArguments::parse(
      {"--idle-wait", "0", "--page-timeout=600000", "--block", "image,font", "u"});
  EXPECT_EQ(parsed.options.idle_wait_ms, 0);
  EXPECT_EQ(parsed.options.page_timeout, 600000);
  EXPECT_EQ(parsed.options.block_resources, (std::vector<std::string>{"image", "font"}));
  parsed = CrawlArguments::parse({"--robots", "--sitemaps", "u"});
  EXPECT_EQ(parsed.options.respect_robots, true);
  EXPECT_EQ(parsed.options.use_sitemaps, true);
}

// Every crawl option's flag sets its option and nothing else, and takes what its kind takes.
TEST(CrawlArguments, every_crawl_option_flag_sets_its_option) {
  using quarn::settings::OptionKind;
  // The table's rows drive the test, so an option added there is covered without a change here. A
  // new kind needs its own case in both switches and, if it takes a value, a line that pushes one.
  for (const auto& row : quarn::settings::option_table()) {
    SCOPED_TRACE(row.flag);
    const std::string flag = row.flag;
    // A crawl state, which --incremental needs and no other option minds.
    std::vector<std::string> args = {"--state", "s.sqlite", flag};
    // The value has to be one that the row accepts: its own upper bound, one known resource type,
    // or "auto", which every Choice row must therefore offer.
    if (row.kind == OptionKind::Milliseconds) args.push_back(std::to_string(row.high));
    if (row.kind == OptionKind::ResourceTypes) args.push_back("stylesheet");
    if (row.kind == OptionKind::Choice) args.push_back("auto");
    args.push_back("u");
    const CrawlArguments parsed = CrawlArguments::parse(args);
    // The row holds pointers to members of CrawlOptions, and its kind tells which of them to use;
    // expected.*row.asked_switch is the field that this flag sets. All else keeps its default, so
    // comparing the whole struct also catches a flag that sets a second option.
    quarn::settings::CrawlOptions expected;
    switch (row.kind) {
      case OptionKind::Switch:
        expected.*row.asked_switch = true;
        break;
      case OptionKind::Milliseconds:
        expected.*row.asked_milliseconds = row.high;
        break;
      case OptionKind::ResourceTypes:
        expected.*row.asked_types = std::vector<std::string>{"stylesheet"};
        break;
      case OptionKind::Choice:
        expected.*row.asked_choice = "auto";
        break;
    }
    EXPECT_EQ(parsed.options, expected);

    std::string refused;
    try {
      // A switch is refused for having a value at all, the other kinds for the value -1: below the
      // range, no resource type, no choice. If nothing is thrown, the text stays empty and matches
      // none of the messages below.
      CrawlArguments::parse({row.kind == OptionKind::Switch ? flag + "=on" : flag + "=-1", "u"});
    } catch (const quarn::app::UsageError& e) {
      refused = e.what();
    }
    switch (row.kind) {
      case OptionKind::Switch:
        EXPECT_EQ(refused, "option '" + flag + "' takes no value");
        break;
      case OptionKind::Milliseconds:
        EXPECT_EQ(refused, flag + " takes a whole number from " + std::to_string(row.low) + " to " +
                               std::to_string(row.high) + ", not '-1'");
        break;
      case OptionKind::ResourceTypes:
        EXPECT_EQ(refused, flag + " takes a list of image, media, font and stylesheet, not '-1'");
        break;
      case OptionKind::Choice:
        EXPECT_EQ(refused,
                  flag + " takes " + quarn::settings::option_choices_text(row) + ", not '-1'");
        break;
    }
  }
}

TEST(CrawlCommand, a_refused_start_url_ends_the_job_before_any_browser) {
  std::ostringstream out, err;
  // Run inside the test process, the command takes the arguments that come after the word "crawl"
  // and writes to the two streams it was given.
  int status = CrawlCommand(out, err).run({"http://127.0.0.1:9/"});
  EXPECT_EQ(status, CrawlCommand::kFailed);
  // Every failure on standard error; standard output carries the command's output alone.
  EXPECT_EQ(out.str(), "");
  // The whole text is compared, so the order counts too: first the errors about the URL, then the
  // hint about --allow-local, last the job's own error.
  EXPECT_EQ(
      err.str(),
      "ERROR: Invalid URL scheme 'http' for URL: http://127.0.0.1:9/, Valid Schemes: [https] \n"
      "ERROR: Only https start URLs are crawled, and this one's scheme is 'http'\n"
      "quarn-indexer crawl: a URL was refused; --allow-local crawls a site on this machine\n"
      "ERROR: No Valid URLs provided to run Crawler\n");

  // A selector that cannot work is a usage error, found before any URL is screened.
  std::ostringstream selector_out, selector_err;
  // What follows the colon is the area's selector. It is empty for "nav:", which is refused, while
  // the trailing comma in "main:#content," draws no message.
  status = CrawlCommand(selector_out, selector_err)
               .run({"--selector", "main:#content,", "--selector", "nav:", "x"});
  EXPECT_EQ(status, CrawlCommand::kUsageError);
  EXPECT_EQ(selector_out.str(), "");
  EXPECT_EQ(selector_err.str(), "ERROR: Content area 'nav' has no selector\n");

  // Even where local sites are allowed, a line that is not a URL is never tried as a host.
  std::ostringstream local_out, local_err;
  status = CrawlCommand(local_out, local_err).run({"--allow-local", "not a url"});
  EXPECT_EQ(status, CrawlCommand::kFailed);
  EXPECT_EQ(local_out.str(), "");
  EXPECT_EQ(local_err.str(),
            "ERROR: Invalid URL structure: https://not a url\n"
            "ERROR: No Valid URLs provided to run Crawler\n");
}

TEST(CrawlCommand, a_discovery_crawl_prints_one_json_record_per_page) {
  EndlessSite site;
  // Depth 1 from page 0 reaches pages 0, 1 and 2, and the limit is 3 as well, so the count is the
  // same whichever bound ends the crawl.
  ProgramRun run(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--json", "--depth", "1", "--limit",
                                      "3", site.url("/p/0")});
  EXPECT_EQ(run.wait(), CrawlCommand::kCompleted) << run.err();
  auto records = json_lines(run.out());
  ASSERT_EQ(records.size(), 3u) << run.out();
  // The start page comes first because the other two are known only from its links.
  EXPECT_EQ(records[0]["url"], site.url("/p/0"));
  EXPECT_EQ(records[0]["metadata"]["title"], "Page 0");
  EXPECT_EQ(records[0]["links"]["internal"].size(), 2u);
  EXPECT_TRUE(records[0].contains("crawl_timestamp"));
  // The page's HTML is left out unless --content asks for it.
  EXPECT_FALSE(records[0].contains("content"));
  // With --json the mode, the statistics and the closing line are on standard error, since
  // standard output carries the records.
  std::string err = run.err();
  EXPECT_NE(err.find("Discovery Mode: True\n"), std::string::npos);
  EXPECT_NE(err.find("    - Successfully crawled: 3\n"), std::string::npos);
  EXPECT_NE(err.find("Discovery mode complete. Time elapsed: "), std::string::npos);
  // The sentence has 26 characters and its newline makes 27, so this also requires that nothing is
  // written after it.
  EXPECT_EQ(err.substr(err.size() - 27), "Indexing process completed\n");
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(CrawlCommand, keep_workers_crawls_with_every_worker_from_one_start_url) {
  // Five pages of a second each (the start page two); the start page links to the other four.
  quarn::test_support::SlowSite site(5, 4, std::chrono::milliseconds(1000),
                                     std::chrono::milliseconds(2000));
  // Once the start page has been read, four pages wait for three workers, and each takes a second,
  // so three requests can overlap. The peak has to be exactly 3: less would mean an idle worker,
  // more a bound that was not kept.
  ProgramRun run(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--keep-workers", "--workers", "3",
                                      "--depth", "1", "--limit", "10", site.url(0)});
  EXPECT_EQ(run.wait(), CrawlCommand::kCompleted) << run.err();
  EXPECT_NE(run.out().find("    - Successfully crawled: 5\n"), std::string::npos) << run.out();
  EXPECT_EQ(site.most_in_flight(), 3);
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(CrawlCommand, with_json_every_page_asked_about_gives_one_line) {
  EndlessSite site;
  // Depth 0 keeps the crawl to the four URLs given, and the default limit of 5 has room for them.
  // The job still counts as completed although two of them fail, because a page was crawled.
  ProgramRun run(QUARN_INDEXER_PATH,
                 {"crawl", "--allow-local", "--json", "--content", "--depth", "0", site.url("/p/0"),
                  site.url("/missing"), "http://127.0.0.1:9/", site.url("/file.pdf")});
  EXPECT_EQ(run.wait(), CrawlCommand::kCompleted) << run.err();
  std::map<std::string, std::string> lines;  // by URL
  std::istringstream out(run.out());
  // Keyed by URL, so the order in which the pages finish does not matter. The raw line is kept,
  // which lets the short records below be compared character by character.
  for (std::string line; std::getline(out, line);) lines[nlohmann::json::parse(line)["url"]] = line;
  ASSERT_EQ(lines.size(), 4u) << run.out();

  // A record, with the page's whole HTML.
  auto record = nlohmann::json::parse(lines[site.url("/p/0")]);
  EXPECT_EQ(record["metadata"]["title"], "Page 0");
  EXPECT_NE(record["content"].get<std::string>().find("<title>Page 0</title>"), std::string::npos);
  // An HTTP error answer gives its status, three failed attempts their failure.
  EXPECT_EQ(lines[site.url("/missing")],
            R"({"url":")" + site.url("/missing") + R"(","status":404})");
  auto failed = nlohmann::json::parse(lines["http://127.0.0.1:9/"]);
  // The two fields are the URL and the error. The error's wording is left open; it only has to be
  // a string with something in it.
  EXPECT_EQ(failed.size(), 2u) << failed;
  ASSERT_TRUE(failed["error"].is_string()) << failed;
  EXPECT_FALSE(failed["error"].get<std::string>().empty());
  // A file the browser would only show in a viewer is no page: it says so, and after the
  // statistics a line counts it.
  EXPECT_EQ(lines[site.url("/file.pdf")], R"({"url":")" + site.url("/file.pdf") +
                                              R"(","skipped":"content type application/pdf"})");
  EXPECT_NE(run.err().find("\nNon-page documents skipped: 1\n"), std::string::npos) << run.err();
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(CrawlCommand, on_a_terminal_the_progress_line_never_shares_a_line_with_another) {
  EndlessSite site;
  // Pages 0, 1 and 2 and /missing make four URLs, within the limit of 5, so each of them is tried.
  TerminalRun run(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--depth", "1", "--limit", "5",
                                       site.url("/p/0"), site.url("/missing")});
  EXPECT_EQ(run.wait(), CrawlCommand::kCompleted) << run.terminal();
  std::string terminal = run.terminal();
  // Each drawing of the progress line is cleared again before anything else is written.
  const std::regex drawn(R"(\rpages crawled: \d+ \(limit 5\)\r\x1b\[K)");
  EXPECT_TRUE(std::regex_search(terminal, drawn)) << terminal;
  // A drawing is a carriage return, the count, another carriage return and ESC [ K, which erases
  // to the end of the line. Once these are cut out, a leftover "pages crawled" or "\r" would mean
  // that other text came between a drawing and its clearing.
  std::string rest = std::regex_replace(terminal, drawn, "");
  EXPECT_EQ(rest.find("pages crawled"), std::string::npos) << rest;
  EXPECT_EQ(rest.find('\r'), std::string::npos) << rest;
  // One line per page: the job's own; the console's notes that repeat it stay hidden.
  EXPECT_EQ(rest, "Page not found (404): " + site.url("/missing") + "\n") << rest;
  std::string out = run.out();
  for (int page = 0; page < 3; ++page) {
    const std::string line =
        "Discovery Mode: Successfully crawled " + site.url("/p/" + std::to_string(page)) + "\n";
    // The second search starts one character after the first match, so each page must be reported
    // exactly once. The newline at the end of the line keeps /p/1 from matching a longer number
    // such as /p/10.
    size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
  }
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(CrawlCommand, a_crawl_in_which_every_page_failed_exits_with_one) {
  EndlessSite site;
  // The only URL answers 404 and depth 0 adds no others, so no page can succeed.
  ProgramRun run(QUARN_INDEXER_PATH,
                 {"crawl", "--allow-local", "--depth", "0", site.url("/missing")});
  EXPECT_EQ(run.wait(), CrawlCommand::kFailed) << run.out() << run.err();
  std::string out = run.out();
  std::string err = run.err();
  EXPECT_NE(out.find("      * 404 Not Found: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(err.find("\nPage not found (404): " + site.url("/missing") + "\n"), std::string::npos)
      << err;
  const std::string ending = "ERROR: No page was crawled: 1 failed\n";
  // Checked with ASSERT because the subtraction below would wrap around on a shorter text and make
  // substr throw.
  ASSERT_GE(err.size(), ending.size());
  EXPECT_EQ(err.substr(err.size() - ending.size()), ending);
  EXPECT_EQ(out.substr(out.size() - 27), "Indexing process completed\n");
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(CrawlCommand, a_browser_that_dies_before_the_crawl_opens_its_pages_fails_the_job) {
  EndlessSite site;
  quarn::app::CrawlEnvironment environment = quarn::app::CrawlEnvironment::real();
  // The hook receives the crawl's browser before any page is opened in it. The negative pid
  // addresses the whole process group, so its helper processes die too. Waiting until the group is
  // gone keeps the crawl from still reaching a browser that is about to end.
  environment.job.session.on_crawl_browser = [](quarn::browser::Browser& browser) {
    ::kill(-browser.pid(), SIGKILL);
    while (quarn::test_support::process_group_alive(browser.pid()))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  std::ostringstream out, err;
  int status =
      CrawlCommand(out, err, environment).run({"--allow-local", "--depth", "1", site.url("/p/0")});
  EXPECT_EQ(status, CrawlCommand::kFailed);
  const std::string text = out.str();
  EXPECT_NE(text.find("    - Total URLs attempted: 0\n"), std::string::npos) << text;
  // The failure goes to standard error, the job's report (with its closing line) to output.
  const std::string failure = "ERROR: Error: No browser page could be opened for the crawl: ";
  // Whichever end of the pipe the loop finds closed first.
  const std::set<std::string> causes = {"Browser closed the DevTools pipe",
                                        "Browser closed the DevTools pipe (Broken pipe)"};
  const std::string errors = err.str();
  auto at = errors.find(failure);
  ASSERT_NE(at, std::string::npos) << errors;
  // The cause is the text between the fixed beginning and the end of that line; it has to be one
  // of the two in the set.
  auto end = errors.find('\n', at);
  ASSERT_NE(end, std::string::npos) << errors;
  EXPECT_EQ(causes.count(errors.substr(at + failure.size(), end - at - failure.size())), 1u)
      << errors;
  const std::string ending = "\nIndexing process completed\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  EXPECT_TRUE(ProgramRun::no_browser_left());
}

TEST(Program, without_a_display_it_says_so_instead_of_aborting) {
  // The child inherits this process's environment: take every way to a display away from it.
  std::vector<std::pair<std::string, std::string>> saved;
  // QT_QPA_PLATFORM is among them because it can select a Qt platform, such as offscreen, that
  // needs no display. Each value is copied into a string before unsetenv, as the pointer from
  // getenv need not outlive that call.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    ::unsetenv(name);
  }
  // Without arguments the program goes to its window, not to a crawl.
  ProgramRun run(QUARN_INDEXER_PATH, {});
  int status = run.wait();
  // The variables are put back as soon as the child has ended. One that was not set before was not
  // saved and so stays unset.
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run.err(),
            "quarn-indexer: no display was found to open the window on; 'quarn-indexer crawl' "
            "runs a job without one\n");
  EXPECT_EQ(run.out(), "");
}

TEST(CrawlCommand, the_usage_gives_the_ranges_and_defaults_the_window_keeps_too) {
  std::ostringstream out, err;
  EXPECT_EQ(CrawlCommand(out, err).run({"--help"}), CrawlCommand::kCompleted);
  const std::string usage = out.str();
  EXPECT_EQ(usage, std::string(CrawlCommand::kUsage));
  // Each text begins with a newline and the indentation, so it has to match from the start of a
  // usage line. The bounds are those in the parser's messages, such as 0 to 10 for --depth, so a
  // changed bound shows up in both tests.
  for (const char* line :
       {"\n  --depth N                    link depth, 0 to 10 (default 1)\n",
        "\n  --limit N                    most URLs queued, 0 to 5000 (default 5)\n",
        "\n  --workers N                  browser pages crawling at once, 1 to 16 (default 4)\n",
        "\n  --page-timeout MS            time-out of each navigation, 1000 to 600000 (default\n"
        "                               60000)\n",
        "\n  --upload --collection ID [--collection-name NAME]\n"
        "                               upload to the collection; the token is read from the\n"
        "                               environment variable QUARN_TOKEN\n"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(err.str(), "");
}

// The crawl options' paragraphs come from their table, after --workers and in its order; no
// line of the usage is wider than 88 columns.
TEST(CrawlCommand, the_usage_describes_every_crawl_option_from_its_table) {
  const std::string usage = CrawlCommand::kUsage;
  // The position starts at --workers and moves on to each entry as it is found, which is how the
  // table's order is enforced.
  size_t previous = usage.find("\n  --workers N ");
  ASSERT_NE(previous, std::string::npos);
  for (const auto& row : quarn::settings::option_table()) {
    const std::string entry = quarn::app::usage_entry(quarn::settings::option_synopsis(row),
                                                      quarn::settings::option_description(row));
    const size_t at = usage.find("\n" + entry);
    // npos is the largest size_t and would pass the comparison with the previous position, so a
    // missing entry needs a check of its own.
    EXPECT_NE(at, std::string::npos) << entry;
    EXPECT_GT(at, previous) << entry;
    previous = at;
  }
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 88u) << line;
  // The loop above expects the text that the table itself yields, so a badly worded row would
  // agree with itself. This entry is written out to pin its wording, column and line breaks.
  EXPECT_NE(usage.find("\n  --idle-wait MS               take a page that has loaded but whose "
                       "network never goes\n"
                       "                               quiet as it stands MS after its load "
                       "event, 0 to 600000\n"
                       "                               (default off)\n"),
            std::string::npos);
}

TEST(CrawlCommand, a_usage_error_exits_with_two) {
  ProgramRun run(QUARN_INDEXER_PATH, {"crawl", "--depth", "x", "https://site.example/"});
  EXPECT_EQ(run.wait(), CrawlCommand::kUsageError);
  // Usage shown because of an error goes to standard error, whereas usage asked for with --help
  // goes to standard output.
  EXPECT_NE(run.err().find("Usage: quarn-indexer crawl [options] URL..."), std::string::npos);
  EXPECT_EQ(run.out(), "");
}

TEST(CrawlCommand, sigint_stops_the_job_like_the_stop_button) {
  EndlessSite site;
  // Levels 0 to 10 of the site hold 2047 pages, fewer than the limit of 5000, which leaves the job
  // plenty to do when the signal comes.
  ProgramRun run(QUARN_INDEXER_PATH,
                 {"crawl", "--allow-local", "--depth", "10", "--limit", "5000", site.url("/p/0")});
  // Wait until pages are being crawled.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The output is polled while the program runs, so that the signal meets a crawl in progress.
  // After the deadline it is sent all the same, and the checks below judge the result.
  while (run.out().find("Successfully crawled") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(), CrawlCommand::kInterrupted);
  std::string out = run.out();
  EXPECT_NE(out.find("\n    Crawl completed in "), std::string::npos) << out << "\nSTDERR:\n"
                                                                      << run.err();
  EXPECT_NE(out.find("Discovery mode complete. Time elapsed: "), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 47), "Operation cancelled\nIndexing process completed\n");
  EXPECT_TRUE(ProgramRun::no_children_left()) << "a browser process outlived the program";
}

TEST(CrawlCommand, an_upload_crawl_reports_what_the_service_stored) {
  EndlessSite site;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  auto data =
      std::filesystem::temp_directory_path() / ("quarn-dev-data-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  DevServerRun service(QUARN_DEVSERVER_PATH, data, "secret-token");
  ::setenv("QUARN_TOKEN", "secret-token", 1);

  // The child gets its environment when it starts, so the token has to be set before this line; it
  // is removed once the run is over, so that later tests do not inherit it.
  ProgramRun run(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--upload", "--collection",
                                      "ns-eng-001", "--collection-name", "Engineering Handbook",
                                      "--depth", "1", "--limit", "3", site.url("/p/0")});
  int status = run.wait();
  ::unsetenv("QUARN_TOKEN");
  EXPECT_EQ(status, CrawlCommand::kCompleted) << run.out() << run.err();

  int stored = 0;
  // Adding the result of the comparison counts the .html files and passes over other files. Pages
  // 0, 1 and 2 should give three.
  for (const auto& entry : std::filesystem::directory_iterator(data / "uploads" / "ns-eng-001"))
    stored += entry.path().extension() == ".html";
  EXPECT_EQ(stored, 3);
  std::string out = run.out();
  EXPECT_NE(out.find("Final Upload results:"), std::string::npos) << out;
  EXPECT_NE(out.find("- Total attempted: 3\n- Successful: 3\n"), std::string::npos) << out;
  // The token never reaches the output.
  EXPECT_EQ(out.find("secret-token"), std::string::npos);
  EXPECT_EQ(run.err().find("secret-token"), std::string::npos);
  // The service is stopped before the folder that holds its data is deleted.
  service.stop();
  std::filesystem::remove_all(data);
}
