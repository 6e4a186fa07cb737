/*
 * Checks how sign-in, collection lists, searches, jobs and errors move the window's buttons, log
 * and collection picker. Apart from the last test, the windows run without portal threads, and the
 * tests hand in results by calling the session's and job's handlers directly, as if the portal had
 * answered. Log lines and some effects arrive through the event loop, so a test acts, pumps, and
 * then reads. The usual pattern is to bring a new window into a state, mark the log's length, act,
 * and compare only what came after the mark. The last test replaces these shortcuts with a dev
 * server, a browser sign-in and an actual crawl with upload.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowTesting.h"
#include "browser/Page.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "job/JobRunner.h"
#include "portal/SignInOptions.h"
#include "runtime/Clock.h"
#include "service/ServiceEndpoints.h"
#include "support/DevServerRun.h"
#include "support/LocalServer.h"
#include "support/PortalPerson.h"
#include "support/ProgramRun.h"
#include "support/VirtualDisplay.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;

namespace {

// Sleeps far longer than a test lasts, so the job ends by being cancelled at this suspension point
// and not by itself.
runtime::Awaitable<void> run_until_cancelled() {
  co_await runtime::sleep_for(3600);
}

// Short enough not to slow the tests; they wait for the delayed search, never for a time.
constexpr std::chrono::milliseconds kShortSearchDelay{10};

// A window without a portal whose jobs run until they are stopped, so that a started job keeps
// the buttons where Start put them.
std::unique_ptr<CrawlerApp> make_window() {
  WindowOptions options;
  options.sign_in_at_start = false;
  // With no portal threads, a refresh or search writes its log line but no answer follows; the
  // tests supply the answer themselves, at a moment they choose.
  options.portal_threads = false;
  options.search_delay = kShortSearchDelay;
  options.network = fake_network({{"example.com", "93.184.216.34"}});
  options.job = [](settings::JobSettings, LogUi) { return run_until_cancelled(); };
  auto window = std::make_unique<CrawlerApp>(std::move(options));
  // Delivers what the constructor posted, so that opening lines do not land after a mark taken
  // later by a test.
  pump();
  return window;
}

// Takes the owner before the id, while the struct's braces take the id before the owner; swapping
// them would compile, as both are strings.
CollectionEntry entry(const std::string& name, const std::string& owner, const std::string& id) {
  return CollectionEntry{name, id, owner};
}

// The order matters: a fresh list selects its first entry, so "Docs" is the default choice and
// "Wiki" is one that can only come from a deliberate pick.
const std::vector<CollectionEntry> kOwn = {entry("Docs", "me", "ns-docs"),
                                           entry("Wiki", "me", "ns-wiki")};

std::vector<std::string> lines_after(const CrawlerApp& window, size_t mark) {
  auto lines = log_lines(window);
  // The clamp keeps the iterator inside the vector when the log is shorter than the mark; the
  // result is then empty.
  return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(mark, lines.size())),
                                  lines.end());
}

struct Buttons {
  bool start;
  bool stop;
  bool logout;

  bool operator==(const Buttons&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages, so a failed
// row shows the three states by name.
void PrintTo(const Buttons& b, std::ostream* os) {
  *os << "{start " << b.start << ", stop " << b.stop << ", logout " << b.logout << "}";
}

Buttons buttons_of(const CrawlerApp& window) {
  return {window.widgets().start_button()->isEnabled(), window.widgets().stop_button()->isEnabled(),
          window.widgets().logout_button()->isEnabled()};
}

// Sets the widgets directly, past the window's own rules, so the window's idea of whether a job is
// running does not change.
void force_buttons(CrawlerApp& window, Buttons buttons) {
  window.widgets().start_button()->setEnabled(buttons.start);
  window.widgets().stop_button()->setEnabled(buttons.stop);
  window.widgets().logout_button()->setEnabled(buttons.logout);
}

// `SignedInWithout` still has a token; it differs from `SignedOut` in that the portal has
// answered, with an empty list.
enum class Session { SignedOut, SignedInWithout, SignedInWith };

// Brings a fresh window into a starting state through the window's own operations.
void reach(CrawlerApp& window, bool discovery, Session session) {
  // Signing in comes before leaving discovery mode, so the handler for the mode switch already
  // sees the token and the selected collection.
  if (session != Session::SignedOut) {
    window.session().handle_login_success(
        "tok-1", session == Session::SignedInWith ? kOwn : std::vector<CollectionEntry>{});
    pump();
  }
  // A fresh window starts in discovery mode, so one click is enough to leave it and none is needed
  // to stay.
  if (!discovery) {
    window.widgets().discovery_mode_checkbox()->click();
    pump();
  }
}

const std::string kLoadedLine = "Login successful, collections loaded";
const std::string kNoneLine =
    "Login successful, but no collections were found. You cannot start indexing without a "
    "collection in non discovery mode.";

struct Row {
  const char* name;
  bool discovery;   // the mode before the action
  Session session;  // signed in with or without collections (the first one is selected)
  Buttons before;   // forced just before the action, so that "unchanged" can be seen
  std::function<void(CrawlerApp&)> action;
  Buttons after;
  std::vector<std::string> lines;  // the log lines the action adds
};

// Each row runs in its own window, and the buttons are forced to a known pattern just before the
// action. That is how a button the event must leave alone is told from one that it sets: rows for
// the same event start Stop once on and once off, or Start once on and once off, and expect it
// kept.
TEST(SessionControls, each_event_sets_the_buttons_and_lines_of_the_table) {
  const bool on = true;
  const bool off = false;
  auto click_discovery = [](CrawlerApp& w) { w.widgets().discovery_mode_checkbox()->click(); };
  auto sign_in_with = [](CrawlerApp& w) { w.session().handle_login_success("tok-2", kOwn); };
  auto sign_in_without = [](CrawlerApp& w) { w.session().handle_login_success("tok-2", {}); };
  // Two entries with the same display text make one choice; the count is of the entries.
  auto found_two = [](CrawlerApp& w) {
    w.session().handle_search_results(
        {entry("Shared", "ann", "ns-1"), entry("Shared", "ann", "ns-2")});
  };
  auto found_none = [](CrawlerApp& w) { w.session().handle_search_results({}); };
  auto logout = [](CrawlerApp& w) { w.widgets().logout_button()->click(); };
  // Qt emits `activated` when a person picks an item, not when code changes the index, so the
  // signal is sent by hand after the index is set.
  auto choose_second = [](CrawlerApp& w) {
    w.widgets().client_collection_input()->setCurrentIndex(1);
    emit w.widgets().client_collection_input()->activated(1);
  };
  auto clear = [](CrawlerApp& w) { w.widgets().clear_button()->click(); };
  auto refresh = [](CrawlerApp& w) { w.widgets().refresh_button()->click(); };
  auto type_search = [](CrawlerApp& w) {
    QTest::keyClicks(w.widgets().search_entry(), "wi");
    // The search starts after a short delay, so the action waits for its line; otherwise the log
    // would be read too early.
    ASSERT_TRUE(pump_until([&] { return has_line(w, "Searching collections for 'wi'..."); }));
  };
  auto start = [](CrawlerApp& w) {
    w.widgets().url_input()->setPlainText("https://example.com/");
    w.widgets().start_button()->click();
  };
  auto start_nothing_valid = [](CrawlerApp& w) {
    w.widgets().url_input()->setPlainText("not a url");
    w.widgets().start_button()->click();
  };
  auto stop = [](CrawlerApp& w) { w.widgets().stop_button()->click(); };
  // Reports the finish for the latest job, though no job was started in this row; the handler
  // alone sets the buttons.
  auto finished = [](CrawlerApp& w) { w.jobs().handle_worker_finished(w.jobs().latest_job()); };
  auto error = [](CrawlerApp& w) { w.jobs().handle_error("Failed to fetch collections: 500"); };

  // Reading one row: in "discovery off, signed in without collections" the window has a token and
  // an empty list, and all three buttons are forced on. The click leaves discovery mode, where
  // Start needs a collection, so Start and Stop go off while Logout stays on. Being signed in adds
  // the second log line, which the signed-out row above it does not have. The lines must match in
  // number, text and order.
  const std::vector<Row> rows = {
      {"discovery on",
       off,
       Session::SignedOut,
       {off, on, on},
       click_discovery,
       {on, on, on},
       {"Switching to Discovery Mode"}},
      {"discovery on keeps stop off",
       off,
       Session::SignedOut,
       {off, off, off},
       click_discovery,
       {on, off, off},
       {"Switching to Discovery Mode"}},
      {"discovery off with a collection",
       on,
       Session::SignedInWith,
       {off, on, on},
       click_discovery,
       {on, on, on},
       {}},
      {"discovery off, signed out",
       on,
       Session::SignedOut,
       {on, on, off},
       click_discovery,
       {off, off, off},
       {"Non Discovery Mode: Click refresh button to load your collections"}},
      {"discovery off, signed in without collections",
       on,
       Session::SignedInWithout,
       {on, on, on},
       click_discovery,
       {off, off, on},
       {"Non Discovery Mode: Click refresh button to load your collections",
        "You need to select a collection to start indexing in non discovery mode."}},
      {"sign-in with collections keeps stop",
       off,
       Session::SignedOut,
       {off, on, off},
       sign_in_with,
       {on, on, on},
       {kLoadedLine}},
      {"sign-in with collections, stop off",
       on,
       Session::SignedOut,
       {off, off, off},
       sign_in_with,
       {on, off, on},
       {kLoadedLine}},
      {"sign-in without collections, discovery on",
       on,
       Session::SignedOut,
       {off, on, off},
       sign_in_without,
       {off, off, on},
       {kNoneLine}},
      {"sign-in without collections, discovery on keeps start",
       on,
       Session::SignedOut,
       {on, on, off},
       sign_in_without,
       {on, off, on},
       {kNoneLine}},
      {"refresh result without collections, discovery off",
       off,
       Session::SignedInWith,
       {on, on, off},
       sign_in_without,
       {off, off, on},
       {kNoneLine}},
      {"search found, discovery off, none selected",
       off,
       Session::SignedInWithout,
       {off, on, off},
       found_two,
       {on, on, off},
       {"Found 2 collections"}},
      {"search found nothing, discovery on",
       on,
       Session::SignedInWith,
       {off, off, on},
       found_none,
       {on, off, on},
       {"No collections found matching search term"}},
      {"search found nothing, discovery off",
       off,
       Session::SignedInWith,
       {on, on, on},
       found_none,
       {off, on, on},
       {"No collections found matching search term"}},
      {"logout, discovery on",
       on,
       Session::SignedInWith,
       {off, on, on},
       logout,
       {off, on, off},
       {"Token invalidated.", "Cleared browser state"}},
      {"logout, discovery on keeps start",
       on,
       Session::SignedInWith,
       {on, off, on},
       logout,
       {on, off, off},
       {"Token invalidated.", "Cleared browser state"}},
      {"logout, discovery off",
       off,
       Session::SignedInWith,
       {on, on, on},
       logout,
       {off, on, off},
       {"Token invalidated.", "Cleared browser state"}},
      {"collection chosen",
       off,
       Session::SignedInWith,
       {off, on, off},
       choose_second,
       {off, on, off},
       {}},
      {"clear",
       off,
       Session::SignedInWith,
       {off, on, off},
       clear,
       {off, on, off},
       {"Loading your collections..."}},
      {"clear, signed out", off, Session::SignedOut, {on, off, on}, clear, {on, off, on}, {}},
      {"refresh, signed in",
       off,
       Session::SignedInWith,
       {off, on, off},
       refresh,
       {off, on, off},
       {"Refreshing collections..."}},
      {"refresh, signed out",
       off,
       Session::SignedOut,
       {on, off, on},
       refresh,
       {on, off, on},
       {"Starting login process..."}},
      {"search typed",
       off,
       Session::SignedInWith,
       {off, on, off},
       type_search,
       {off, on, off},
       {"Searching collections for 'wi'..."}},
      {"start",
       on,
       Session::SignedOut,
       {on, off, off},
       start,
       {off, on, off},
       {"Using first URL as authentication URL: https://example.com/",
        "Starting scraper with the following settings:", "URLs:", "  - https://example.com/",
        "Depth: 1, Page Limit: 5", "Auth URL: https://example.com/", "Custom Login Flow: False",
        "Discovery Mode: True", "Allow Cross-Domain Crawling: False"}},
      {"start without a valid url",
       on,
       Session::SignedOut,
       {on, off, on},
       start_nothing_valid,
       {on, off, on},
       {"ERROR: Invalid URL structure: https://not a url",
        "ERROR: No Valid URLs provided to run Crawler"}},
      {"stop",
       on,
       Session::SignedOut,
       {off, on, on},
       stop,
       {on, off, on},
       {"Stopping the indexing process...", "Indexing process stopped"}},
      {"job finished",
       off,
       Session::SignedOut,
       {off, on, off},
       finished,
       {on, off, off},
       {"Indexing process completed"}},
      {"error, discovery on",
       on,
       Session::SignedOut,
       {off, on, off},
       error,
       {on, off, off},
       {"ERROR: Failed to fetch collections: 500"}},
      {"error, collection selected",
       off,
       Session::SignedInWith,
       {off, on, on},
       error,
       {on, off, on},
       {"ERROR: Failed to fetch collections: 500"}},
      {"error, discovery off without collection",
       off,
       Session::SignedInWithout,
       {off, on, on},
       error,
       {off, on, on},
       {"ERROR: Failed to fetch collections: 500"}},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto window = make_window();
    reach(*window, row.discovery, row.session);
    // Must follow `reach`, whose sign-in and mode switch set the buttons themselves and would
    // overwrite the forced pattern.
    force_buttons(*window, row.before);
    // Taken after the setup, so the lines written by signing in or switching modes do not count as
    // the action's.
    size_t mark = log_lines(*window).size();
    row.action(*window);
    // Lets posted lines and delayed updates arrive before the buttons and the log are compared.
    pump();
    EXPECT_EQ(buttons_of(*window), row.after);
    EXPECT_EQ(lines_after(*window, mark), row.lines);
  }
}

TEST(SessionControls, switches_show_and_hide_their_sections) {
  auto window = make_window();
  // `isVisible` is false for any child of a window that is not shown, so the visibility checks
  // below need this.
  window->show();
  window->widgets().advanced_check()->click();
  EXPECT_TRUE(window->widgets().advanced_content()->isVisible());
  window->widgets().custom_login_check()->click();
  window->widgets().cross_domain_check()->click();
  // Collapsing the section treats its two boxes differently: the custom login is switched off,
  // while the cross-domain choice is kept and stays in force unseen.
  window->widgets().advanced_check()->click();
  EXPECT_FALSE(window->widgets().advanced_content()->isVisible());
  EXPECT_FALSE(window->widgets().custom_login_check()->isChecked()) << "collapsing turns it off";
  EXPECT_TRUE(window->widgets().cross_domain_check()->isChecked()) << "kept while hidden";

  window->widgets().discovery_mode_checkbox()->click();
  EXPECT_TRUE(window->widgets().upload_section_shown());
  EXPECT_TRUE(window->widgets().auth_frame()->isVisible());
  EXPECT_EQ(window->widgets().logs()->height_in_lines(), 10);
  // Nobody has signed in, so there is no collection to upload to, and outside discovery mode Start
  // stays off until there is one.
  EXPECT_FALSE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  window->widgets().discovery_mode_checkbox()->click();
  EXPECT_FALSE(window->widgets().upload_section_shown());
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  pump();
  // The three lines are neighbours in the log, so neither the cross-domain box nor collapsing the
  // section wrote a line between them.
  EXPECT_EQ(
      tail(log_lines(*window), 3),
      (std::vector<std::string>{"Custom login flow enabled - manual login will be required",
                                "Non Discovery Mode: Click refresh button to load your collections",
                                "Switching to Discovery Mode"}));
}

TEST(SessionControls, a_result_fills_the_picker_and_a_choice_picks_its_entry) {
  auto window = make_window();
  window->session().handle_search_results({entry("Shared", "ann", "ns-1"),
                                           entry("Wiki", "me", "ns-w"),
                                           entry("Shared", "ann", "ns-2")});
  pump();
  QComboBox* picker = window->widgets().client_collection_input();
  // Three entries make two choices, because the picker merges entries with the same display text:
  // "Shared (ann)" keeps its first place in the list.
  ASSERT_EQ(picker->count(), 2);
  EXPECT_EQ(picker->itemText(0).toStdString(), "Shared (ann)");
  EXPECT_EQ(picker->itemText(1).toStdString(), "Wiki (me)");
  EXPECT_EQ(picker->currentIndex(), 0);
  // The merged choice holds the later of the two entries.
  EXPECT_EQ(window->session().current_collection(), entry("Shared", "ann", "ns-2"));
  // Results are shown without a token too; receiving a list does not count as signing in.
  EXPECT_FALSE(window->session().current_token().has_value());

  picker->setCurrentIndex(1);
  emit picker->activated(1);
  EXPECT_EQ(window->session().current_collection(), entry("Wiki", "me", "ns-w"));

  // Logging out empties the picker and drops the selected collection together, so no upload target
  // is left from the earlier list.
  window->session().logout();
  pump();
  EXPECT_EQ(picker->count(), 0);
  EXPECT_FALSE(window->session().current_collection().has_value());
}

// The browser state of a sign-in to a target site belongs to the window that ran the job:
// its Logout forgets it, and nothing else's.
TEST(SessionControls, logout_forgets_the_windows_own_sign_in_state) {
  auto first = make_window();
  auto second = make_window();
  browser::StorageState state;
  // Both windows get equal content on purpose: only a separate store per window lets one be
  // emptied while the other keeps its state.
  state.origins.push_back({"https://site.example", {{"token", "t"}}});
  first->session().sign_in_state()->store(state);
  second->session().sign_in_state()->store(state);
  ASSERT_NE(first->session().sign_in_state(), second->session().sign_in_state());

  // `click()` does nothing on a disabled button, and no sign-in has enabled Logout in this window.
  first->widgets().logout_button()->setEnabled(true);
  first->widgets().logout_button()->click();
  pump();
  EXPECT_FALSE(first->session().sign_in_state()->current().has_value());
  EXPECT_TRUE(second->session().sign_in_state()->current().has_value());
}

// The choice is remembered by more than the picker, which is emptied while a list is loading. Each
// case starts with "Wiki", the second of the own collections, so falling back to the first entry
// would show up as "ns-docs".
TEST(SessionControls, a_new_list_keeps_the_chosen_collection_while_it_is_listed) {
  auto choose_wiki = [](CrawlerApp& w) {
    QComboBox* picker = w.widgets().client_collection_input();
    int index = picker->findText("Wiki (me)");
    picker->setCurrentIndex(index);
    emit picker->activated(index);
  };
  auto reload = [](CrawlerApp& w) { w.session().handle_login_success("tok-1", kOwn); };
  struct Case {
    const char* what;
    std::function<void(CrawlerApp&)> action;
    std::string chosen;  // namespace id afterwards
  };
  const Case cases[] = {
      {"a refresh result", reload, "ns-wiki"},
      {"a Tab into the search field, then its reload",
       [&](CrawlerApp& w) {
         // Tab types no text, but its key release still counts in the search field; with the field
         // empty, that reloads the own collections.
         QTest::keyClick(w.widgets().search_entry(), Qt::Key_Tab);
         ASSERT_TRUE(pump_until([&] { return has_line(w, "Loading your collections..."); }));
         // The selection is gone while the list loads, and the reload on the next line has to
         // bring it back.
         EXPECT_FALSE(w.session().current_collection().has_value());
         reload(w);
       },
       "ns-wiki"},
      {"Clear, then its reload",
       [&](CrawlerApp& w) {
         w.widgets().clear_button()->click();
         reload(w);
       },
       "ns-wiki"},
      {"a search result that lists it after another",
       [](CrawlerApp& w) {
         // "Alpha" comes first, so the result shows that the earlier choice wins over the default
         // of the first entry.
         w.session().handle_search_results(
             {entry("Alpha", "me", "ns-alpha"), entry("Wiki", "me", "ns-wiki")});
       },
       "ns-wiki"},
      {"an empty result, then one that lists it again",
       [&](CrawlerApp& w) {
         // Even an empty list in between does not make the window forget the choice; it is
         // selected again once a later list holds it.
         w.session().handle_login_success("tok-1", {});
         pump();
         reload(w);
       },
       "ns-wiki"},
      {"a result that no longer lists it",
       [](CrawlerApp& w) {
         // "Wiki" is missing here, so the selection falls back to the first entry, "ns-docs".
         w.session().handle_login_success(
             "tok-1", {entry("Docs", "me", "ns-docs"), entry("New", "me", "ns-new")});
       },
       "ns-docs"},
      {"Logout, then someone's sign-in",
       [&](CrawlerApp& w) {
         // Logout does forget the choice: the next list contains "Wiki", yet its first entry is
         // selected, so one person's pick does not carry over to the next.
         w.widgets().logout_button()->click();
         w.session().handle_login_success("tok-9", kOwn);
       },
       "ns-docs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = make_window();
    window->show();
    reach(*window, false, Session::SignedInWith);
    choose_wiki(*window);
    // Checks the starting point, since a pick that failed to take effect would make the cases that
    // expect "ns-docs" pass for the wrong reason.
    ASSERT_EQ(window->session().current_collection()->namespace_id, "ns-wiki");
    c.action(*window);
    pump();
    ASSERT_TRUE(window->session().current_collection().has_value());
    EXPECT_EQ(window->session().current_collection()->namespace_id, c.chosen);
    // The picker's item and the session's collection must be the same entry, or the person would
    // see one collection and upload to another.
    EXPECT_EQ(window->widgets().client_collection_input()->currentData().value<CollectionEntry>(),
              *window->session().current_collection());
  }
}

// The same events enable or disable Start and Stop when no job runs, as the table above shows. A
// running job overrides those rules, because otherwise a refresh or a search could leave a crawl
// that nobody can stop, or allow a second start.
TEST(SessionControls, while_a_job_runs_stop_stays_enabled_and_start_disabled) {
  struct Case {
    const char* what;
    bool discovery;
    Session session;
    std::function<void(CrawlerApp&)> action;
  };
  const Case cases[] = {
      {"a refresh without collections", true, Session::SignedInWith,
       [](CrawlerApp& w) { w.session().handle_login_success("tok-1", {}); }},
      {"a refresh with collections", true, Session::SignedInWith,
       [](CrawlerApp& w) { w.session().handle_login_success("tok-1", kOwn); }},
      {"discovery mode unticked without a collection", true, Session::SignedOut,
       [](CrawlerApp& w) { w.widgets().discovery_mode_checkbox()->click(); }},
      {"discovery mode ticked", false, Session::SignedInWith,
       [](CrawlerApp& w) { w.widgets().discovery_mode_checkbox()->click(); }},
      {"a search result", false, Session::SignedInWith,
       [](CrawlerApp& w) { w.session().handle_search_results(kOwn); }},
      {"a search without result", false, Session::SignedInWith,
       [](CrawlerApp& w) { w.session().handle_search_results({}); }},
      {"Logout", false, Session::SignedInWith,
       [](CrawlerApp& w) { w.widgets().logout_button()->click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = make_window();
    reach(*window, c.discovery, c.session);
    window->widgets().url_input()->setPlainText("https://example.com/");
    // The click works because the state allows Start in every case: discovery mode is on, or a
    // collection is selected.
    window->widgets().start_button()->click();
    ASSERT_TRUE(window->buttons().job_running());
    c.action(*window);
    pump();
    EXPECT_FALSE(window->widgets().start_button()->isEnabled());
    EXPECT_TRUE(window->widgets().stop_button()->isEnabled());
    EXPECT_TRUE(window->jobs().has_job_thread());

    window->widgets().stop_button()->click();
    // Read without pumping first: once the click returns, the job is no longer counted as running
    // and its thread has been let go.
    EXPECT_FALSE(window->buttons().job_running());
    EXPECT_FALSE(window->jobs().has_job_thread());
    EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
    // The cancelled job still posts its closing line later, and the test waits for it before the
    // window is destroyed.
    pump_until([&] { return has_line(*window, "Indexing process completed"); });
  }
}

// A failed refresh takes the error path, which stops the running job with its other threads:
// the buttons then follow the error path's rule, not the running job's.
TEST(SessionControls, a_portal_error_during_a_job_stops_it_through_the_error_path) {
  auto window = make_window();
  reach(*window, true, Session::SignedInWith);
  window->widgets().url_input()->setPlainText("https://example.com/");
  window->widgets().start_button()->click();
  ASSERT_TRUE(window->buttons().job_running());
  // Called directly because there are no portal threads here that could fail by themselves.
  window->jobs().run_error_path("Collections Error: refused");
  pump();
  EXPECT_TRUE(has_line(*window, "ERROR: Collections Error: refused"));
  EXPECT_FALSE(window->buttons().job_running());
  EXPECT_FALSE(window->jobs().has_job_thread());
  // Discovery mode is on, so the error path's rule enables Start without asking for a collection.
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  pump_until([&] { return has_line(*window, "Indexing process completed"); });
}

// ---------------------------------------------------------------- the delayed search

struct SearchWindow {
  // Built before the constructor's body runs, which then signs in and shows this window.
  std::unique_ptr<CrawlerApp> window = make_window();

  explicit SearchWindow(bool signed_in) {
    // Leaves discovery mode, and signs in only if asked, since searching depends on having a
    // token.
    reach(*window, false, signed_in ? Session::SignedInWith : Session::SignedOut);
    window->show();
  }

  QLineEdit* entry() const { return window->widgets().search_entry(); }

  // Lets the pending delayed search run, and the lines it posts.
  void let_delays_pass() const {
    // The timer is single-shot, so it turns inactive when the search has been triggered; the pump
    // afterwards delivers the line that the search posted.
    EXPECT_TRUE(pump_until([&] { return !window->session().search_timer().isActive(); }));
    pump();
  }

  std::vector<std::string> searches(size_t mark) const {
    std::vector<std::string> found;
    for (const auto& line : lines_after(*window, mark)) {
      // Keeps the two kinds of line a delayed search can lead to, by text or by reload, and drops
      // the rest, so the tests compare just the searches and their order.
      if (line.starts_with("Searching collections") || line == "Loading your collections...")
        found.push_back(line);
    }
    return found;
  }
};

TEST(SessionControls, the_search_waits_the_product_delay_unless_told_otherwise) {
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> option;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {"the product's delay", std::nullopt, std::chrono::milliseconds(500)},
      {"a delay of the test's choosing", kShortSearchDelay, kShortSearchDelay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Does not use `make_window`, which sets a short delay of its own and would hide the default.
    WindowOptions options;
    options.sign_in_at_start = false;
    options.portal_threads = false;
    // Left alone when the case has no value, so the default of `WindowOptions` is what gets
    // measured.
    if (c.option) options.search_delay = *c.option;
    CrawlerApp window(std::move(options));
    window.show();
    const QTimer& timer = window.session().search_timer();
    EXPECT_FALSE(timer.isActive());
    QTest::keyClick(window.widgets().search_entry(), Qt::Key_W);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    // Reads the interval from the timer instead of waiting for it, so checking the 500 ms costs no
    // time.
    EXPECT_EQ(timer.intervalAsDuration(), c.delay);
  }
}

// Six key releases leave " wiki " in the field and lead to one search: a release during the delay
// starts the wait again, and the text is trimmed before it is used.
TEST(SessionControls, quick_key_releases_run_one_search_of_the_last_trimmed_text) {
  SearchWindow s(true);
  size_t mark = log_lines(*s.window).size();
  QTest::keyClicks(s.entry(), " wi");
  QTest::keyClicks(s.entry(), "ki ");
  s.let_delays_pass();
  EXPECT_EQ(s.searches(mark), (std::vector<std::string>{"Searching collections for 'wiki'..."}));
}

TEST(SessionControls, a_key_release_without_a_change_searches_again) {
  SearchWindow s(true);
  QTest::keyClicks(s.entry(), "wiki");
  s.let_delays_pass();
  size_t mark = log_lines(*s.window).size();
  // The arrow key changes no text, so the search must hang on key releases and not on a change of
  // the field. The mark is taken after the first search, so one line here means a second search.
  QTest::keyClick(s.entry(), Qt::Key_Left);
  s.let_delays_pass();
  EXPECT_EQ(s.searches(mark), (std::vector<std::string>{"Searching collections for 'wiki'..."}));
}

TEST(SessionControls, an_emptied_search_reloads_the_own_collections) {
  SearchWindow s(true);
  QTest::keyClicks(s.entry(), "w");
  s.let_delays_pass();
  size_t mark = log_lines(*s.window).size();
  QTest::keyClick(s.entry(), Qt::Key_Backspace);
  s.let_delays_pass();
  EXPECT_EQ(s.searches(mark), (std::vector<std::string>{"Loading your collections..."}));
  // The old list is cleared as soon as the reload starts, and stays empty because no portal thread
  // answers in this window.
  EXPECT_EQ(s.window->widgets().client_collection_input()->count(), 0);
  EXPECT_FALSE(s.window->session().current_collection().has_value());
  // Emptying the search drops the list and the selection but not the sign-in.
  EXPECT_EQ(s.window->session().current_token(), std::optional<std::string>("tok-1"));
}

TEST(SessionControls, typing_without_a_token_does_nothing) {
  SearchWindow s(false);
  // Fills the picker without signing in, so there is a list and a selection that the ignored
  // typing could have damaged.
  s.window->session().handle_search_results(kOwn);
  pump();
  size_t mark = log_lines(*s.window).size();
  QTest::keyClicks(s.entry(), "wiki");
  s.let_delays_pass();
  EXPECT_EQ(lines_after(*s.window, mark), std::vector<std::string>{});
  EXPECT_EQ(s.window->widgets().client_collection_input()->count(), 2);
  EXPECT_EQ(s.window->session().current_collection(), kOwn.front());
}

// Clear empties the field and reloads at once, without waiting for the timer. The pending search
// was given its text at the last key release, so emptying the field neither cancels it nor changes
// its "wiki", and its line follows the reload's.
TEST(SessionControls, clear_during_the_delay_loads_own_collections_and_the_search_still_runs) {
  SearchWindow s(true);
  size_t mark = log_lines(*s.window).size();
  QTest::keyClicks(s.entry(), "wiki");
  s.window->widgets().clear_button()->click();
  EXPECT_TRUE(s.entry()->text().isEmpty());
  s.let_delays_pass();
  EXPECT_EQ(s.searches(mark), (std::vector<std::string>{"Loading your collections...",
                                                        "Searching collections for 'wiki'..."}));
}

}  // namespace

// ---------------------------------------------------------------- against the dev server

namespace {

// The dev server is started with this value and the window must end up holding the same one, which
// shows that the token travelled through the sign-in page.
const std::string kPortalToken = "window-test-token";

std::vector<std::string> picker_texts(const CrawlerApp& window) {
  std::vector<std::string> texts;
  for (int i = 0; i < window.widgets().client_collection_input()->count(); ++i)
    texts.push_back(window.widgets().client_collection_input()->itemText(i).toStdString());
  return texts;
}

// Counts the HTML files directly inside the folder, without going into subfolders. The error code
// makes a missing folder give an empty iteration, so "nothing uploaded" is 0 and not an exception.
int stored_pages(const std::filesystem::path& folder) {
  int stored = 0;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
    stored += entry.path().extension() == ".html";
  return stored;
}

}  // namespace

TEST(SessionControls, signs_in_through_the_portal_and_uploads_a_site_to_the_chosen_collection) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  const auto data = std::filesystem::temp_directory_path() /
                    ("quarn-window-portal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  std::ofstream(data / "config.json") << "{}";
  // Declared before the server and the window, so the display outlives both, including the
  // browsers opened in between.
  test_support::VirtualDisplay display;
  test_support::DevServerRun service(QUARN_DEVSERVER_PATH, data, kPortalToken);
  // Without an address the server did not come up, and going on would only end in a long wait; its
  // log goes into the message instead.
  ASSERT_FALSE(service.value_of("QUARN_HOME_URL").empty()) << service.log();

  test_support::LocalServer site;
  // The home page links to one further page, so a crawl that follows the link finds exactly two.
  site.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>home</title></head><body><div id='content'>"
        "<a href='/guide'>guide</a></div></body></html>",
        "text/html");
  });
  site.server().Get("/guide", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>guide</title></head><body><div id='content'>"
        "read me</div></body></html>",
        "text/html");
  });
  site.start();

  {
    // The inner scope ends the window before the last check for leftover browsers, which is about
    // what remains after the window is gone.
    WindowOptions options;
    // The test site runs on this machine, and local addresses have to be allowed explicitly for
    // the crawl to reach it.
    options.address_policy = job::AddressPolicy::AllowLocal;
    scraper::SessionOptions session;
    session.config_path = data / "config.json";
    // Uses the real job runner, unlike the other tests, whose job just sleeps.
    options.job = runner_job(job::JobEnvironment{session, {}});
    options.adjust_sign_in = [](portal::SignInOptions& sign_in) {
      // Takes the place of the person who would press the button in the sign-in browser.
      sign_in.person_at_window = test_support::press_sign_in;
    };
    // `sign_in_at_start` is left at its default, so the window begins signing in by itself and the
    // next step only waits for the outcome.
    CrawlerApp window(std::move(options));
    ASSERT_TRUE(pump_until([&] { return has_line(window, "Login successful, collections loaded"); },
                           std::chrono::seconds(120)))
        << window.widgets().logs()->toPlainText().toStdString() << service.log();
    EXPECT_EQ(window.session().current_token(), std::optional<std::string>(kPortalToken));
    EXPECT_TRUE(window.widgets().logout_button()->isEnabled());
    EXPECT_TRUE(test_support::ProgramRun::no_browser_left())
        << "the sign-in browser outlived the sign-in";
    const std::string handbook = "Engineering Handbook (dev@quarn.local)";
    std::vector<std::string> own = picker_texts(window);
    EXPECT_NE(std::find(own.begin(), own.end(), handbook), own.end())
        << ::testing::PrintToString(own);
    // The portal knows this collection, but it belongs to someone else, so the list loaded at
    // sign-in must not offer it.
    EXPECT_EQ(std::find(own.begin(), own.end(), "Shared Research (someone.else@quarn.local)"),
              own.end());

    // Leaves discovery mode, since pages are uploaded to a chosen collection only outside it.
    window.widgets().discovery_mode_checkbox()->click();
    QComboBox* picker = window.widgets().client_collection_input();
    int index = picker->findText(QString::fromStdString(handbook));
    // `findText` gives -1 when nothing matches, and setting that index would clear the selection.
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
    ASSERT_TRUE(window.session().current_collection().has_value());
    EXPECT_EQ(window.session().current_collection()->namespace_id, "ns-eng-001");
    ASSERT_TRUE(window.widgets().start_button()->isEnabled());

    // The service address is fixed once for the whole process. If an earlier test has already
    // settled it, uploads would go to that address and not to this server, so the sign-in part
    // counts and the rest is skipped.
    if (service::ServiceEndpoints::current().base_url() != service.value_of("QUARN_BASE_URL")) {
      GTEST_SKIP() << "another test of this process fixed the service address first; run this "
                      "test on its own (ctest does) for the upload part";
    }
    window.widgets().url_input()->setPlainText(QString::fromStdString(site.url("/")));
    window.widgets().start_button()->click();
    ASSERT_TRUE(pump_until([&] { return has_line(window, "Indexing process completed"); },
                           std::chrono::seconds(120)))
        << window.widgets().logs()->toPlainText().toStdString();
    pump();
    // The home page and the guide it links to make two files, in a folder named after the chosen
    // collection's id; a different collection would leave this count at 0.
    EXPECT_EQ(stored_pages(data / "uploads" / "ns-eng-001"), 2)
        << window.widgets().logs()->toPlainText().toStdString() << service.log();
    EXPECT_TRUE(window.widgets().start_button()->isEnabled());
    EXPECT_FALSE(window.widgets().stop_button()->isEnabled());
  }
  EXPECT_TRUE(test_support::ProgramRun::no_browser_left()) << "a crawl browser outlived the window";
  site.stop();
  // The server works in this folder, so it is stopped before the folder is removed.
  service.stop();
  std::filesystem::remove_all(data);
}
