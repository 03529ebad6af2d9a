// The list of linked libraries is one table: a library joins the report by one entry.
#include "startup/version.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <string_view>
#if VELMO_WITH_OPENSSL
#include <openssl/crypto.h>
#endif
// The Windows build links libraries it built from Debian's source packages, and says which;
// on Linux they are the system's shared libraries, which the system updates on its own.
#if __has_include(<velmo_debian_sources.h>)
#include <velmo_debian_sources.h>
#endif

namespace velmo::startup {

namespace {

struct LinkedLibrary {
  const char* name;
  std::string (*version)();
  const char* source_package;
};

struct SourcePackage {
  std::string_view name;
  std::string_view version;
};

#ifdef VELMO_DEBIAN_SOURCES
constexpr SourcePackage kBuiltFrom[] = {VELMO_DEBIAN_SOURCES};
#else
constexpr SourcePackage kBuiltFrom[] = {{"", ""}};
#endif

// "PACKAGE VERSION" of the source package a library was built from, or "" when not known.
std::string built_from(std::string_view package) {
  for (const auto& source : kBuiltFrom) {
    if (!source.name.empty() && source.name == package)
      return std::string(source.name) + ' ' + std::string(source.version);
  }
  return {};
}

std::string libpq_version() {
  // PQlibVersion gives major * 10000 + minor since PostgreSQL 10.
  const int number = PQlibVersion();
  return std::to_string(number / 10000) + '.' + std::to_string(number % 10000);
}

constexpr LinkedLibrary kLinkedLibraries[] = {
    {"zlib", [] { return std::string(zlibVersion()); }, "zlib"},
    {"libzip", [] { return std::string(zip_libzip_version()); }, "libzip"},
    {"libpq", libpq_version, "postgresql-15"},
    {"MariaDB Connector/C", [] { return std::string(mysql_get_client_info()); }, "mariadb"},
    {"libsodium", [] { return std::string(sodium_version_string()); }, "libsodium"},
#if VELMO_WITH_OPENSSL
    {"OpenSSL", [] { return std::string(OpenSSL_version(OPENSSL_VERSION_STRING)); }, "openssl"},
#endif
};

}  // namespace

std::vector<LibraryVersion> linked_library_versions() {
  std::vector<LibraryVersion> versions;
  for (const auto& library : kLinkedLibraries)
    versions.push_back({library.name, library.version(), built_from(library.source_package)});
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
    report.append(library.name).append(" ").append(library.version);
    if (!library.source.empty()) report.append(" (Debian ").append(library.source).append(")");
    report.append("\n");
  }
  return report;
}

}  // namespace velmo::startup
