// Shared and exclusive opens and record locks between stations, held by the server: they
// hold across connections and vanish with the connection, also when its process is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

// Gives each test a table with three blank records and nobody holding it, so that whatever is
// refused later comes from the stations the test itself opens.
class Locking : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // A skip in the base SetUp() ends just that function, before driver_ is set; going on would
    // dereference a null pointer.
    if (IsSkipped()) return;
    driver().create_table("m230_dbf", {{"C001", 'C', 4, 0, 0}});
    ASSERT_TRUE(driver().open("m230_dbf", "NV", OpenMode::Shared));
    for (int i = 0; i < 3; ++i) driver().append();
    // driver_ stays connected during the test, and its shared open would make every exclusive open
    // below fail as InUse.
    driver().close("NV");
  }
};

TEST_P(Locking, SharedOpensLiveTogetherAndKeepExclusiveOut) {
  auto a = station("a.log");
  auto b = station("b.log");
  ASSERT_TRUE(a->open("m230_dbf", "NV", OpenMode::Shared));
  ASSERT_TRUE(b->open("m230_dbf", "NV", OpenMode::Shared));

  auto c = station("c.log");
  const OpenResult refused = c->open("m230_dbf", "NV", OpenMode::Exclusive);
  EXPECT_FALSE(refused);
  // The reason follows what was asked for: a refused exclusive open reports InUse, even when the
  // holder is itself exclusive, and a refused shared open reports HeldExclusively.
  EXPECT_EQ(refused.failure, TableOpenFailure::InUse);
  EXPECT_FALSE(refused.held_exclusively());
  // A refused open must not leave its alias behind.
  EXPECT_FALSE(c->is_open("NV"));

  a->close("NV");
  EXPECT_FALSE(c->open("m230_dbf", "NV", OpenMode::Exclusive));  // b still has it
  b->close("NV");
  const OpenResult opened = c->open("m230_dbf", "NV", OpenMode::Exclusive);
  EXPECT_TRUE(opened);
  EXPECT_EQ(opened.failure, TableOpenFailure::None);
}

TEST_P(Locking, ExclusiveUseRefusesOthersUntilClosed) {
  auto a = station("a.log");
  auto b = station("b.log");
  ASSERT_TRUE(a->open("m230_dbf", "NV", OpenMode::Exclusive));

  const OpenResult shared = b->open("m230_dbf", "NV", OpenMode::Shared);
  EXPECT_FALSE(shared);
  EXPECT_EQ(shared.failure, TableOpenFailure::HeldExclusively);
  EXPECT_TRUE(shared.held_exclusively());
  EXPECT_FALSE(b->is_open("NV"));
  const OpenResult exclusive = b->open("m230_dbf", "NV", OpenMode::Exclusive);
  EXPECT_FALSE(exclusive);
  EXPECT_EQ(exclusive.failure, TableOpenFailure::InUse);

  // The holder itself may open the table again under another alias.
  EXPECT_TRUE(a->open("m230_dbf", "NV2", OpenMode::Shared));

  // Drops both aliases, NV and NV2, at once.
  a->close_all();
  const OpenResult later = b->open("m230_dbf", "NV", OpenMode::Shared);
  EXPECT_TRUE(later);
  EXPECT_FALSE(later.held_exclusively());
}

TEST_P(Locking, RecordLocksAreHeldPerRecordAgainstOtherStations) {
  auto a = station("a.log");
  auto b = station("b.log");
  ASSERT_TRUE(a->open("m230_dbf", "NV", OpenMode::Shared));
  ASSERT_TRUE(b->open("m230_dbf", "NV", OpenMode::Shared));

  EXPECT_TRUE(a->lock());
  EXPECT_TRUE(a->lock());  // the holder asking again
  EXPECT_FALSE(b->lock());
  // Both stations began on the first record; b now locks the second, which is why a is refused
  // after its own skip().
  b->skip();
  EXPECT_TRUE(b->lock());  // another record is free
  a->skip();
  EXPECT_FALSE(a->lock());

  a->unlock();
  b->unlock();
  a->go_top();
  b->go_top();
  EXPECT_TRUE(b->lock());
  b->close("NV");  // closing frees the locks too
  EXPECT_TRUE(a->lock());
}

TEST_P(Locking, TheLockerWritesOnTheRecordAsItIsNow) {
  auto a = station("a.log");
  auto b = station("b.log");
  ASSERT_TRUE(a->open("m230_dbf", "NV", OpenMode::Shared));
  ASSERT_TRUE(b->open("m230_dbf", "NV", OpenMode::Shared));
  ASSERT_TRUE(a->lock());
  a->put("C001", "A1");
  a->unlock();  // written before it is released
  // b opened the table before the write, so lock() has to bring its copy of the record up to date.
  ASSERT_TRUE(b->lock());
  // C001 is four characters wide, so "A1" comes back padded with two blanks.
  EXPECT_EQ(b->get("C001"), "A1  ");
}

TEST_P(Locking, LocksVanishWhenTheHoldingProcessIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string connection = db().connection_string();
  const int type = db().type_code();
  const auto log_path = dir_.path() / "child.log";
  // The child makes its own Driver, so the holds belong to a connection that ends with the child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    char result = 'n';
    {
      Driver d(log_path);
      if (d.add_connection(type, connection) == 1 &&
          d.open("m230_dbf", "NV", OpenMode::Exclusive) && d.lock())
        result = 'y';
      (void)!write(ready[1], &result, 1);
      // Never returning also keeps the Driver's destructor from running and the child from
      // continuing into the parent's half of the test.
      for (;;) pause();  // holds everything until killed
    }
  }
  // With the parent's copy of the write end closed, read() returns 0 if the child dies early,
  // instead of blocking.
  close(ready[1]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  close(ready[0]);
  ASSERT_EQ(result, 'y');

  const OpenResult refused = driver().open("m230_dbf", "NV", OpenMode::Shared);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(refused.held_exclusively());

  // SIGKILL can't be caught, so the child gets no chance to close or unlock anything.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The server notices the dropped connection on its own time; a bounded wait for it.
  bool opened = false;
  // At most 200 pauses of 50 ms, about 10 s besides the time the opens take.
  for (int i = 0; i < 200 && !opened; ++i) {
    opened = static_cast<bool>(driver().open("m230_dbf", "NV", OpenMode::Exclusive));
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(opened);
  EXPECT_TRUE(driver().lock());  // the record the child held
}

INSTANTIATE_TEST_SUITE_P(Engines, Locking, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
