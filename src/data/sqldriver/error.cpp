// The driver's error type and the small pieces of the engine interface that every engine
// shares.
#include <cstdlib>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

Error::Error(std::string engine, std::string code, Category category, std::string statement,
             const std::string& message, bool connection_usable)
    : std::runtime_error(message),
      engine_(std::move(engine)),
      code_(std::move(code)),
      category_(category),
      statement_(std::move(statement)),
      connection_usable_(connection_usable) {}

std::int64_t Result::integer(std::size_t row, std::size_t column) const {
  return std::strtoll(text(row, column).c_str(), nullptr, 10);
}

DdlGuard::DdlGuard(Engine& engine, std::string object)
    : engine_(engine), object_(std::move(object)) {
  engine_.begin_ddl(object_);
}

DdlGuard::~DdlGuard() {
  if (!open_) return;
  try {
    engine_.end_ddl(object_, false);
  } catch (...) {
    // The server drops the lock with the transaction or the connection anyway.
  }
}

void DdlGuard::commit() {
  open_ = false;
  engine_.end_ddl(object_, true);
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
