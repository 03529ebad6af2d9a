// The program-file stamps on both engines: which files are recorded and how, byte for byte,
// and what a station, a missing record or another station's lock does to the pass.
#include "versioning/program_files.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <map>

#include "data/tables.h"
#include "run/scrambling.h"
#include "versioning/upkeep_fixture.h"
#include "versioning/version_control.h"

namespace velmo::versioning {
namespace {

using velmo::testing::UpkeepTest;

// What a test file should look like on disk. The length of `content` is the size the pass records,
// and the two texts are read by fixed positions, so they need their full 8 characters.
struct Stamp {
  std::string dtos;  // YYYYMMDD
  std::string time;  // HH:MM:SS
  std::string content;
};

// The m226 fields of one program file. The three `ref_` fields hold scrambled values, while the
// two installed fields hold plain text.
struct Fields {
  const char *ref_date, *ref_time, *ref_size, *installed_date, *installed_time;
};

// Keys must be spelled exactly as here, since `record_of` looks them up with `at`, which throws on
// any other spelling, even one differing only in letter case.
const std::map<std::string, Fields> kFields = {
    {"vcolinux", {"C33153", "C33154", "C33155", "C5159", "C5164"}},
    {"velmo005", {"C33157", "C33158", "C33159", "C5156", "C5161"}},
    {"velmo005.exe", {"C33144", "C33145", "C33146", "C5155", "C5160"}},
    {"VelmoWin.EXE", {"C33150", "C33151", "C33152", "C5158", "C5163"}},
    {"rorazevi.exe", {"C33147", "C33148", "C33149", "C5157", "C5162"}},
    {"velmo001.exe", {"C5165", "C5166", "C5167", "C5168", "C5169"}},
    {"velmo003.exe", {"C5170", "C5171", "C5172", "C5173", "C5174"}},
};

// A file with the given content whose last write is the given local date and time.
void make_file(const std::filesystem::path& path, const Stamp& stamp) {
  // The content goes first, because writing it would move the last-write time to now and undo the
  // stamp set below.
  testing::write_file(path, stamp.content);
  std::tm local{};
  // `tm` counts years from 1900 and months from 0, so "20180503" becomes 118, 4 and 3.
  local.tm_year = std::stoi(stamp.dtos.substr(0, 4)) - 1900;
  local.tm_mon = std::stoi(stamp.dtos.substr(4, 2)) - 1;
  local.tm_mday = std::stoi(stamp.dtos.substr(6, 2));
  local.tm_hour = std::stoi(stamp.time.substr(0, 2));
  local.tm_min = std::stoi(stamp.time.substr(3, 2));
  local.tm_sec = std::stoi(stamp.time.substr(6, 2));
  // -1 lets `mktime` work out whether daylight saving applied on that date; a fixed 0 or 1 could
  // shift the file's local time by an hour.
  local.tm_isdst = -1;
  const utimbuf times{std::mktime(&local), std::mktime(&local)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Each test starts as the server, the role UpkeepTest sets, with the base tables made. Expected
// and stored records are compared as vectors of five texts in the order of `Fields`.
class ProgramFilesTest : public UpkeepTest {
 protected:
  void SetUp() override {
    UpkeepTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it must be
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    create_base_tables();
    ATUALIZAR_OS_CAMPOS_DO_ARQUIVO_M226_N_VERSAO(run);
  }

  // Scrambles with the run's own password, then fills with blanks to the field's width, because
  // the stored value is read back at full width.
  std::string scrambled(const std::string& plain, std::size_t width) {
    std::string text = run::CRIPTOGRAFA_DADO(run, plain, run.settings.V_SENHA_DO_ZIP);
    text.resize(width, ' ');
    return text;
  }

  // The five fields of `file` in the first record of m226, as another station reads them.
  std::vector<std::string> record_of(const std::string& file) {
    // A separate station shows what reached the database, not what the run's own driver may still
    // hold in its record.
    auto other = other_station();
    EXPECT_TRUE(other->open("m226_dbf", "LOOK", sqldriver::OpenMode::Shared));
    const Fields& f = kFields.at(file);
    return {other->get(f.ref_date), other->get(f.ref_time), other->get(f.ref_size),
            other->get(f.installed_date), other->get(f.installed_time)};
  }

  // The record of a file seen for the first time: its own date and time serve as the installed
  // stamp too. For "linux build" the size is "11", scrambled and filled to 15 characters.
  std::vector<std::string> expected_record(const Stamp& stamp) {
    return {scrambled(stamp.dtos, 12), scrambled(stamp.time, 8),
            scrambled(std::to_string(stamp.content.size()), 15), stamp.dtos, stamp.time};
  }

  std::vector<std::string> blank_record() {
    return {std::string(12, ' '), std::string(8, ' '), std::string(15, ' '), std::string(8, ' '),
            std::string(8, ' ')};
  }
};

TEST_P(ProgramFilesTest, TheServerRecordsEveryProgramFileInTheFolder) {
  // The stamps include the last second of a year, midnight, a leap day and an empty file, where a
  // slip in date, time or size handling would show.
  const std::map<std::string, Stamp> stamps = {
      {"vcolinux", {"20180503", "14:05:09", "linux build"}},
      {"velmo005", {"20171231", "23:59:59", std::string(1000, 'x')}},
      {"velmo005.exe", {"20180101", "00:00:00", "a"}},
      {"VelmoWin.EXE", {"20160229", "12:30:45", std::string(123456, '\0')}},
      {"rorazevi.exe", {"20180415", "08:07:06", "rora"}},
      {"velmo001.exe", {"20180502", "17:00:01", "one"}},
      {"velmo003.exe", {"20180430", "09:09:09", ""}},
  };
  for (const auto& [name, stamp] : stamps) {
    // Names are matched without regard to letter case.
    make_file(folder.path() / (name == "VelmoWin.EXE" ? "VELMOWIN.EXE" : name), stamp);
  }
  testing::write_file(folder.path() / "velmo002.exe", "not a program file");

  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);

  for (const auto& [name, stamp] : stamps) {
    EXPECT_EQ(record_of(name), expected_record(stamp)) << name;
  }
  // A file of 0 bytes is recorded with the size "0".
  EXPECT_EQ(record_of("velmo003.exe")[2], scrambled("0", 15));
  // The pass must close the table it opened under this alias, show no footer and log no SQL error.
  EXPECT_FALSE(driver.is_open("CG"));
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_EQ(velmo::testing::read_file(folder.path() / "sql1.log"), "");
}

TEST_P(ProgramFilesTest, ARecordedFileAndAbsentFilesAreLeftAlone) {
  {
    // The block ends the other station before the pass runs, so its open table cannot get in the
    // way.
    auto other = other_station();
    ASSERT_TRUE(other->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));
    // Only the installed time is filled, which is enough for the file to count as recorded.
    other->put("C5164", "10:00:00");
    other->commit();
  }
  make_file(folder.path() / "vcolinux", {"20180503", "14:05:09", "new build"});
  const Stamp rorazevi{"20180415", "08:07:06", "rora"};
  make_file(folder.path() / "rorazevi.exe", rorazevi);

  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);

