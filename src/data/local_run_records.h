// Records of runs that could not reach the database, kept in the product folder's tmp/ until a
// run that connects sends them. One line per record; the file is replaced whole through a
// temporary file under a lock of tmp/, so that runs overlapping on this station or on others
// sharing the folder never lose or half-write one, and it keeps the newest kLocalRecordsKept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/run_history.h"

namespace velmo::data {

inline constexpr std::string_view kLocalRecordsFolder = "tmp";
inline constexpr std::string_view kLocalRecordsFile = "velmoatualiza_historico.txt";
inline constexpr std::size_t kLocalRecordsKept = 100;

// Adds `row` (replacing a record of the same id) under `product_folder`; false when it could
// not be written.
bool keep_run_locally(const std::filesystem::path& product_folder, const RunRow& row);
// The records kept; those that do not read as one are passed over.
std::vector<RunRow> local_run_records(const std::filesystem::path& product_folder);
// Removes the records of these ids, the file itself once it is empty.
bool forget_local_runs(const std::filesystem::path& product_folder,
                       const std::set<std::string>& ids);

// One record as a line (no line end) and back; none when the line is not one.
std::string run_record_line(const RunRow& row);
std::optional<RunRow> run_record_from_line(std::string_view line);

}  // namespace velmo::data
