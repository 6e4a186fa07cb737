#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "job/HostNetwork.h"
#include "job/JobRules.h"
#include "job/TargetScreening.h"
#include "log/LineSink.h"
#include "settings/JobSettings.h"

namespace quarn::job {

// Which page a job signs in to the target site at.
enum class SignInPage {
  FirstStartUrl,  // the window's rule: always the first start URL, and a line says so
  Given           // the page in JobForm::auth_url, or none when it is absent
};

// What a person asked for, as the window's fields or the command line hold it.
struct JobForm {
  std::string url_text;  // one start URL per line
  std::string exclude_text;
  std::string content_selector_text;  // "area: selector, selector" per line
  int depth = kDefaultDepth;
  int page_limit = kDefaultPageLimit;
  int workers = kDefaultWorkers;
  // Absent options: the defaults file decides, as the window always leaves them.
  settings::CrawlOptions options;
  bool custom_login = false;
  bool discovery_mode = true;
  bool allow_cross_domain = false;
  SignInPage sign_in_page = SignInPage::FirstStartUrl;
  std::optional<std::string> auth_url;  // with SignInPage::Given
  std::optional<std::string> token;
  std::optional<std::string> collection_namespace_id;
  std::optional<std::string> collection_display_name;

  bool operator==(const JobForm&) const = default;
};

// Why a person's input gave no job. The lines written say which input was at fault.
enum class JobRefusal {
  InvalidContentSelector,  // nothing is screened or started
  NoValidUrl               // no start URL passed screening: say kNoValidUrlsError
};

// What a front end reports a NoValidUrl refusal with, as an error ("ERROR: ..." on the screen).
inline constexpr const char* kNoValidUrlsError = "No Valid URLs provided to run Crawler";

// Turns what a person asked for into one job's settings: parses the three text fields, screens
// every start URL, and writes what it found in the order it found it (selector warnings,
// screening errors, then the authentication URL and the settings). Blocks on name resolution.
// Holds no state between calls; the window and the crawl command both start jobs through it.
class JobAssembler {
 public:
  using LineLog = log::LineSink;

  // `on_refused_as_local` is called once, after the screening lines, when a start URL was
  // refused only for being on this machine: a front end that can allow that says how.
  explicit JobAssembler(HostNetwork network = HostNetwork::system(),
                        AddressPolicy policy = AddressPolicy::PublicOnly,
                        std::function<void()> on_refused_as_local = {});

  // The job's settings, or why there is none (then nothing but the warnings and error lines
  // has been written). Content selectors are checked first: a bad one stops before any host
  // name is resolved.
  std::variant<settings::JobSettings, JobRefusal> assemble(const JobForm& form,
                                                           const LineLog& log) const;

  // The lines that tell the user which settings a job runs with.
  static std::vector<std::string> settings_lines(const settings::JobSettings& settings);

  // The trimmed, non-blank lines of a text field, in order.
  static std::vector<std::string> field_lines(std::string_view text);
  // A text field holding `lines`, each ended by a line break: field_lines reads them back.
  static std::string field_text(const std::vector<std::string>& lines);

 private:
  std::vector<std::string> screened_start_urls(const std::vector<std::string>& lines,
                                               const LineLog& log) const;

  HostNetwork network_;
  AddressPolicy policy_;
  std::function<void()> on_refused_as_local_;
};

}  // namespace quarn::job
