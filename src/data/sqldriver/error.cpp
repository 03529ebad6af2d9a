// The driver's error types and the small pieces of the engine interface that every engine
// shares.
#include <cstdlib>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/tls.h"
#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

Error::Error(std::string engine, std::string code, Category category, std::string statement,
             const std::string& message, bool connection_usable, Refusal refusal)
    : std::runtime_error(message),
      engine_(std::move(engine)),
      code_(std::move(code)),
      category_(category),
      statement_(std::move(statement)),
      connection_usable_(connection_usable),
      refusal_(refusal) {}

bool Error::connection_gone() const {
  return !connection_usable_ || category_ == Category::NoAnswer;
}

bool Error::is_fatal() const { return connection_gone() || category_ == Category::ReadOnly; }

void Error::raise() const {
  if (is_fatal()) throw FatalError(*this);
  throw RecoverableError(*this);
}

Limits Limits::divided(int divisor) const {
  if (divisor <= 1) return *this;
  Limits out = *this;
  for (auto* limit : {&out.lock, &out.statement, &out.structure, &out.answer}) *limit /= divisor;
  return out;
}

Refusal sort_refusal(const Error& error) {
  // The same server would refuse again: what the deployment asks of it, or the certificate it
  // shows, must change. libpq gives such a refusal no SQLSTATE of its own.
  if (is_tls_refusal(error.what())) return Refusal::Configuration;
  return error.refusal();
}

std::int64_t Result::integer(std::size_t row, std::size_t column) const {
  return std::strtoll(text(row, column).c_str(), nullptr, 10);
}

DdlGuard::DdlGuard(Engine& engine, std::string object, const std::vector<Statement>& reads)
    : engine_(engine), object_(std::move(object)) {
  read_ = engine_.begin_ddl(object_, reads);
}

DdlGuard::~DdlGuard() {
  if (!open_) return;
  try {
    engine_.end_ddl(object_, false);
  } catch (...) {
    // The server drops the lock with the transaction or the connection anyway.
  }
}

void DdlGuard::commit(std::vector<Statement> last) {
  const std::size_t ending = last.size();
  auto end = engine_.end_ddl_statements(object_, true);
  last.insert(last.end(), end.begin(), end.end());
  BatchResult r = engine_.execute_batch(last);
  // Once the ending statement has been reached the section is over, whatever it came to.
  if (!r.error || r.results.size() >= ending) open_ = false;
  if (r.error) r.error->raise();
}

OpenLockGuard::~OpenLockGuard() {
  if (!held_) return;
  try {
    engine_.release_open_lock(table_, mode_, slot_);
  } catch (...) {
    // The server drops the lock with the connection anyway.
  }
}

void OpenLockGuard::release() {
  held_ = false;
  engine_.release_open_lock(table_, mode_, slot_);
}

}  // namespace velmo::sqldriver
