// velmo-basedb: makes, in an empty database, the tables that the product's other programs
// create and that the launcher expects (users, configuration, establishments), for the demo
// and the tests.  Usage: velmo-basedb TYPE CONNECTION-STRING, TYPE "P" (PostgreSQL) or "M"
// (MySQL), the connection string as in velmo.ini's connection (HST=..;DTB=..;UID=..;PWD=..).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "data/base_tables.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"
#include "startup/version.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velmo-basedb TYPE CONNECTION-STRING\n"
    "       velmo-basedb --version\n"
    "  TYPE               P (PostgreSQL) or M (MySQL)\n"
    "  CONNECTION-STRING  HST=host;DTB=database;UID=user;PWD=password\n";

}  // namespace

int main(int argc, char** argv) {
  if (velmo::startup::asks_for_version(argc, argv)) {
    std::cout << velmo::startup::version_report("velmo-basedb") << std::flush;
    return 0;
  }
  if (argc != 3 || (std::string_view(argv[1]) != "P" && std::string_view(argv[1]) != "M")) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    velmo::sqldriver::Driver db;
    if (db.add_connection(velmo::data::driver_type_code(argv[1]), argv[2]) < 0) {
      std::cerr << "velmo-basedb: the database refused the connection (reason in sql1.log)\n";
      return 1;
    }
    const auto existing = velmo::data::existing_base_tables(db);
    if (!existing.empty()) {
      std::cerr << "velmo-basedb: the database already holds";
      for (const auto& table : existing) std::cerr << ' ' << table;
      std::cerr << "; nothing was changed\n";
      return 1;
    }
    velmo::data::create_base_tables(db);
    std::cout << "velmo-basedb: created";
    for (const auto& table : velmo::data::base_tables()) std::cout << ' ' << table.file << "_dbf";
    std::cout << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "velmo-basedb: " << error.what() << " (details in sql1.log)\n";
    return 1;
  }
}
