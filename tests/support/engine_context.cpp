// The two engines' contexts: PostgreSQL's, and MariaDB's where it says things otherwise.
#include "support/engine_context.h"

#include <string>

#include "data/sqldriver/mariadb/dialect.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/postgres/dialect.h"

namespace velmo::testing {
namespace {

// Text without a line break comes back whole, since find then gives npos and substr runs to the
// end.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Builds SQL text for the caller to run and, for the questions about server state, runs it through
// the given TestDatabase. Names are put in unquoted, so PostgreSQL folds them to lower case.
class PostgresContext final : public EngineContext {
 public:
  Engine engine() const override { return Engine::PostgreSQL; }
  std::string name() const override { return "PostgreSQL"; }
  std::string port_variable() const override { return "PGPORT"; }
  std::string refused_password_text() const override { return "password authentication failed"; }
  const sqldriver::SqlDialect& dialect() const override { return dialect_; }

  // Turns a bytea into text that can be printed: zero bytes and bytes above 127 become octal
  // escapes, such as \000, and a backslash is doubled.
  std::string column_bytes(const std::string& column) const override {
    return "encode(" + column + ", 'escape')";
  }
  std::string database_column() const override { return "table_catalog"; }
  // A bytea column has no declared length, so the width is ignored here; MariaDB's type needs it.
  std::string bytes_type(int) const override { return "bytea"; }
  // Takes two hex digits per byte: "4142" gives the bytes of AB.
  std::string bytes_literal(const std::string& hex) const override {
    return "decode('" + hex + "', 'hex')";
  }

  // The login, the right to connect and the use of the schema are common to every user; the rights
  // then add to them. GRANT ... ON ALL TABLES reaches only tables that exist when it runs, so the
  // tables must be made first.
  std::string create_user_sql(const std::string& database, const std::string& user,
                              const std::string& password, UserRights rights) const override {
    std::string sql = "CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "';\n" +
                      "GRANT CONNECT ON DATABASE " + database + " TO " + user + ";\n" +
                      "GRANT USAGE ON SCHEMA public TO " + user + ";\n";
    switch (rights) {
      case UserRights::ReadOnly:
        return sql + "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + user + ";\n" +
               "GRANT SELECT ON ALL SEQUENCES IN SCHEMA public TO " + user + ";\n";
      case UserRights::Records:
        // Inserting through a sequence needs USAGE on it, besides INSERT on the table; the
        // read-only user gets only SELECT on both.
        return sql + "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " +
               user + ";\n" + "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + user +
               ";\n";
      case UserRights::All:
        // Rights on the schema let the user create objects in it; they do not extend to tables
        // other roles already own there.
        return sql + "GRANT ALL ON SCHEMA public TO " + user + ";\n";
    }
    return sql;
  }
  // Membership gives the owner's rights on its tables (a structure change needs them), and
  // not its exemption from the connection limit.
  std::string limited_user_sql(const std::string&, const std::string& user,
                               const std::string& password, const std::string& owner,
                               int sessions) const override {
    // The limit is the role's own: with sessions at 3, a fourth connection at the same time is
    // refused. The owner role must already exist for the GRANT to work.
    return "CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "' CONNECTION LIMIT " +
           std::to_string(sessions) + ";\nGRANT " + owner + " TO " + user + ";\n";
  }
  // Leaves its transaction open on purpose, since the lock lasts only as long as the transaction.
  // The mode conflicts with every other, so even a plain SELECT waits. release_table_sql must run
  // in the same session.
  std::string hold_table_sql(const std::string& table) const override {
    return "BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE;";
  }
  std::string release_table_sql() const override { return "COMMIT;"; }
  // The lock belongs to the session, not to a transaction, and goes when the session ends.
  // Advisory locks are kept per database, so the database name is not needed. The two-key form
  // takes 32-bit integers, so recno must fit in one. If another session has the lock, the call
  // waits.
  std::string hold_record_sql(const std::string&, const std::string& table,
                              std::int64_t recno) const override {
    return "SELECT pg_advisory_lock(" + std::to_string(sqldriver::stable_hash32(table)) + ", " +
           std::to_string(recno) + ");\n";
  }
  // The postmaster, and the backends and helpers it started.
  std::vector<int> server_processes(const std::filesystem::path& dir) const override {
    // The first line of postmaster.pid is the postmaster's process number; later lines hold other
    // details.
    const std::string pid = first_line(read_file(dir / "pg" / "data" / "postmaster.pid"));
    std::vector<int> out{std::stoi(pid)};
    const std::string children = command_output("ps -o pid= --ppid " + pid);
    // ps prints one number per line, padded with blanks, which stoi skips: "  812\n  815\n" adds
    // 812 and 815. Blank lines are passed over, as stoi would throw on them.
    for (std::size_t at = 0, end; at < children.size(); at = end + 1) {
      end = children.find('\n', at);
      if (end == std::string::npos) end = children.size();
      const std::string one = children.substr(at, end - at);
      if (one.find_first_not_of(' ') != std::string::npos) out.push_back(std::stoi(one));
    }
    return out;
  }

