// The records kept in tmp/; see local_run_records.h.
#include "data/local_run_records.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/temp_file.h"

namespace velmo::data {
namespace fs = std::filesystem;

namespace {

// Turns run rows into lines of tab-separated fields and back, and changes the file that holds them
// by reading it, editing the rows in memory and replacing it whole. The two functions that change
// the file go through under_lock, which takes the folder's lock, parses the text and hands the
// rows to a callback; the callback's result, usually that of write_records, is what the caller
// gets. Plain reading takes no lock. A line that fails the checks is skipped by the parser, so it
// is also gone from the file after the next rewrite.
constexpr std::size_t kFields = 13;

// The backslash is escaped along with the separators; otherwise a folder such as C:\temp would
// come back with a tab in place of "\t". The result holds no raw tab or line end, which is what
// lets the reader split on them.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes escaped. A sequence that escaped does not write gives none, and run_record_from_line then
// refuses the whole line.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash. A field cut off right after a backslash has
    // none, and reading on would pass the end of the text.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// "YYYY-MM-DD HH:MM:SS", digits where digits go: what the servers take as a time.
bool is_time(std::string_view text) {
  // The length comes first because the positions tested below assume it: 10 for the date, 1 for
  // the blank, 8 for the time.
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != want) return false;
  }
  return true;
}

// Capital hex digits are refused, so ids that differ only in case cannot both be kept.
bool is_id(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// One to four digits with no sign: "0" and "1" pass, while "", "-1" and "12345" do not.
bool is_status(std::string_view text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path records_folder(const fs::path& product_folder) {
  return product_folder / std::string(kLocalRecordsFolder);
}

fs::path records_file(const fs::path& product_folder) {
  return records_folder(product_folder) / std::string(kLocalRecordsFile);
}

// Keeps the file's order, which is the order of adding; write_records relies on it to tell old
// from new. An empty line reads as one field and is skipped.
std::vector<RunRow> parse(const std::string& text) {
  std::vector<RunRow> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto row = run_record_from_line(std::string_view(text).substr(start, end - start)))
      rows.push_back(std::move(*row));
    // Steps over the line end. After a last line without one, start becomes size + 1 and the loop
    // still ends.
    start = end + 1;
  }
  return rows;
}

// Replaces the file with `rows`, the newest kLocalRecordsKept of them; removes it when none.
bool write_records(const fs::path& product_folder, std::vector<RunRow> rows) {
  const fs::path file = records_file(product_folder);
  if (rows.empty()) return platform::delete_file(file);
  // New rows are added at the back, so the surplus goes from the front: with 103 rows the first 3
  // are dropped. The subtraction needs this size check, or it would point before the first row.
  if (rows.size() > kLocalRecordsKept)
    rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kLocalRecordsKept));
  std::string text;
  for (const auto& row : rows) text += run_record_line(row) + "\n";
  // The temporary file is made in the records folder, where under_lock looks for leftovers. The
  // steps stop at the first failure, so commit is reached only after the whole text was written.
  auto temp = platform::TempFile::create(records_folder(product_folder));
  return temp && temp->write_all(text.data(), text.size()) && temp->commit(file);
}

// Runs `change` on the records under tmp/'s lock, made with the folder when missing.
template <typename Change>
bool under_lock(const fs::path& product_folder, bool make_folder, Change change) {
  std::error_code error;
  const fs::path folder = records_folder(product_folder);
  // Makes the last level only, so the product folder must exist already. The error is not read:
  // the existence check that follows decides.
  if (make_folder) fs::create_directory(folder, error);
  if (!platform::folder_exists(folder)) return false;
  // The lock lives until this function returns, so it covers the reading, the change and the
  // writing. Without it, two runs could read the same rows and the later write would drop the
  // other's record.
  const auto lock = platform::FolderLock::take(folder, [] {});
  if (lock.state() != platform::FolderLock::State::Held) return false;
  // A run killed while it replaced the file left its temporary file behind.
  platform::remove_stale_temp_files(lock);
  // Read after the lock is held, to see what the previous holder wrote. When no text comes back
  // the change starts from an empty list, as for the first record.
  const auto text = platform::read_whole_file(records_file(product_folder));
  return change(parse(text.value_or(std::string())));
}

}  // namespace

// The order here must match the one in run_record_from_line. The row's seconds are not written and
// read back as 0.
std::string run_record_line(const RunRow& row) {
  const std::string_view fields[kFields] = {
      row.id,      row.machine,          row.user,    row.folder, row.role,    row.package,
      row.version, row.launcher_version, row.started, row.ended,  row.outcome, row.exit_status,
      row.message};
  std::string line;
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i) line += '\t';
    line += escaped(fields[i]);
  }
  return line;
}

// Splits on raw tabs first and unescapes afterwards; the other way round, a tab inside a message
// would count as a separator.
std::optional<RunRow> run_record_from_line(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    auto field = unescaped(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // 13 fields mean exactly 12 tabs. The fixed indexes below depend on this check.
  if (fields.size() != kFields) return std::nullopt;
  RunRow row{fields[0], fields[1], fields[2], fields[3],  fields[4],  fields[5], fields[6],
             fields[7], fields[8], fields[9], fields[10], fields[11], fields[12]};
  // What the database takes without a question: anything else would fail the round trip that
  // carries it, and with it the start of the run that sends it.
  if (!is_id(row.id) || !is_time(row.started) || !is_time(row.ended) || row.outcome.empty() ||
      !is_status(row.exit_status) || row.role.size() > 1 || row.version.size() > 6 ||
      row.launcher_version.size() > 64 || row.outcome.size() > 32 || row.machine.size() > 1024 ||
      row.user.size() > 1024 || row.package.size() > 1024 || row.folder.size() > 65535 ||
      row.message.size() > 65535) {
    return std::nullopt;
  }
  return row;
}

bool keep_run_locally(const fs::path& product_folder, const RunRow& row) {
  return under_lock(product_folder, true, [&](std::vector<RunRow> rows) {
    // The old record goes before the new one is added at the back, so a replaced record counts as
    // the newest: a, b, c with a kept again becomes b, c, a.
    std::erase_if(rows, [&](const RunRow& r) { return r.id == row.id; });
    rows.push_back(row);
    return write_records(product_folder, std::move(rows));
  });
}

std::vector<RunRow> local_run_records(const fs::path& product_folder) {
  // Read without the lock: the file is only ever replaced whole.
  return parse(platform::read_whole_file(records_file(product_folder)).value_or(std::string()));
}

// With no ids it succeeds without touching the folder. Otherwise a missing folder or a lock not
// obtained gives false, since the folder is not made here.
bool forget_local_runs(const fs::path& product_folder, const std::set<std::string>& ids) {
  if (ids.empty()) return true;
  return under_lock(product_folder, false, [&](std::vector<RunRow> rows) {
    const std::size_t before = rows.size();
    std::erase_if(rows, [&](const RunRow& r) { return ids.count(r.id) != 0; });
    // An unchanged count means that no id matched, which is a success without rewriting the file.
    return rows.size() == before || write_records(product_folder, std::move(rows));
  });
}

}  // namespace velmo::data
