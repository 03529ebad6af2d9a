// The list of linked libraries is one table: a library joins the report by one entry.
#include "startup/version.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#if VELMO_WITH_OPENSSL
#include <openssl/crypto.h>
#endif

namespace velmo::startup {

namespace {

struct LinkedLibrary {
  const char* name;
  std::string (*version)();
};

std::string libpq_version() {
  // PQlibVersion gives major * 10000 + minor since PostgreSQL 10.
  const int number = PQlibVersion();
  return std::to_string(number / 10000) + '.' + std::to_string(number % 10000);
}

constexpr LinkedLibrary kLinkedLibraries[] = {
    {"zlib", [] { return std::string(zlibVersion()); }},
    {"libzip", [] { return std::string(zip_libzip_version()); }},
    {"libpq", libpq_version},
    {"MariaDB Connector/C", [] { return std::string(mysql_get_client_info()); }},
    {"libsodium", [] { return std::string(sodium_version_string()); }},
#if VELMO_WITH_OPENSSL
    {"OpenSSL", [] { return std::string(OpenSSL_version(OPENSSL_VERSION_STRING)); }},
#endif
};

}  // namespace

std::vector<LibraryVersion> linked_library_versions() {
  std::vector<LibraryVersion> versions;
  for (const auto& library : kLinkedLibraries)
    versions.push_back({library.name, library.version()});
  return versions;
}

bool asks_for_version(int argc, char** argv) {
  return argc >= 2 && std::string_view(argv[1]) == "--version";
}

std::string version_report(std::string_view program) {
  std::string report;
  report.append(program).append(" ").append(program_version()).append("\n");
  report.append("commit ").append(build_commit()).append("\n");
  for (const auto& library : linked_library_versions()) {
    report.append(library.name).append(" ").append(library.version).append("\n");
  }
  return report;
}

}  // namespace velmo::startup
