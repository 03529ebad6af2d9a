// What every engine does the same way on top of its batches.
#include "data/sqldriver/engine.h"

namespace velmo::sqldriver {

// Goes out as a batch of one. raise() throws for every error, so front() is reached once the
// statement has left its result.
Result Engine::execute(std::string_view sql, const Params& params) {
  BatchResult batch = execute_batch({{std::string(sql), params}});
  if (batch.error) batch.error->raise();
  return std::move(batch.results.front());
}

OpenLock Engine::try_open_lock(const std::string& table, OpenMode mode) {
  BatchResult batch = execute_batch({open_lock_statement(table, mode)});
  // The clean-up has to come before raise(), which leaves by exception: a failed statement may
  // still have left part of the lock held.
  if (batch.error) {
    after_failed_open_lock(table);
    batch.error->raise();
  }
  return open_lock_outcome(batch.results.front(), mode);
}

void Engine::release_open_lock(const std::string& table, OpenMode mode, int slot) {
  const Statement release = release_open_lock_statement(table, mode, slot);
  execute(release.sql, release.params);
}

// A lock that is not granted comes back as the outcome read from the result; a statement that
// fails throws out of execute() instead.
bool Engine::try_record_lock(const std::string& table, std::int64_t recno) {
  const Statement lock = record_lock_statement(table, recno);
  return record_lock_outcome(execute(lock.sql, lock.params));
}

void Engine::release_record_locks(const std::string& table,
                                  const std::vector<std::int64_t>& recnos) {
  const auto statements = release_record_locks_statements(table, recnos);
  if (statements.empty()) return;
  BatchResult batch = execute_batch(statements);
  if (batch.error) batch.error->raise();
}

void Engine::end_ddl(const std::string& object, bool commit) {
  BatchResult batch = execute_batch(end_ddl_statements(object, commit));
  if (batch.error) batch.error->raise();
}

std::string replace_placeholders(
    std::string_view sql, std::string_view quotes,
    const std::function<bool(char quote, std::size_t opened_at)>& backslash_escapes,
    const std::function<std::string(std::size_t n)>& placeholder) {
  std::string out;
  out.reserve(sql.size() + 16);
  std::size_t next = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quotes.find(c) != std::string_view::npos) {
      // Asked once for each opening quote, with its position, so the answer can depend on what
      // stands before it.
      const bool backslashes = backslash_escapes(c, i);
      out += c;
      for (++i; i < sql.size(); ++i) {
        out += sql[i];
        // Copying the escaped character here keeps a \' from closing the text. A backslash that
        // ends the SQL is copied alone.
        if (backslashes && sql[i] == '\\' && i + 1 < sql.size()) {
          out += sql[++i];
        } else if (sql[i] == c) {
          // In 'it''s ?' the doubled quote is copied as a pair and the text stays open, so its "?"
          // is not a placeholder. An unclosed quote runs to the end of the SQL.
          if (i + 1 < sql.size() && sql[i + 1] == c) {
            out += sql[++i];
          } else {
            break;
          }
        }
      }
    } else if (c == '?') {
      out += placeholder(next++);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace velmo::sqldriver
