/*
 * Keeps crawl page states in an SQLite table, with each query run through a small wrapper that
 * owns its prepared statement. Opening a file first checks that it is sound and of a known format,
 * and only then sets the journal mode, creates the table and stamps the format number. Reads and
 * writes share one column list, so its order, the column numbers read back and the parameter
 * numbers bound must change together. SQLite failures found in these steps end in a StateError
 * carrying the connection's last message.
 */
#include "state/StateStore.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <system_error>

namespace quarn::state {

namespace {

// The primary key starts with the scope, so several scopes can hold the same identity in one file,
// and one scope's rows lie together in identity order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pages ("
    " collection TEXT NOT NULL, hosts TEXT NOT NULL, identity TEXT NOT NULL,"
    " url TEXT NOT NULL, status INTEGER NOT NULL, etag TEXT NOT NULL,"
    " last_modified TEXT NOT NULL, content_hash TEXT NOT NULL, links TEXT NOT NULL,"
    " last_seen REAL NOT NULL, last_changed REAL NOT NULL, last_uploaded REAL NOT NULL,"
    " PRIMARY KEY (collection, hosts, identity)) WITHOUT ROWID";

// page() reads these by position from 0, while save() binds them from parameter 3, after the two
// scope values: `url` is column 1 and parameter 4.
constexpr const char* kColumns =
    "identity, url, status, etag, last_modified, content_hash, links, last_seen, last_changed, "
    "last_uploaded";

// One prepared statement, finalised however its use ends.
class Statement {
 public:
  // A failed prepare leaves a null statement instead of throwing, so callers test ready() before
  // binding or stepping. Finalising null does nothing.
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
      statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ready() const { return statement_ != nullptr; }
  void bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the dumped links may
    // die before step().
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }
  void bind(int index, int value) { sqlite3_bind_int(statement_, index, value); }
  // Fills ?1 and ?2, which every scoped query here reserves for the collection and hosts.
  void bind_scope(const StateScope& scope) {
    bind(1, scope.collection);
    bind(2, scope.hosts);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(statement_); }
  std::string text(int column) const {
    // The text is fetched before its byte count, since the fetch may convert the value and change
    // its length. A NULL column reads as an empty string.
    auto value = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return value ? std::string(value, sqlite3_column_bytes(statement_, column)) : std::string();
  }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  int integer(int column) const { return sqlite3_column_int(statement_, column); }

  PageState page() const {
    PageState page{text(0), text(1), integer(2), text(3), text(4),
                   text(5), {},      real(7),    real(8), real(9)};
    // With exceptions off, malformed JSON yields a value that is not an array, so the page simply
    // comes back without links.
    auto links = nlohmann::json::parse(text(6), nullptr, false);
    if (links.is_array())
      for (const auto& link : links)
        if (link.is_string()) page.links.push_back(link.get<std::string>());
    return page;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The side files go too, as they belong to the old database's content. Errors are ignored, so
// files that do not exist are no problem.
void remove_file_and_journal(const std::filesystem::path& file) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(file.string() + suffix, ignored);
}

}  // namespace

StateStore StateStore::open(const std::filesystem::path& file, bool reset) {
  if (reset) remove_file_and_journal(file);
  std::error_code folder_error;
  // A folder that cannot be made is not reported here; the open below then fails and raises the
  // StateError.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), folder_error);
  sqlite3* db = nullptr;
  int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands back a handle even when opening fails, and fail() needs it for the
  // message, so the store takes ownership before the result is checked.
  StateStore store(file, db);  // closes `db` whatever follows
  if (opened != SQLITE_OK) store.fail("opened");
  // Set before the first query, so that a lock held by another connection is waited for, up to
  // five seconds, rather than failing at once.
  sqlite3_busy_timeout(db, 5000);
  // Comes before the statements that write, so a foreign or newer file is refused without being
  // given this program's table or format number.
  store.refuse_unusable();
  store.execute("PRAGMA journal_mode=WAL");
  store.execute("PRAGMA synchronous=NORMAL");
  store.execute(kSchema);
  store.execute(("PRAGMA user_version=" + std::to_string(kFormat)).c_str());
  return store;
}

void StateStore::refuse_unusable() const {
  const std::string file = file_.string();
  // Each statement is done with before the journal mode changes, which no open read allows.
  {
    // The first row is "ok" for a sound database, otherwise the first problem found, which goes
    // into the message.
    Statement check(db_, "PRAGMA quick_check");
    if (!check.ready() || check.step() != SQLITE_ROW) fail("read");
    if (check.text(0) != "ok")
      throw StateError("The crawl state file " + file + " is damaged (" + check.text(0) +
                       "); remove it or start over with --state-reset");
  }
  int format = 0;
  {
    Statement version(db_, "PRAGMA user_version");
    if (!version.ready() || version.step() != SQLITE_ROW) fail("read");
    format = version.integer(0);
  }
  // With kFormat at 1, a file marked 2 is refused, while 0 and 1 go on to the next check.
  if (format > kFormat)
    throw StateError("The crawl state file " + file +
                     " was written by a newer version of this program (format " +
                     std::to_string(format) + ")");
  // A file just created has format 0 and nothing in its schema, so it passes; format 0 with some
  // other table means another program's database. `pages` is left out of the count, so a file that
  // got its table but not yet its format number still opens.
  Statement tables(db_, "SELECT count(*) FROM sqlite_master WHERE name != 'pages'");
  if (!tables.ready() || tables.step() != SQLITE_ROW) fail("read");
  if (format == 0 && tables.integer(0) > 0)
    throw StateError("The file " + file + " is not a crawl state file");
}

// The source is left with a null handle, so only one of the two objects closes the connection;
// closing null does nothing.
StateStore::StateStore(StateStore&& other) noexcept
    : file_(std::move(other.file_)), db_(std::exchange(other.db_, nullptr)) {}

StateStore::~StateStore() {
  sqlite3_close_v2(db_);
}

void StateStore::fail(const std::string& done) const {
  // The handle is null only when SQLite could not allocate it, and then there is no connection to
  // ask for a reason.
  std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
  throw StateError("The crawl state file " + file_.string() + " cannot be " + done + ": " + reason);
}

void StateStore::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Freed before fail() throws; the reason is read from the connection instead.
    sqlite3_free(message);
    fail("written");
  }
}

