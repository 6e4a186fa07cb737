/*
 * Tests the built Debian package from outside, first as an archive and then as a running program.
 * The archive tests pass the package file to Debian's own tools and compare what they print. The
 * program tests unpack it into a temporary root, start the launcher from a directory inside that
 * root and look at its exit status and output, partly against a small local web site. The unpacked
 * tree must outlive the run that uses it, which the tests ensure by declaring the package first.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/ProgramRun.h"

using quarn::test_support::LocalServer;
using quarn::test_support::ProgramRun;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  // Stays -1 when the command could not be started, and is also -1 when it did not exit by itself,
  // so it cannot be mistaken for a real exit code.
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs a command line of Debian's tools; the words it is built from hold no quotes.
Outcome shell(const std::string& command) {
  Outcome outcome;
  // The redirection is appended to the end and therefore applies to the last command of a line.
  // The callers here pass one command each, so all its messages are caught.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  // Reads to the end of the stream before closing, since a command with more output than the pipe
  // holds could not finish while nobody reads.
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    outcome.output.append(buffer, count);
  int status = ::pclose(pipe);
  // pclose returns a wait status and not the exit code itself. An exit with 2 is unpacked to 2,
  // while death by a signal becomes -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Single quotes keep the shell from splitting a path at blanks or expanding a dollar sign. A path
// that itself contains a single quote would end the quoting early.
std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The one package the fixture built from this build directory.
fs::path package_file() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(QUARN_TEST_DEB_DIR))
    if (entry.path().extension() == ".deb") found.push_back(entry.path());
  // With two packages, such as one left over from another version, it would be open which one is
  // tested, so anything but exactly one is an error.
  if (found.size() != 1) throw std::runtime_error("expected one package in " QUARN_TEST_DEB_DIR);
  return found.front();
}

std::string architecture() {
  std::string text = shell("dpkg --print-architecture").output;
  // The tool ends its answer with a line feed, which is cut off: "amd64\n" becomes "amd64".
  return text.substr(0, text.find('\n'));
}

// The package unpacked with dpkg-deb -x into a temporary root, as dpkg would lay it out at /.
class UnpackedPackage {
 public:
  UnpackedPackage() {
    // The process id keeps test processes that run side by side apart. Within one process the name
    // is the same each time, so only one object may exist at a time: a second would wipe the first
    // one's tree.
    root_ = fs::temp_directory_path() / ("quarn-package-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    Outcome unpacked = shell("dpkg-deb -x " + quoted(package_file()) + " " + quoted(root_));
    if (unpacked.status != 0) throw std::runtime_error("dpkg-deb -x failed: " + unpacked.output);
  }
  ~UnpackedPackage() {
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would name the same directory, and whichever object died first would delete the tree
  // under the other.
  UnpackedPackage(const UnpackedPackage&) = delete;
  UnpackedPackage& operator=(const UnpackedPackage&) = delete;

  const fs::path& root() const { return root_; }
  fs::path program_dir() const { return root_ / "usr/lib/quarn-indexer"; }
  fs::path launcher() const { return root_ / "usr/bin/quarn-indexer"; }
  fs::path config() const { return root_ / "etc/quarn-indexer/config.json"; }

  // The program's link to its configuration file is absolute, into the host's /etc; in an
  // unpacked tree it is pointed at the tree's own /etc, where an installation at / finds it.
  void link_config_into_root() const {
    fs::path link = program_dir() / "config.json";
    // Checked before the link is replaced, so that the replacement cannot hide a package whose
    // link points to the wrong place.
    if (fs::read_symlink(link) != "/etc/quarn-indexer/config.json")
      throw std::runtime_error("config.json does not link to /etc/quarn-indexer/config.json");
    // Creating a symbolic link fails when the name is taken, so the old one has to go first.
    fs::remove(link);
    fs::create_symlink(config(), link);
  }

 private:
  fs::path root_;
};

// Runs the unpacked program from a working directory of its own, far from the build tree.
class ElsewhereRun {
 public:
  ElsewhereRun(const UnpackedPackage& package, const std::vector<std::string>& args)
      : directory_(package.root() / "home") {
    fs::create_directories(directory_);
    // The working directory belongs to the whole process, so it is changed only while the run is
    // constructed and then put back for the rest of the tests.
    fs::path previous = fs::current_path();
    fs::current_path(directory_);
    run_.emplace(package.launcher().string(), args);
    fs::current_path(previous);
  }
  ProgramRun& operator*() { return *run_; }
  ProgramRun* operator->() { return &*run_; }

 private:
  fs::path directory_;
  // Optional so that its construction can wait until the constructor body has changed the
  // directory. A member initializer would run too early.
  std::optional<ProgramRun> run_;
};

// A page with one internal link and two links to other sites.
class SmallSite {
 public:
  SmallSite() {
    // The route is registered before the server starts, so no request can arrive ahead of it.
    server_.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><title>Home</title></head><body><div id='content'>"
          "<a href='/next'>next</a><a href='https://kept.example/a'>kept</a>"
          "<a href='https://www.dropped.example/b'>dropped</a></div></body></html>",
          "text/html");
    });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  LocalServer server_;
};

}  // namespace

TEST(Package, is_named_after_the_program_version_and_architecture) {
  // For version 1.2.3 on amd64 this expects quarn-indexer_1.2.3_amd64.deb.
  EXPECT_EQ(package_file().filename().string(),
            "quarn-indexer_" QUARN_VERSION "_" + architecture() + ".deb");
  Outcome fields =
      shell("dpkg-deb --field " + quoted(package_file()) + " Package Version Architecture");
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_EQ(fields.output, "Package: quarn-indexer\nVersion: " QUARN_VERSION "\nArchitecture: " +
                               architecture() + "\n");
}

TEST(Package, depends_on_its_libraries_chromium_and_the_ca_certificates) {
  Outcome depends = shell("dpkg-deb --field " + quoted(package_file()) + " Depends");
  ASSERT_EQ(depends.status, 0) << depends.output;
  std::set<std::string> names;  // without their version conditions
  std::istringstream list(depends.output);
  std::string item;
  // The field is split at commas and the first word of each item is kept: "libc6 (>= 2.34),
  // libcurl4" gives libc6 and libcurl4. Reading a word also skips the blank after the comma. Of
  // alternatives joined by a bar only the first is recorded.
  while (std::getline(list, item, ',')) {
    std::istringstream words(item);
    std::string name;
    if (words >> name) names.insert(name);
  }
  // The libraries come from the linked ones; the last two are launched or linked to.
  for (const char* name :
       {"libc6", "libqt6widgets6", "libcurl4", "libxml2", "chromium", "ca-certificates"})
    EXPECT_TRUE(names.count(name)) << name << " in " << depends.output;
  // The file must be registered as a conffile so that dpkg respects an administrator's changes on
  // upgrade. The exact comparison also rules out further conffiles.
  Outcome conffiles = shell("dpkg-deb --info " + quoted(package_file()) + " conffiles");
  EXPECT_EQ(conffiles.output, "/etc/quarn-indexer/config.json\n");
}

TEST(Package, holds_the_program_its_files_and_nothing_else) {
  Outcome listing = shell("dpkg-deb --contents " + quoted(package_file()));
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::map<std::string, std::string> contents;  // path -> mode and owner, or link target
  std::istringstream lines(listing.output);
  std::string mode, owner, size, date, time, path, arrow, target;
  // Each entry is read as six words separated by blanks. This works only while no packaged path
  // contains a blank, since such a path would shift the words of the entries after it.
  while (lines >> mode >> owner >> size >> date >> time >> path) {
    if (mode[0] == 'l') {
      // A symbolic link has two more words, the arrow and the target. They must be consumed here,
      // or the next entry would start with them.
      lines >> arrow >> target;
      contents[path] = "-> " + target;
    } else {
      contents[path] = mode + " " + owner;
    }
  }
  const std::string dir = "drwxr-xr-x root/root", file = "-rw-r--r-- root/root";
  // The maps must be equal, so an added file, a missing one, a changed mode or another owner each
  // fail the test. A file newly shipped has to be entered here together with its directories.
  std::map<std::string, std::string> expected = {
      {"./etc/", dir},
      {"./etc/quarn-indexer/", dir},
      {"./etc/quarn-indexer/config.json", file},
      {"./usr/", dir},
      {"./usr/bin/", dir},
      {"./usr/bin/quarn-indexer", "-> ../lib/quarn-indexer/quarn-indexer"},
      {"./usr/lib/", dir},
      {"./usr/lib/quarn-indexer/", dir},
      {"./usr/lib/quarn-indexer/browsers/", dir},
      {"./usr/lib/quarn-indexer/ca-bundle.crt", "-> /etc/ssl/certs/ca-certificates.crt"},
      {"./usr/lib/quarn-indexer/config.json", "-> /etc/quarn-indexer/config.json"},
      {"./usr/lib/quarn-indexer/quarn-indexer", "-rwxr-xr-x root/root"},
      {"./usr/share/", dir},
      {"./usr/share/applications/", dir},
      {"./usr/share/applications/quarn-indexer.desktop", file},
      {"./usr/share/doc/", dir},
      {"./usr/share/doc/quarn-indexer/", dir},
      {"./usr/share/doc/quarn-indexer/changelog.gz", file},
      {"./usr/share/doc/quarn-indexer/copyright", file},
      {"./usr/share/icons/", dir},
      {"./usr/share/icons/hicolor/", dir},
      {"./usr/share/icons/hicolor/scalable/", dir},
      {"./usr/share/icons/hicolor/scalable/apps/", dir},
      {"./usr/share/icons/hicolor/scalable/apps/quarn-indexer.svg", file},
      {"./usr/share/man/", dir},
      {"./usr/share/man/man1/", dir},
      {"./usr/share/man/man1/quarn-indexer.1.gz", file},
  };
  EXPECT_EQ(contents, expected) << listing.output;
}

TEST(Package, lintian_finds_no_errors) {
  // Only errors make the exit status nonzero here. Warnings let the test pass but appear in the
  // output when it fails.
  Outcome report = shell("lintian --fail-on error " + quoted(package_file()));
  EXPECT_EQ(report.status, 0) << report.output;
  EXPECT_EQ(report.output.find("E: "), std::string::npos) << report.output;
}

TEST(Package, the_menu_entry_and_the_manual_page_are_well_formed) {
  UnpackedPackage package;
  Outcome entry = shell("desktop-file-validate " +
                        quoted(package.root() / "usr/share/applications/quarn-indexer.desktop"));
  EXPECT_EQ(entry.status, 0) << entry.output;
  // The validator can print warnings or hints and still exit with 0, so its output has to be empty
  // as well.
  EXPECT_EQ(entry.output, "");

  // The fixed width keeps line breaks, and so the phrases searched for below, independent of the
  // terminal. The formatter's warnings arrive in the same output because shell joins both streams.
  Outcome page = shell("MANWIDTH=80 man --warnings -l " +
                       quoted(package.root() / "usr/share/man/man1/quarn-indexer.1.gz"));
  EXPECT_EQ(page.status, 0) << page.output;
  for (const char* part :
       {"THE WINDOW", "COMMANDS", "crawl [options] URL...", "inspect [options] URL", "FILES",
        "/etc/quarn-indexer/config.json", "ENVIRONMENT", "QUARN_BASE_URL", "CRAWLER_BROWSERS",
        "EXIT STATUS", "quarn-indexer " QUARN_VERSION})
    EXPECT_NE(page.output.find(part), std::string::npos) << part;
  EXPECT_EQ(page.output.find("warning"), std::string::npos) << page.output;
}

TEST(UnpackedProgram, tells_its_version_from_another_directory) {
  UnpackedPackage package;
  ElsewhereRun run(package, {"--version"});
  EXPECT_EQ(run->wait(), 0) << run->err();
  EXPECT_EQ(run->out(), "quarn-indexer " QUARN_VERSION "\n");
}

TEST(UnpackedProgram, a_crawl_reads_the_packaged_configuration_file) {
  UnpackedPackage package;
  package.link_config_into_root();
  // Written after the link has been pointed into the tree, so the launched program reads this
  // file. The temporary stream closes at the end of the statement, which puts the text on disk
  // before the crawl starts.
  std::ofstream(package.config()) << R"({"exclude_domains": ["dropped.example"]})";
  SmallSite site;

  ElsewhereRun run(package, {"crawl", "--allow-local", "--json", "--depth", "0", site.url("/")});
  ASSERT_EQ(run->wait(), 0) << run->err();
  // The parser accepts exactly one JSON value, so a second record or a log line on standard output
  // would make it throw.
  auto record = nlohmann::json::parse(run->out());
  EXPECT_EQ(record["url"], site.url("/"));
  EXPECT_EQ(record["links"]["internal"][0]["href"], site.url("/next"));
  ASSERT_EQ(record["links"]["external"].size(), 1u) << record["links"].dump();
  EXPECT_EQ(record["links"]["external"][0]["href"], "https://kept.example/a");
  // The package ships this directory empty, so the program has to fall back to the system's
  // Chromium and say so on standard error.
  std::string browsers = (package.program_dir() / "browsers").string();
  EXPECT_NE(run->err().find("INFO:crawler.startup:Browser directory: " + browsers +
                            " holds no Chromium; the system's chromium is used\n"),
            std::string::npos)
      << run->err();
  EXPECT_TRUE(ProgramRun::no_children_left());
}

TEST(UnpackedProgram, inspects_a_page) {
  UnpackedPackage package;
  SmallSite site;
  ElsewhereRun run(package, {"inspect", "--allow-local", site.url("/")});
  ASSERT_EQ(run->wait(), 0) << run->err();
  std::string report = run->out();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // report begins with these two lines.
  EXPECT_EQ(report.rfind("URL: " + site.url("/") + "\nStatus: 200\n", 0), 0u) << report;
  EXPECT_NE(report.find("https://www.dropped.example/b"), std::string::npos) << report;
}