  // Position 4 is the installed time. The other four fields stay blank although the file is in the
  // folder.
  auto vcolinux = blank_record();
  vcolinux[4] = "10:00:00";
  EXPECT_EQ(record_of("vcolinux"), vcolinux);
  EXPECT_EQ(record_of("rorazevi.exe"), expected_record(rorazevi));
  for (const char* absent : {"velmo005", "velmo005.exe", "VelmoWin.EXE", "velmo001.exe"}) {
    EXPECT_EQ(record_of(absent), blank_record()) << absent;
  }

  // A later start with the file replaced changes nothing: a record is made once.
  make_file(folder.path() / "rorazevi.exe", {"20190101", "01:01:01", "newer rora"});
  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);
  EXPECT_EQ(record_of("rorazevi.exe"), expected_record(rorazevi));
}

TEST_P(ProgramFilesTest, AStationReadsAndWritesNothing) {
  make_file(folder.path() / "vcolinux", {"20180503", "14:05:09", "linux build"});
  for (const char* role : {"E", ""}) {
    run.settings.V_ESTACAO_OU_SERVIDOR = role;
    // Comparing the statement count proves that the pass did not even query the database, which
    // unchanged fields alone would not show.
    const auto statements = driver.statement_count();
    VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);
    EXPECT_EQ(driver.statement_count(), statements) << "role \"" << role << "\"";
  }
  // A role with no value at all is a different case from the empty text tried above.
  run.settings.V_ESTACAO_OU_SERVIDOR.reset();
  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);
  EXPECT_EQ(record_of("vcolinux"), blank_record());
}

TEST_P(ProgramFilesTest, AConfigurationTableWithoutRecordsGetsNothingAndTheRunGoesOn) {
  ASSERT_NO_THROW(database.sql("DELETE FROM m226_dbf;"));
  make_file(folder.path() / "vcolinux", {"20180503", "14:05:09", "linux build"});

  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);
  // The writing step is also called directly, so that it meets the empty table whatever the pass
  // above did.
  ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(run, "vcolinux", console::Date{2018, 5, 3},
                                                  "14:05:09", 11);

  EXPECT_EQ(first_record("m226_dbf", "C5164"), "<none>");
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_EQ(velmo::testing::read_file(folder.path() / "sql1.log"), "");
}

