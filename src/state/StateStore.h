#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/Error.h"
#include "state/PageState.h"

struct sqlite3;

namespace quarn::state {

// A crawl state file cannot be used: unreadable, not a state file, damaged, or written by a
// newer version. The message names the file.
class StateError : public Error {
 public:
  explicit StateError(const std::string& what) : Error(ErrorKind::Configuration, what) {}
};

// A crawl state file: one row per page and scope. Each save is a transaction of its own, in
// write-ahead-log mode, so a process killed between two pages loses neither. Used from one
// thread.
class StateStore {
 public:
  // Opens the file, making it (and its folder) when there is none. With `reset`, an existing
  // file is removed first. Raises StateError for a file that cannot be used as it is: it is
  // never replaced without being asked.
  static StateStore open(const std::filesystem::path& file, bool reset = false);

  StateStore(StateStore&& other) noexcept;
  StateStore& operator=(StateStore&&) = delete;
  StateStore(const StateStore&) = delete;
  ~StateStore();

  std::optional<PageState> find(const StateScope& scope, const std::string& identity) const;
  // Adds the page, or replaces what the scope kept of it.
  void save(const StateScope& scope, const PageState& page);
  // Every page the scope keeps, in identity order.
  std::vector<PageState> pages(const StateScope& scope) const;
  void remove(const StateScope& scope, const std::string& identity);

  const std::filesystem::path& file() const { return file_; }

  // The version of the file's layout this program writes.
  static constexpr int kFormat = 1;

 private:
  StateStore(std::filesystem::path file, sqlite3* db) : file_(std::move(file)), db_(db) {}
  // Raises StateError: the file "cannot be `done`" and SQLite's reason.
  [[noreturn]] void fail(const std::string& done) const;
  void execute(const char* sql);
  // Raises StateError for a file that is damaged, not a state file, or of a newer format.
  void refuse_unusable() const;

  std::filesystem::path file_;
  sqlite3* db_;
};

}  // namespace quarn::state