  // The order matters. The tables go to the heir first, so that DROP OWNED removes only what is
  // left, chiefly the grants made by create_user_sql. DROP ROLE fails while anything still depends
  // on the role.
  std::string drop_user_sql(const std::string& user, const std::string& heir) const override {
    return "REASSIGN OWNED BY " + user + " TO " + heir + ";\nDROP OWNED BY " + user +
           ";\nDROP ROLE " + user + ";\n";
  }

  // Counts the sessions that were sent the signal, leaving out the one that asks. The signal is
  // not waited for, so a session may still be listed for a moment after this returns.
  int end_other_sessions(const TestDatabase& database) const override {
    return std::stoi(
        database.sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                     "datname = current_database() AND pid <> pg_backend_pid();\n"));
  }
  // An empty table name drops that condition and counts over all tables. The pattern is a LIKE
  // pattern, in which % matches any run of characters and _ any single one.
  int count_indexes(const TestDatabase& database, const std::string& table,
                    const std::string& pattern) const override {
    const std::string of_table = table.empty() ? "" : "tablename = '" + table + "' AND ";
    return std::stoi(database.sql("SELECT count(*) FROM pg_indexes WHERE " + of_table +
                                  "indexname LIKE '" + pattern + "';\n"));
  }
  // The index's own key expression, as the server keeps it, gives the order.
  std::string rows_in_key_order(const TestDatabase& database, const std::string& table,
                                const std::string& index, const std::string&) const override {
    std::string expression = database.sql(
        "SELECT pg_get_indexdef(i.indexrelid, 1, true) FROM pg_index i JOIN pg_class c ON "
        "c.oid = i.indexrelid WHERE c.relname = '" +
        index + "';\n");
    // The line end must go before the test below, or a blank answer would not count as a missing
    // index.
    if (!expression.empty() && expression.back() == '\n') expression.pop_back();
    if (expression.empty()) return "no index " + index;
    // Records with equal keys are put in order of velmo_recno, so the answer is the same on every
    // run. Three records may give "3 1 2". string_agg joins only text, hence the cast.
    return first_line(database.sql("SELECT string_agg(velmo_recno::text, ' ' ORDER BY " +
                                   expression + ", velmo_recno) FROM " + table + ";\n"));
  }
  // PostgreSQL needs the inner parentheses around an indexed expression. The list is ordered by
  // the same expression, so it can be compared with the other engine's; the width has no use here.
  std::string index_and_list_key_sql(const std::string& table, const std::string& name,
                                     const std::string& expression, int) const override {
    return "CREATE INDEX " + name + " ON " + table + " ((" + expression + "));\n" +
           "SELECT velmo_recno, encode(" + expression + ", 'hex') FROM " + table + " ORDER BY " +
           expression + ", velmo_recno;\n";
  }

  std::string drop_counter_sql(const std::string& table) const override {
    return "DROP SEQUENCE " + sqldriver::sequence_name(table) + ";\n";
  }
  // RESTART WITH names the very number that is handed out next: with next at 5, the following
  // insert gets 5.
  std::string counter_behind_sql(const std::string& table, std::int64_t next) const override {
    return "ALTER SEQUENCE " + sqldriver::sequence_name(table) + " RESTART WITH " +
           std::to_string(next) + ";\n";
  }
  // Earlier versions made the same sequences.
  std::string earlier_counter_sql(const std::string& table, std::int64_t next) const override {
    return counter_behind_sql(table, next);
  }
  bool counters_are_sequences() const override { return true; }
  // Counts every sequence in the current schema, whichever table it serves; relkind 'S' marks
  // sequences in pg_class.
  int count_sequences(const TestDatabase& database) const override {
    return std::stoi(database.sql(
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
        "n.nspname = current_schema() AND c.relkind = 'S';\n"));
  }