TEST_P(ProgramFilesTest, TheServerWaitsForAnotherStationsLockOnTheFirstRecord) {
  const Stamp stamp{"20180503", "14:05:09", "linux build"};
  make_file(folder.path() / "vcolinux", stamp);
  auto other = other_station();
  ASSERT_TRUE(other->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));
  ASSERT_TRUE(other->lock());
  // The other station lets go while the third notice is shown.
  keys.before_read = [&](int reads) {
    // Attempts one to three find the record locked and each shows a notice; the release during the
    // third lets the next attempt succeed, hence exactly 3 notices.
    if (reads == 3) other->unlock();
  };

  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, 2);

  const std::string notice = "Este registro 1 esta em uso por outro usuario, tente mais tarde. CG";
  EXPECT_EQ(std::count(backend.footers.begin(), backend.footers.end(), notice), 3);
  // Each notice waits its 4 seconds on the clock before the next attempt.
  EXPECT_GE(clock.slept(), console::Millis(3 * 4000));
  EXPECT_EQ(record_of("vcolinux"), expected_record(stamp));
}

TEST_P(ProgramFilesTest, TheFieldsOfOneFileAreWrittenByteForByte) {
  // The function under test writes into the record already open, so opening, locking and closing
  // are left to the caller.
  ASSERT_TRUE(data::G_CALLEXE_ABRE(run, "CG"));
  ASSERT_TRUE(driver.lock());
  // Scrambled values may hold any byte: 0, blanks, the end-of-file byte, high bytes.
  const std::string date("\0 \x1A\xFF\x80 a\0\t\n\r ", 12);
  // The explicit lengths are needed because these values contain zero bytes, at which a string
  // built from the bare literal would end.
  const std::string time("\xFF\0\0 \x1A\x01\x7F\xC8", 8);
  const std::string size(" \0\0\0\0\0\0\0\0\0\0\0\0\0\x1A", 15);
  // The name is matched in another letter case, and the three reference values are stored as
  // given, without scrambling. The second call returns false for a name that is not a program
  // file.
  EXPECT_TRUE(GRAVAR_CAMPOS_DE_ARQUIVOS_NA_DATABASE_N_VERSAO(
      run, "VELMO001.EXE", date, time, size, console::Date{2018, 5, 3}, "14:05:09"));
  EXPECT_FALSE(GRAVAR_CAMPOS_DE_ARQUIVOS_NA_DATABASE_N_VERSAO(
      run, "velmo002.exe", date, time, size, console::Date{2018, 5, 3}, "14:05:09"));
  driver.close("CG");

  const std::vector<std::string> expected = {date, time, size, "20180503", "14:05:09"};
  EXPECT_EQ(record_of("velmo001.exe"), expected);
}

TEST_P(ProgramFilesTest, AGivenInstalledStampIsWrittenBesideTheFilesReference) {
  // The last two arguments replace the file's own stamp in the installed fields only; the
  // reference fields still come from 2018-05-03, 14:05:09 and 42.
  ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(run, "Velmo005.EXE", console::Date{2018, 5, 3},
                                                  "14:05:09", 42, console::Date{2018, 6, 1},
                                                  std::string("07:00:00"));
  ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(run, "velmo002.exe", console::Date{2018, 5, 3},
                                                  "14:05:09", 42);
  // The alias must be closed after both calls, including the one with a name that has no fields.
  EXPECT_FALSE(driver.is_open("CG"));

  const std::vector<std::string> expected = {scrambled("20180503", 12), scrambled("14:05:09", 8),
                                             scrambled("42", 15), "20180601", "07:00:00"};
  EXPECT_EQ(record_of("velmo005.exe"), expected);
}

TEST_P(ProgramFilesTest, TheStampOfAFileIsItsLastWriteInLocalTime) {
  make_file(folder.path() / "velmo005", {"20180503", "07:08:09", std::string(5000, 'v')});
  // The results come back through these references, and the size starts at 0 so that 5000 can only
  // come from the call.
  console::Date date;
  std::string time;
  std::uintmax_t size = 0;
  EXPECT_TRUE(
      PEGA_DADOS_DO_ARQUIVO_N_VERSAO((folder.path() / "velmo005").string(), date, time, size));
  EXPECT_EQ(date, (console::Date{2018, 5, 3}));
  EXPECT_EQ(time, "07:08:09");
  EXPECT_EQ(size, 5000u);
}

// Runs every test above once for each engine that `engines()` returns.
INSTANTIATE_TEST_SUITE_P(Engines, ProgramFilesTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::versioning
