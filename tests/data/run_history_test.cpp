// The history of runs on both engines: rows written once however often they are sent, bytes
// kept as they are, and the records of tmp/ read, capped and removed as sent.
#include "data/run_history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "data/local_run_records.h"
#include "data_fixture.h"

namespace velmo::data {
namespace {

namespace fs = std::filesystem;
using velmo::testing::DataTest;
using velmo::testing::read_file;
using velmo::testing::TempDir;

RunRow finished(const std::string& id, const std::string& started) {
  RunRow row{id,
             "CAIXA1",
             "ana",
             "/srv/velmo",
             "E",
             "ve180503.windows",
             "180503",
             "1.4.0",
             started,
             started,
             "server_busy",
             "1",
             "O servidor de banco de dados esta ocupado, tente mais tarde ; olhe o sql1.log"};
  return row;
}

std::string id_of(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%032x", n);
  return id;
}

TEST(LocalRunRecords, ARecordReadsBackByteForByteAndAMalformedLineIsPassedOver) {
  RunRow row = finished(id_of(1), "2027-01-02 10:00:00");
  row.folder = "C:\\VELMO\\Pasta\tcom\ntudo \x82;\"";
  row.message = "linha 1 ; linha\\2";
  const auto back = run_record_from_line(run_record_line(row));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folder, row.folder);
  EXPECT_EQ(back->message, row.message);
  EXPECT_EQ(back->id, row.id);
  EXPECT_EQ(back->started, row.started);

  // What the database would refuse, and what is no record at all.
  RunRow bad_time = row;
  bad_time.started = "2027-01-02 10:00";
  RunRow bad_id = row;
  bad_id.id = "'; DROP TABLE x; --";
  RunRow bad_status = row;
  bad_status.exit_status = "1 OR 1";
  for (const auto& line : {run_record_line(bad_time), run_record_line(bad_id),
                           run_record_line(bad_status), std::string("a\tb"), std::string(""),
                           run_record_line(row) + "\textra", std::string("x\\q")}) {
    EXPECT_FALSE(run_record_from_line(line)) << line;
  }
}

TEST(LocalRunRecords, KeepsTheNewestAndForgetsWhatWasSent) {
  TempDir product;
  for (int i = 1; i <= static_cast<int>(kLocalRecordsKept) + 5; ++i)
    ASSERT_TRUE(keep_run_locally(product.path(), finished(id_of(i), "2027-01-02 10:00:00")));
  auto kept = local_run_records(product.path());
  ASSERT_EQ(kept.size(), kLocalRecordsKept);
  EXPECT_EQ(kept.front().id, id_of(6));
  EXPECT_EQ(kept.back().id, id_of(static_cast<int>(kLocalRecordsKept) + 5));

  // A record kept again replaces its earlier self.
  RunRow again = finished(id_of(50), "2027-01-02 11:00:00");
  ASSERT_TRUE(keep_run_locally(product.path(), again));
  kept = local_run_records(product.path());
  EXPECT_EQ(kept.size(), kLocalRecordsKept);
  EXPECT_EQ(kept.back().started, "2027-01-02 11:00:00");

  std::set<std::string> all;
  for (const auto& r : kept) all.insert(r.id);
  all.erase(id_of(7));
  ASSERT_TRUE(forget_local_runs(product.path(), all));
  kept = local_run_records(product.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().id, id_of(7));
  ASSERT_TRUE(forget_local_runs(product.path(), {id_of(7)}));
  EXPECT_FALSE(fs::exists(product.path() / "tmp" / "velmoatualiza_historico.txt"));
  // No temporary file of the replacements is left beside it.
  for (const auto& entry : fs::directory_iterator(product.path() / "tmp"))
    EXPECT_EQ(entry.path().filename(), "velmoatualiza.lck");
}

class RunHistory : public DataTest {
 protected:
  RunRow started(const std::string& id) const {
    RunRow row = finished(id, "");
    row.machine = "CAIXA \x82\x01'\"";  // console text: any byte, quotes included
    row.ended.clear();
    row.outcome.clear();
    row.exit_status.clear();
    row.message.clear();
    return row;
  }
};

TEST_P(RunHistory, AStartAndAnEndMakeOneRowAndARecordSentAgainChangesNothing) {
  const RunRow row = started(id_of(1));
  record_run_start(run, row);
  EXPECT_TRUE(run.record.started_in_database);
  record_run_start(run, row);  // the same id again: still one row
  auto rows = read_run_history(driver);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].machine, row.machine);
  EXPECT_TRUE(rows[0].ended.empty());
  EXPECT_EQ(rows[0].started.size(), 19u);

  RunRow end = row;
  end.outcome = "applied";
  end.exit_status = "0";
  end.message = "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"";
  record_run_end(run, end);
  rows = read_run_history(driver);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "applied");
  EXPECT_EQ(rows[0].exit_status, "0");
  EXPECT_EQ(rows[0].message, end.message);
  EXPECT_GE(rows[0].ended, rows[0].started);
  EXPECT_EQ(read_file(folder.path() / "sql1.log"), "");
}

// A run whose end was kept in tmp/ (its start reached the database, its end did not), and a
// run kept whole: the next start sends both, and they land once though sent twice.
TEST_P(RunHistory, RecordsOfTmpLandOnceAndCompleteAStartedRow) {
  record_run_start(run, started(id_of(1)));
  ASSERT_TRUE(keep_run_locally(folder.path(), finished(id_of(1), "2027-01-02 10:00:00")));
  ASSERT_TRUE(keep_run_locally(folder.path(), finished(id_of(2), "2027-01-02 10:05:00")));
  const auto kept = local_run_records(folder.path());

  run.record = RunRecord{};
  record_run_start(run, started(id_of(3)));
  EXPECT_TRUE(local_run_records(folder.path()).empty());
  // A second station that read the same records before they were removed sends them again.
  ASSERT_TRUE(keep_run_locally(folder.path(), kept[0]));
  ASSERT_TRUE(keep_run_locally(folder.path(), kept[1]));
  run.record = RunRecord{};
  record_run_start(run, started(id_of(4)));

  const auto rows = read_run_history(driver);
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, RunRow> by_id;
  for (const auto& r : rows) by_id[r.id] = r;
  EXPECT_EQ(by_id[id_of(1)].outcome, "server_busy");  // the started row completed
  EXPECT_EQ(by_id[id_of(2)].started, "2027-01-02 10:05:00");
  EXPECT_EQ(by_id[id_of(2)].message, kept[1].message);
  EXPECT_TRUE(by_id[id_of(3)].ended.empty());
  EXPECT_EQ(read_file(folder.path() / "sql1.log"), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, RunHistory, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::data
