// What every program answers to --version: its name and version, the commit it was built from
// and the libraries linked into it, each with the version it reports itself. Asking for it
// shows no screen, reads no settings and touches no database.
//
// The option is recognised only as the first argument, spelt exactly "--version". A package
// name always begins with "ve" (the launcher's name rule), so none can be taken for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo::startup {

// Made at build time from the project's version and the source tree's commit.
const char* program_version();
const char* build_commit();

struct LibraryVersion {
  std::string name;
  std::string version;
  // "PACKAGE VERSION" of the distribution's source package it was built from, with the
  // distribution's revision; empty for a system library.
  std::string source;
};

// The libraries linked into the programs, in a fixed order.
std::vector<LibraryVersion> linked_library_versions();

bool asks_for_version(int argc, char** argv);

// "PROGRAM VERSION", "commit COMMIT", then one "NAME VERSION" line per linked library, followed
// by " (Debian PACKAGE VERSION)" when it was built from a known source package.
std::string version_report(std::string_view program);

}  // namespace velmo::startup
