/*
 * Drives the window and the options dialog over a temporary home folder, and checks what a saved
 * job keeps, when the person is asked, and what becomes of a job file that cannot be read.
 * `Person` answers for the job name, the confirmation and the options dialog, so the tests run
 * without input. Values go in through the widgets, are saved under `jobs`, and are read back from
 * a second window or from a separate `JobStore`. The callbacks hold a pointer to their `Person`,
 * so it must be declared before the window and must not move while the window is open.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "WindowTesting.h"
#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/OptionsDialog.h"
#include "job/JobStore.h"
#include "settings/OptionTable.h"
#include "support/TempFolder.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;

namespace {

// The person's answers to the saved jobs' questions, and their folder.
struct Person {
  test_support::TempFolder home;
  std::string name_to_give = "docs";
  bool yes = true;
  std::vector<std::string> questions;
  std::function<void(OptionsDialog&)> in_options = [](OptionsDialog&) {};

  WindowOptions options() {
    WindowOptions options;
    options.sign_in_at_start = false;
    options.user_directory = home.path();
    // The members are read when the window asks, not when it is built, so a test can change
    // `name_to_give` or `yes` between two steps of one open window.
    options.ask_job_name = [this](const std::string&) { return std::optional(name_to_give); };
    options.confirm = [this](const std::string& question) {
      // Recorded before the answer is given, so a refused question counts as well as an accepted
      // one.
      questions.push_back(question);
      return yes;
    };
    // `in_options` sets the controls while the dialog exists; returning true then stands for the
    // person accepting it.
    options.show_options = [this](OptionsDialog& dialog) {
      in_options(dialog);
      return true;
    };
    return options;
  }
  // Builds a new store on the same folder at each call, so what a test reads through it does not
  // come from the window's own state.
  job::JobStore store() const { return job::JobStore(home.path() / "jobs"); }
};

void fill_fields(CrawlerApp& window) {
  const WindowLayout& w = window.widgets();
  w.url_input()->setPlainText("https://docs.example.com/\nhttps://blog.example.com/");
  w.exclude_patterns_input()->setPlainText("/archive/\n/print/");
  w.content_selectors_input()->setPlainText("main: #content, div.body\nnav: .sidebar");
  w.depth_input()->setValue(3);
  w.page_limit_input()->setValue(250);
  w.custom_login_check()->setChecked(true);
  w.cross_domain_check()->setChecked(true);
}

// Whether a line of the log pane holds `text`, once the lines posted so far have arrived.
bool has_line_with(const CrawlerApp& window, const std::string& text) {
  // Lines reach the pane through the event loop, so without this a line just posted could be
  // missed.
  pump();
  for (const auto& line : log_lines(window))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// Every field and option set in the window is there again after a restart: the job is saved,
// the window closed, and a new window opens on the job last used.
TEST(SavedJobs, a_saved_job_comes_back_whole_after_a_restart) {
  Person person;
  person.in_options = [](OptionsDialog& dialog) {
    // These boxes have three states: index 0 leaves the option at its default, 1 is On and 2 is
    // Off.
    static_cast<QComboBox*>(dialog.control("respect_robots"))->setCurrentIndex(1);    // On
    static_cast<QComboBox*>(dialog.control("use_sitemaps"))->setCurrentIndex(1);      // On
    static_cast<QComboBox*>(dialog.control("exact_page_limit"))->setCurrentIndex(2);  // Off
    static_cast<QSpinBox*>(dialog.control("page_timeout"))->setValue(30000);
    static_cast<QSpinBox*>(dialog.control("workers"))->setValue(8);
    static_cast<QCheckBox*>(dialog.control("block_resources:image"))->setChecked(true);
    static_cast<QCheckBox*>(dialog.control("allow_local"))->setChecked(true);
  };
  job::JobForm before;
  {
    // The inner scope destroys the first window before the second one opens on the same folder, so
    // the values can only come back through the files.
    auto window = bare_window(person.options());
    EXPECT_FALSE(window->widgets().unsaved_label()->isVisible());
    fill_fields(*window);
    window->saved_jobs().edit_options();
    EXPECT_TRUE(window->saved_jobs().has_unsaved_changes());
    window->widgets().save_job_button()->click();  // no name yet: Save as…
    EXPECT_EQ(window->saved_jobs().job_name(), "docs");
    EXPECT_FALSE(window->saved_jobs().has_unsaved_changes());
    EXPECT_TRUE(has_line_with(*window, "Job saved: docs"));
    before = window->saved_jobs().form();
    EXPECT_EQ(before.options.respect_robots, true);
    EXPECT_EQ(before.options.exact_page_limit, false);
    // An option nobody touched stays empty instead of taking the value of its default, which keeps
    // "not set" apart from "set to false", as `exact_page_limit` is here.
    EXPECT_EQ(before.options.keep_workers, std::nullopt);  // left to config.json
    EXPECT_EQ(before.workers, 8);
    window->on_closing();
  }
  auto window = bare_window(person.options());
  EXPECT_EQ(window->saved_jobs().job_name(), "docs");
  EXPECT_EQ(window->widgets().job_picker()->currentText(), "docs");
  const job::JobForm after = window->saved_jobs().form();
  EXPECT_EQ(after, person.store().load("docs").form);
  EXPECT_EQ(after.options, before.options);
  // Compared line by line because the reloaded text ends in a newline that the typed text lacks;
  // comparing the raw strings would fail on that alone.
  EXPECT_EQ(job::JobAssembler::field_lines(after.url_text),
            job::JobAssembler::field_lines(before.url_text));
  EXPECT_EQ(job::JobAssembler::field_lines(after.exclude_text),
            job::JobAssembler::field_lines(before.exclude_text));
  EXPECT_EQ(after.content_selector_text, "main: #content, div.body\nnav: .sidebar\n");
  EXPECT_EQ(std::tie(after.depth, after.page_limit, after.workers, after.custom_login,
                     after.allow_cross_domain, after.discovery_mode),
            std::tie(before.depth, before.page_limit, before.workers, before.custom_login,
                     before.allow_cross_domain, before.discovery_mode));
  EXPECT_TRUE(window->saved_jobs().allows_local());
  EXPECT_EQ(window->widgets().url_input()->toPlainText(),
            "https://docs.example.com/\nhttps://blog.example.com/\n");
  EXPECT_FALSE(window->saved_jobs().has_unsaved_changes());
  EXPECT_EQ(person.store().load("docs").form.options.use_sitemaps, true);
  window->on_closing();
}

// Switching jobs asks before unsaved changes are lost; Delete asks, removes the file and
// leaves the fields as a job not saved yet.
TEST(SavedJobs, switching_and_deleting_ask_first) {
  Person person;
  auto window = bare_window(person.options());
  fill_fields(*window);
  window->saved_jobs().save_as();
  person.name_to_give = "blog";
  window->widgets().depth_input()->setValue(5);
  window->saved_jobs().save_as();
  // Names come back in alphabetical order: "docs" was saved first, yet "blog" is listed before it.
  EXPECT_EQ(person.store().names(), (std::vector<std::string>{"blog", "docs"}));
  EXPECT_EQ(window->widgets().job_picker()->count(), 2);

  window->widgets().depth_input()->setValue(7);
  // `isVisibleTo` tells whether the label would show if the window did, so the check does not
  // depend on the window being on screen.
  EXPECT_TRUE(window->widgets().unsaved_label()->isVisibleTo(window.get()));
  person.yes = false;
  // A refusal leaves the job and its fields alone, so the depth stays 7; the accepted switch below
  // loads the 3 saved with "docs".
  EXPECT_FALSE(window->saved_jobs().select_job("docs"));
  EXPECT_EQ(window->widgets().depth_input()->value(), 7);
  person.yes = true;
  EXPECT_TRUE(window->saved_jobs().select_job("docs"));
  EXPECT_EQ(window->widgets().depth_input()->value(), 3);
  ASSERT_EQ(person.questions.size(), 2u);
  EXPECT_NE(person.questions[0].find("unsaved changes"), std::string::npos);

  person.yes = false;
  window->widgets().delete_job_button()->click();
  EXPECT_EQ(person.store().names().size(), 2u);
  person.yes = true;
  window->widgets().delete_job_button()->click();
  EXPECT_EQ(person.store().names(), std::vector<std::string>{"blog"});
  EXPECT_EQ(window->saved_jobs().job_name(), "");
  EXPECT_EQ(window->widgets().job_picker()->currentText(), "(new job)");
  // Deleting removes the file but does not reset the fields, so the depth of 3 from "docs" is
  // still there under "(new job)".
  EXPECT_EQ(window->widgets().depth_input()->value(), 3);
  window->on_closing();
}

// A job file that cannot be read costs its line in the log; the window opens with empty fields
// and the file is kept as it was. A name that cannot be a file's is refused.
TEST(SavedJobs, a_bad_job_file_or_name_is_an_error_line_and_nothing_is_lost) {
  Person person;
  std::filesystem::create_directories(person.home.path() / "jobs");
  const auto file = person.home.path() / "jobs" / "broken.json";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // window opens. Both files must exist by then, since the window looks up its last job while
  // opening.
  std::ofstream(file) << "{\"depth\": \"deep\"}";
  std::ofstream(person.home.path() / "window.json") << R"({"last_job": "broken"})";
  auto window = bare_window(person.options());
  EXPECT_TRUE(has_line_with(*window, "ERROR: " + file.string() + ", line 1: Setting 'depth'"));
  EXPECT_EQ(window->widgets().url_input()->toPlainText(), "");

  // Taken as a path from `jobs`, this name would lead to `elsewhere.json` in the home folder,
  // which is why that place is checked below.
  person.name_to_give = "../elsewhere";
  window->saved_jobs().save_as();
  EXPECT_TRUE(has_line_with(*window, "ERROR: A job's name cannot"));
  EXPECT_FALSE(std::filesystem::exists(person.home.path() / "elsewhere.json"));
  // This valid name belongs to the unreadable file, and saving under it must not overwrite what
  // the person might still repair by hand.
  person.name_to_give = "broken";
  window->saved_jobs().save_as();
  EXPECT_TRUE(has_line_with(*window, "kept as it is"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"depth\": \"deep\"}");
  window->on_closing();
}

// The dialog has a control, a label and its help for every option of the table, and the
// values it was opened with; an option left at its default is not part of the job.
TEST(SavedJobs, the_options_dialog_shows_every_option_and_keeps_defaults_out_of_the_job) {
  job::SavedJob saved;
  // Zero and false are real choices here, so the dialog must show "0" and "Off" for them and not
  // take them for options left unset.
  saved.form.options.idle_wait_ms = 0;
  saved.form.options.follow_canonical = false;
  OptionsDialog dialog(saved);
  for (const auto& row : settings::option_table()) {
    std::string key = row.key;
    // This kind of option has a check box per resource type, reached by the option's key, a colon
    // and the type; the image box stands for the group.
    if (row.kind == settings::OptionKind::ResourceTypes) key += ":image";
    QWidget* control = dialog.control(key);
    ASSERT_NE(control, nullptr) << key;
    EXPECT_FALSE(control->accessibleName().isEmpty()) << key;
    EXPECT_FALSE(control->toolTip().isEmpty() && row.kind != settings::OptionKind::ResourceTypes)
        << key;
  }
  EXPECT_EQ(static_cast<QSpinBox*>(dialog.control("idle_wait_ms"))->value(), 0);
  EXPECT_EQ(static_cast<QSpinBox*>(dialog.control("page_timeout"))->text(), "Default (60000)");
  EXPECT_EQ(static_cast<QComboBox*>(dialog.control("follow_canonical"))->currentText(), "Off");
  EXPECT_EQ(static_cast<QComboBox*>(dialog.control("respect_robots"))->currentText(),
            "Default (off)");
  job::SavedJob applied;
  // Applied to an empty job, so whatever it holds afterwards came from the dialog: the two options
  // set above and nothing for the rows showing "Default".
  dialog.apply_to(applied);
  EXPECT_EQ(applied.form.options, saved.form.options);
  EXPECT_EQ(applied.form.workers, job::kDefaultWorkers);
  EXPECT_FALSE(applied.allow_local);
}
