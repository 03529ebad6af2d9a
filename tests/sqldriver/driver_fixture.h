// A fresh database per test on each engine, and a driver (a station) connected to it, with
// its log in a scratch folder. More stations come from station().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/sqldriver/driver.h"
#include "support/engine_context.h"
#include "support/test_support.h"

namespace velmo::testing {

class DriverTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    VELMO_REQUIRE_DATABASE(*db_);
    driver_ = station();
  }

  std::unique_ptr<sqldriver::Driver> station(const std::string& log_name = "sql1.log") {
    auto d = std::make_unique<sqldriver::Driver>(dir_.path() / log_name);
    EXPECT_EQ(d->add_connection(db_->type_code(), db_->connection_string()), 1);
    return d;
  }

  std::string log(const std::string& name = "sql1.log") const {
    return read_file(dir_.path() / name);
  }

  sqldriver::Driver& driver() { return *driver_; }
  TestDatabase& db() { return *db_; }
  // What differs by engine, asked by name.
  const EngineContext& engine() const { return engine_context(GetParam()); }

  // m001_dbf-like table: a key field, a date, a number, a memo.
  static sqldriver::FieldList sample_fields() {
    return {{"C001", 'C', 10, 0, 1},
            {"C002", 'C', 5, 0, 0},
            {"C003", 'D', 8, 0, 0},
            {"C004", 'N', 10, 2, 0},
            {"C005", 'M', 10, 0, 0}};
  }

  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<sqldriver::Driver> driver_;
};

}  // namespace velmo::testing
