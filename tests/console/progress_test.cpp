// The share done after a footer message: where it stands, how often it is drawn, and that the
// plain back end never prints it.
#include "console/progress.h"

#include <gtest/gtest.h>

#include "console/messages.h"
#include "console/plain_terminal.h"
#include "console_fixture.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;

// Counts what the terminal is shown.
struct CountingBackend : Backend {
  int presented = 0;
  std::vector<std::string> footers;
  void present(const Screen&) override { ++presented; }
  void footer_written(const std::string& text) override { footers.push_back(text); }
};

class ProgressTest : public ConsoleTest {
 protected:
  CountingBackend counting;
  Console shown{counting, keys, clock};
};

TEST_F(ProgressTest, StandsAfterTheMessageAndIsDrawnAFewTimesASecond) {
  G_MENS(shown, "Espere, Descompactando ve180503.windows");
  const std::string message_row = shown.screen.row_text(24);
  const std::size_t end = message_row.find_last_not_of(' ') + 1;
  const int before = counting.presented;

  FooterProgress progress(shown);
  progress.update(0, 1000);  // the first is drawn at once
  EXPECT_EQ(shown.screen.row_text(24).substr(end, 5), "   0%");
  EXPECT_EQ(shown.screen.row_text(24).substr(0, end), message_row.substr(0, end));
  EXPECT_EQ(shown.screen.at(24, static_cast<int>(end) + 4).attr,
            parse_colour(shown.vcor_status).standard);
  EXPECT_EQ(counting.presented, before + 1);

  // Within the interval nothing is drawn, however often it is told.
  for (int done = 1; done < 500; ++done) progress.update(done, 1000);
  EXPECT_EQ(progress.shown(), 0);
  EXPECT_EQ(counting.presented, before + 1);
  clock.sleep(FooterProgress::kInterval);
  progress.update(500, 1000);
  EXPECT_EQ(shown.screen.row_text(24).substr(end, 5), "  50%");
  EXPECT_EQ(counting.presented, before + 2);
  // The same percentage is not drawn again; 100% is drawn at once.
  clock.sleep(FooterProgress::kInterval);
  progress.update(501, 1000);
  EXPECT_EQ(counting.presented, before + 2);
  progress.update(1000, 1000);
  EXPECT_EQ(shown.screen.row_text(24).substr(end, 5), " 100%");
  EXPECT_EQ(counting.presented, before + 3);
  // Nothing was written as a footer text: a log would show the message once.
  EXPECT_EQ(counting.footers, std::vector<std::string>{"Espere, Descompactando ve180503.windows"});
}

TEST_F(ProgressTest, APlainRunPrintsTheMessageOnceAndNoPercentage) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    PlainBackend plain(out);
    Console con_plain{plain, keys, clock};
    G_MENS(con_plain, "Espere, Descompactando ve180503.windows");
    FooterProgress progress(con_plain);
    for (int done = 0; done <= 10; ++done) {
      progress.update(static_cast<std::uint64_t>(done), 10);
      clock.sleep(FooterProgress::kInterval);
    }
    EXPECT_EQ(progress.shown(), 100);
  }
  std::rewind(out);
  std::string printed;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) printed.append(buffer, n);
  std::fclose(out);
  EXPECT_EQ(printed, "Espere, Descompactando ve180503.windows\n");
}

}  // namespace
}  // namespace velmo::console