  // Keys are indexed as expressions here, so no extra column appears in the table.
  bool keys_are_columns() const override { return false; }
  unsigned widening_statements() const override { return 0; }
  // The history adds four to a first start (its table made with the start row) and two to a
  // warm one (its row written, then completed).
  RoundTripLimits start_round_trips() const override { return {47, 21}; }

  std::string plain_port_variable() const override { return "VELMO_TEST_PLAIN_PGPORT"; }
  std::string plain_database() const override { return "postgres"; }
  // Sessions are picked by the application name, so the session that runs this query is not
  // counted unless it bears that name too.
  int encrypted_driver_sessions(const TestDatabase& database) const override {
    return std::stoi(database.sql(
        "SELECT count(*) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) WHERE s.ssl AND "
        "a.datname = current_database() AND a.application_name = 'velmoatualiza';\n"));
  }
  // CREATE ROLE has no option that demands encryption, so the user is marked by membership of
  // tls_only, which must exist beforehand. The second GRANT gives it the owner's rights on the
  // tables.
  std::string encrypted_only_user_sql(const std::string&, const std::string& user,
                                      const std::string& password,
                                      const std::string& owner) const override {
    return "CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "' IN ROLE tls_only;\nGRANT " +
           owner + " TO " + user + ";\n";
  }

 private:
  // dialect() hands out a reference to this member, which stays valid because engine_context keeps
  // the object until the program ends.
  sqldriver::postgres::PostgresDialect dialect_;
};

// Differs from PostgreSQL's context chiefly in that an account is a user and a host together, that
// tables have no owner, and that keys and counters live in columns and rows.
class MariaDbContext final : public EngineContext {
 public:
  Engine engine() const override { return Engine::MariaDB; }
  std::string name() const override { return "MariaDB"; }
  std::string port_variable() const override { return "MYSQL_TCP_PORT"; }
  std::string refused_password_text() const override { return "Access denied"; }
  const sqldriver::SqlDialect& dialect() const override { return dialect_; }

  // The column is used as it stands, with no conversion in the SQL.
  std::string column_bytes(const std::string& column) const override { return column; }
  std::string database_column() const override { return "table_schema"; }
  // VARBINARY must state its greatest length: a width of 10 gives VARBINARY(10).
  std::string bytes_type(int width) const override {
    return "VARBINARY(" + std::to_string(width) + ")";
  }
  // The literal needs an even number of hex digits, two for each byte: X'4142' is AB.
  std::string bytes_literal(const std::string& hex) const override { return "X'" + hex + "'"; }

  std::string limited_user_sql(const std::string& database, const std::string& user,
                               const std::string& password, const std::string&,
                               int sessions) const override {
    std::string sql;
    // The server treats the two hosts as separate accounts and applies the limit to each by
    // itself, so sessions over TCP and through the socket do not share one allowance.
    for (const char* host : {"%", "localhost"}) {
      const std::string account = "'" + user + "'@'" + host + "'";
      sql += "CREATE USER " + account + " IDENTIFIED BY '" + password +
             "' WITH MAX_USER_CONNECTIONS " + std::to_string(sessions) + ";\nGRANT ALL ON " +
             database + ".* TO " + account + ";\n";
    }
    return sql;
  }
  // The driver's lock names carry the database, since named locks belong to the whole server.
  std::string hold_table_sql(const std::string& table) const override {
    // The lock belongs to the session and lasts until UNLOCK TABLES or the session's end, with no
    // transaction around it. Until then the session may use only the tables it has locked.
    return "LOCK TABLES " + table + " WRITE;";
  }
  std::string release_table_sql() const override { return "UNLOCK TABLES;"; }
  // The name must be built exactly as the driver builds it, or the two locks would never meet. The
  // timeout of 0 makes GET_LOCK return 0 at once when another session has the lock, where
  // PostgreSQL's call would wait.
  std::string hold_record_sql(const std::string& database, const std::string& table,
                              std::int64_t recno) const override {
    return "SELECT GET_LOCK('velmo_" +
           sqldriver::hex16(sqldriver::stable_hash(database + "/" + table)) + "_r" +
           std::to_string(recno) + "', 0);\n";
  }
  // One process serves every session.
  std::vector<int> server_processes(const std::filesystem::path& dir) const override {
    return {std::stoi(first_line(read_file(dir / "my" / "mysqld.pid")))};
  }

