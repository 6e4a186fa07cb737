#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "gui/JobFunction.h"
#include "job/BrowserDirectory.h"
#include "job/HostNetwork.h"
#include "job/TargetScreening.h"
#include "portal/SignInOptions.h"

namespace quarn::gui {

class OptionsDialog;

// What the window is built with besides its layout. The program uses the defaults with the
// orchestrator job; tests replace the job, the machine's network or the address policy, and
// shorten the waits.
struct WindowOptions {
  // Where every browser of the program (jobs and portal sign-in) is launched from.
  std::filesystem::path browser_directory = job::browser_directory();
  JobFunction job;  // empty: the orchestrator, launching from browser_directory
  // Where the program's own job writes its reports; absent: report::ReportFiles's default.
  std::optional<std::filesystem::path> report_directory;
  // Opens a report in the desktop's viewer; tests watch instead.
  std::function<void(const std::filesystem::path&)> open_report;
  job::HostNetwork network = job::HostNetwork::system();
  job::AddressPolicy address_policy = job::AddressPolicy::PublicOnly;
  // How long closing the window waits for stopped jobs to unwind (and close their browsers).
  std::chrono::milliseconds close_wait{std::chrono::seconds(10)};
  // How long after the last key release in the collection search field the search runs.
  std::chrono::milliseconds search_delay{500};
  // Whether construction ends by starting the portal sign-in.
  bool sign_in_at_start = true;
  // Whether sign-in and search threads really start; window tests without a portal say no,
  // and only the window's own lines and button rules run.
  bool portal_threads = true;
  // Applied to every sign-in thread's options after the window has filled them in: tests
  // point the portal elsewhere or act as the person at the sign-in window.
  std::function<void(portal::SignInOptions&)> adjust_sign_in;

  // Where the person's saved jobs, own defaults file and window state are; absent:
  // settings::UserDirectory::current() (when it cannot be found, no job can be saved).
  std::optional<std::filesystem::path> user_directory;
  // The questions the saved jobs ask; empty: the usual dialogs. Tests answer them instead.
  // A name for the job to save (given the current one), or nothing when the person cancels.
  std::function<std::optional<std::string>(const std::string&)> ask_job_name;
  // A yes-or-no question; true for yes.
  std::function<bool(const std::string&)> confirm;
  // Shows the options dialog, true when the person accepted its values.
  std::function<bool(OptionsDialog&)> show_options;
};

}  // namespace quarn::gui
