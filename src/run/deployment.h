// The deployment settings file, velmoatualiza.conf: where it is found, how it is read and
// what each setting must look like before the run may start.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.h"

namespace velmo::run {

// A missing or malformed settings file. The message names the file and, one line each, every
// fault found, e.g. "velmoatualiza.conf: data_key deve ter 15 caracteres, tem 12". It may quote
// what the file holds; control characters and bytes that are not UTF-8 text are written as
// \xNN, so that a damaged file cannot send anything to the terminal that shows the message.
class DeploymentError : public std::runtime_error {
 public:
  explicit DeploymentError(std::string_view message);
  DeploymentError(std::string_view file_label, const std::vector<std::string>& faults);
};

// What the shipped example settings file holds in place of every secret; a file that still
// holds it is refused.
inline constexpr std::string_view kPlaceholder = "<<PREENCHER>>";

// `text` with control characters (C0, DEL, C1) and bytes that are not part of a well-formed
// UTF-8 character written as \xNN; everything else as it is.
std::string escape_controls(std::string_view text);

// The file named by VELMOATUALIZA_CONF when that is set and not empty, else velmoatualiza.conf
// in the folder of `executable`.
std::filesystem::path find_deployment_settings(const char* conf_variable,
                                               const std::filesystem::path& executable);
// The same for this process: the environment and the running program's own file.
std::filesystem::path find_deployment_settings();

// Checks every setting; throws DeploymentError naming `file_label` and each fault.
DeploymentSettings parse_deployment_settings(std::string_view text, std::string_view file_label);
DeploymentSettings load_deployment_settings(const std::filesystem::path& file);

}  // namespace velmo::run