  // The user is made for both ways in: over TCP ('%') and through the socket ('localhost').
  std::string create_user_sql(const std::string& database, const std::string& user,
                              const std::string& password, UserRights rights) const override {
    // Any value other than the first two gets ALL, which covers the whole database, including
    // tables made later.
    const char* granted = rights == UserRights::ReadOnly  ? "SELECT"
                          : rights == UserRights::Records ? "SELECT, INSERT, UPDATE, DELETE"
                                                          : "ALL";
    std::string sql;
    for (const char* host : {"%", "localhost"}) {
      const std::string account = "'" + user + "'@'" + host + "'";
      sql += "CREATE USER " + account + " IDENTIFIED BY '" + password + "';\n" + "GRANT " +
             granted + " ON " + database + ".* TO " + account + ";\n";
    }
    return sql;
  }
  // Removes both accounts that the user-making methods create. Tables here belong to no user, so
  // there is nothing to pass on and the heir is ignored.
  std::string drop_user_sql(const std::string& user, const std::string&) const override {
    return "DROP USER '" + user + "'@'%';\nDROP USER '" + user + "'@'localhost';\n";
  }

  // KILL takes one connection number per statement, so the numbers are listed first and a script
  // is built from them: "12\n15\n" gives two KILL lines and a result of 2. Only sessions that have
  // this database selected are found.
  int end_other_sessions(const TestDatabase& database) const override {
    const std::string ids =
        database.sql("SELECT id FROM information_schema.processlist WHERE db = '" +
                     database.name() + "' AND id <> connection_id();\n");
    std::string kills;
    int count = 0;
    for (std::size_t at = 0, end; at < ids.size(); at = end + 1) {
      end = ids.find('\n', at);
      if (end == std::string::npos) end = ids.size();
      if (end > at) {
        kills += "KILL CONNECTION " + ids.substr(at, end - at) + ";\n";
        ++count;
      }
    }
    // With no other session the script would be empty, so nothing is sent.
    if (count > 0) database.sql(kills);
    return count;
  }
  // The statistics table has a row for each column of an index, so without DISTINCT an index on
  // two columns would count twice. When no table is given, indexes of the same name on different
  // tables count as one.
  int count_indexes(const TestDatabase& database, const std::string& table,
                    const std::string& pattern) const override {
    const std::string of_table = table.empty() ? "" : "table_name = '" + table + "' AND ";
    return std::stoi(
        database.sql("SELECT count(DISTINCT index_name) FROM information_schema.statistics "
                     "WHERE table_schema = DATABASE() AND " +
                     of_table + "index_name LIKE '" + pattern + "';\n"));
  }
  std::string rows_in_key_order(const TestDatabase& database, const std::string& table,
                                const std::string& index,
                                const std::string& key_column) const override {
    // Unlike PostgreSQL's version, this orders by the column the caller names, so the index must
    // be looked for separately; otherwise a missing one would go unnoticed.
    if (count_indexes(database, table, index) == 0) return "no index " + index;
    return first_line(database.sql("SELECT GROUP_CONCAT(velmo_recno ORDER BY " + key_column +
                                   ", velmo_recno SEPARATOR ' ') FROM " + table + ";\n"));
  }
  // MariaDB indexes a key through a generated column that holds it.
  std::string index_and_list_key_sql(const std::string& table, const std::string& name,
                                     const std::string& expression, int width) const override {
    // For a name of "k1" the column is c_k1. Being VIRTUAL, it is worked out when read and not
    // stored in the row, though the index does hold its values. HEX prints capital digits and
    // PostgreSQL's encode small ones, so a comparison of the two lists must allow for that.
    const std::string column = "c_" + name;
    return "ALTER TABLE " + table + " ADD COLUMN " + column + " VARBINARY(" +
           std::to_string(width) + ") AS (" + expression + ") VIRTUAL, ADD INDEX " + name + " (" +
           column + ");\n" + "SELECT velmo_recno, HEX(" + column + ") FROM " + table +
           " ORDER BY " + column + ", velmo_recno;\n";
  }

