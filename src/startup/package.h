// Applying a version package: the name rule, the names a package brings, the start marker,
// the update command, and GERAR_VELMOATUALIZA, which unpacks the package in two stages, runs the
// update executable, judges its outcome by the start marker, cleans up and ends the run.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/settings.h"

namespace velmo::platform {
class FileHashAhead;
}

namespace velmo::startup {

// The example name that the two messages about a missing or misnamed package show.
inline constexpr std::string_view kDefaultPackageName = "ve180503.windows";
inline constexpr std::string_view kUpdateExecutable = "VelmoAtu.exe";
inline constexpr std::string_view kStartMarker = "inicio_atul.vel";

// A name with a folder in front (either slash) names something outside the current folder.
bool has_folder_part(std::string_view name);

// "VE" in characters 1-2, "WINDOWS" in 10-16 and a positive number in 3-8 of the upper-cased
// name, which holds no folder part.
bool fits_package_name_rule(std::string_view name);

// The names derived from a package name that fits the rule.
struct PackageNames {
  std::string package;        // as typed
  std::string version;        // characters 3 to 8 of the upper-cased name
  std::string inner_archive;  // the first nine characters as typed, then "zip"
  std::string data_file;      // "ver", the version characters, ".vel"
};
PackageNames package_names(std::string_view name);

// The package-password prefix followed by the version characters; never stored.
std::string package_password(const Run& run, std::string_view version);

// The plain start marker: "YYYYMMDD__HH:MM:SS".
std::string start_marker_text(const std::tm& when);

// The command that starts the extracted update executable from the current folder with its
// access argument in double quotes; none when the argument is not 8 characters that are safe
// inside double quotes for the command interpreter.
std::optional<std::string> update_command_line(std::string_view access_argument);

// Opens the table CG2, goes to its first record and closes it again if this call opened it.
bool EXECUTAR_PELA_PRIMEIRA_VEZ(Run& run);

// Deletes every ordinary file of the current folder whose name matches `pattern` ("*" any run
// of characters); folders never, failures silently.
void G_APAGAR(std::string_view pattern);

// When the deployment applies only signed packages and `package_name` can name one, starts
// reading that package for its signature check, so that the start-up goes on meanwhile;
// null otherwise.
std::unique_ptr<platform::FileHashAhead> read_package_ahead(const Run& run,
                                                            std::string_view package_name);

// Applies the package named by `package_name` (empty when none was given) and ends the run
// through the common stop on every path. `read_ahead`, when given, is the package's reading
// started by read_package_ahead.
[[noreturn]] void GERAR_VELMOATUALIZA(Run& run, std::string_view package_name,
                                      platform::FileHashAhead* read_ahead = nullptr);

}  // namespace velmo::startup