std::optional<PageState> StateStore::find(const StateScope& scope,
                                          const std::string& identity) const {
  Statement query(db_, std::string("SELECT ") + kColumns +
                           " FROM pages WHERE collection = ?1 AND hosts = ?2 AND identity = ?3");
  if (!query.ready()) fail("read");
  query.bind_scope(scope);
  query.bind(3, identity);
  const int row = query.step();
  // The three values form the whole primary key, so there is at most one row; no row is an
  // ordinary answer, not an error.
  if (row == SQLITE_DONE) return std::nullopt;
  if (row != SQLITE_ROW) fail("read");
  return query.page();
}

void StateStore::save(const StateScope& scope, const PageState& page) {
  // A row with the same collection, hosts and identity is replaced whole, so `page` must carry
  // every value worth keeping, earlier times included.
  Statement insert(db_, std::string("INSERT OR REPLACE INTO pages (collection, hosts, ") +
                            kColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!insert.ready()) fail("written");
  insert.bind_scope(scope);
  insert.bind(3, page.identity);
  insert.bind(4, page.url);
  insert.bind(5, page.status);
  insert.bind(6, page.etag);
  insert.bind(7, page.last_modified);
  insert.bind(8, page.content_hash);
  insert.bind(9, nlohmann::json(page.links).dump());
  insert.bind(10, page.last_seen);
  insert.bind(11, page.last_changed);
  insert.bind(12, page.last_uploaded);
  if (insert.step() != SQLITE_DONE) fail("written");
}

std::vector<PageState> StateStore::pages(const StateScope& scope) const {
  Statement query(db_, std::string("SELECT ") + kColumns +
                           " FROM pages WHERE collection = ?1 AND hosts = ?2 ORDER BY identity");
  if (!query.ready()) fail("read");
  query.bind_scope(scope);
  std::vector<PageState> found;
  int row;
  while ((row = query.step()) == SQLITE_ROW) found.push_back(query.page());
  // The loop also ends on an error, and a partial list must not pass for the scope's full set of
  // pages.
  if (row != SQLITE_DONE) fail("read");
  return found;
}

void StateStore::remove(const StateScope& scope, const std::string& identity) {
  Statement erase(db_, "DELETE FROM pages WHERE collection = ?1 AND hosts = ?2 AND identity = ?3");
  if (!erase.ready()) fail("written");
  erase.bind_scope(scope);
  erase.bind(3, identity);
  // Deleting an identity the scope does not hold also ends in SQLITE_DONE, so it is not an error.
  if (erase.step() != SQLITE_DONE) fail("written");
}

}  // namespace quarn::state