  // A counter is its table's row in the driver's counters table.
  std::string drop_counter_sql(const std::string& table) const override {
    // Only the counter's row goes; the table and its records stay.
    return "DELETE FROM " + std::string(sqldriver::kCountersTable) + " WHERE table_name = '" +
           table + "';\n";
  }
  std::string counter_behind_sql(const std::string& table, std::int64_t next) const override {
    // The row keeps the last number given, not the next, hence the subtraction: next at 5 stores
    // 4. A table without a counter row is left without one, since UPDATE adds none.
    return "UPDATE " + std::string(sqldriver::kCountersTable) +
           " SET last_value = " + std::to_string(next - 1) + " WHERE table_name = '" + table +
           "';\n";
  }
  // Earlier versions gave each table a sequence of its own, as they made it.
  std::string earlier_counter_sql(const std::string& table, std::int64_t next) const override {
    // The row is removed first, so that the sequence is the only counter left. IF NOT EXISTS
    // leaves a sequence that is already there at its own position, and next then has no effect.
    return drop_counter_sql(table) + "CREATE SEQUENCE IF NOT EXISTS " +
           sqldriver::sequence_name(table) + " START WITH " + std::to_string(next) + ";\n";
  }
  bool counters_are_sequences() const override { return false; }
  // MariaDB lists sequences among the tables, told apart by their type. The counters table is an
  // ordinary table and is not counted.
  int count_sequences(const TestDatabase& database) const override {
    return std::stoi(
        database.sql("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                     "DATABASE() AND TABLE_TYPE = 'SEQUENCE';\n"));
  }

  // Each key indexed this way adds a generated column, which then shows among the table's columns.
  bool keys_are_columns() const override { return true; }
  // One UPDATE pads the widened fields' values with blanks.
  unsigned widening_statements() const override { return 1; }
  // The history: four more on a first start, two on a warm one.
  RoundTripLimits start_round_trips() const override { return {44, 18}; }

  std::string plain_port_variable() const override { return "VELMO_TEST_PLAIN_MYSQL_TCP_PORT"; }
  std::string plain_database() const override { return "mysql"; }
  // Each session's Ssl_cipher, as the server's performance schema shows it to other sessions.
  int encrypted_driver_sessions(const TestDatabase& database) const override {
    // The cipher is empty for an unencrypted session. The join supplies the session's database and
    // number, so that other databases and the asking session are left out. The performance schema
    // must be switched on, or the count is 0.
    return std::stoi(database.sql(
        "SELECT count(*) FROM performance_schema.status_by_thread s JOIN "
        "performance_schema.threads t USING (THREAD_ID) WHERE s.VARIABLE_NAME = 'Ssl_cipher' "
        "AND s.VARIABLE_VALUE <> '' AND t.PROCESSLIST_DB = DATABASE() AND t.PROCESSLIST_ID <> "
        "CONNECTION_ID();\n"));
  }
  // REQUIRE SSL makes the server itself refuse these accounts on an unencrypted connection. The
  // owner is not needed, as the rights are granted on the database directly.
  std::string encrypted_only_user_sql(const std::string& database, const std::string& user,
                                      const std::string& password,
                                      const std::string&) const override {
    std::string sql;
    for (const char* host : {"%", "localhost"}) {
      const std::string account = "'" + user + "'@'" + host + "'";
      sql += "CREATE USER " + account + " IDENTIFIED BY '" + password +
             "' REQUIRE SSL;\nGRANT ALL ON " + database + ".* TO " + account + ";\n";
    }
    return sql;
  }

 private:
  sqldriver::mariadb::MariaDbDialect dialect_;
};

}  // namespace

// Each context is made on the first call and shared by all callers. They have no state that
// changes, so the references can be kept and used for the rest of the program.
const EngineContext& engine_context(Engine engine) {
  static const PostgresContext postgres;
  static const MariaDbContext mariadb;
  if (engine == Engine::PostgreSQL) return postgres;
  return mariadb;
}

}  // namespace velmo::testing
