// The entry form: moving between entries, editing, checks, conditions, masking and colours.
#include "console/form.h"

#include <gtest/gtest.h>

#include "console/layout.h"
#include "console/messages.h"
#include "console_fixture.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;
using testing::kWhiteOnBlue;
using testing::kWhiteOnCyan;
using testing::SnapshotKeys;
using K = Key::Kind;

class FormTest : public ConsoleTest {
 protected:
  SnapshotKeys snapshots{keys};
  Console con2{backend, snapshots, clock};
  Console& c = con2;  // the console every form here runs on
  Form form{con2};

  void SetUp() override {
    snapshots.screen = &con2.screen;
    COMECAR_TELA_INICIAL_N_VERSAO(con2);
    con2.env.confirm = false;  // as start-up leaves it
  }
  void script(std::initializer_list<Key> list) {
    for (const auto& k : list) keys.push(k);
  }
  static Key k(K kind) { return Key::of(kind); }
  // The entry under the cursor at each key read, as (row, column) of the cursor.
  std::vector<std::pair<int, int>> cursor_trail() const {
    std::vector<std::pair<int, int>> trail;
    for (const auto& s : snapshots.seen) trail.emplace_back(s.cursor_row(), s.cursor_col());
    return trail;
  }
};

TEST_F(FormTest, EnterDownAndUpMoveBetweenEntriesAndEnterOnTheLastEnds) {
  std::string a = "aaa", b = "bbb", d = "ddd";
  form.add(5, 5, "A:", a);
  form.add(6, 5, "B:", b);
  form.add(7, 5, "D:", d);
  // Up on the first stays, Down on the last stays, Enter on the last ends.
  script({k(K::Up), k(K::Enter), k(K::Down), k(K::Up), k(K::Down), k(K::Down), k(K::Down),
          k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  const std::vector<std::pair<int, int>> expected = {{5, 8}, {5, 8}, {6, 8}, {7, 8},
                                                     {6, 8}, {7, 8}, {7, 8}, {7, 8}};
  EXPECT_EQ(cursor_trail(), expected);
  EXPECT_EQ(form.current(), 2u);
  EXPECT_EQ(keys.pending(), 0u);
}

TEST_F(FormTest, PromptsAndValuesAreDrawnAndTheEditedEntryIsEnhanced) {
  c.screen.set_colour(c.vcor_padrao);
  std::string a = "abc", b = "xy";
  form.add(9, 5, "Servidor/Estacao..........:", a);
  form.add(10, 5, "", b);
  script({k(K::Esc)});
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  const Screen& shown = snapshots.seen.at(0);
  EXPECT_EQ(shown.row_text(9).substr(5, 32), "Servidor/Estacao..........: abc ");
  EXPECT_EQ(shown.row_text(10).substr(5, 2), "xy");
  EXPECT_EQ(shown.at(9, 33).attr, kWhiteOnCyan);
  EXPECT_EQ(shown.at(9, 35).attr, kWhiteOnCyan);
  EXPECT_EQ(shown.at(9, 36).attr, kWhiteOnBlue);
  EXPECT_EQ(shown.at(9, 5).attr, kWhiteOnBlue);
  EXPECT_EQ(shown.at(10, 5).attr, kWhiteOnBlue);
  // Once the form is over no entry is shown as being edited.
  EXPECT_EQ(c.screen.at(9, 33).attr, kWhiteOnBlue);
}

TEST_F(FormTest, TypingOverwritesWithinTheWidthAndEditingKeysWork) {
  std::string v = "abcdef";
  form.add(5, 5, "V:", v);
  c.env.confirm = true;                            // a filled entry waits for Enter here
  script({k(K::Right), k(K::Right), k(K::Delete),  // "abdef "
          k(K::Home), Key::character('Z'),         // "Zbdef "
          k(K::Backspace),                         // "bdef  "
          k(K::End), Key::character('Q'),          // "bdefQ "
          k(K::Left), k(K::Left), Key::character('R'), Key::character('S'),  // "bdeRS "
          Key::character('T'), Key::character('U'),  // filled: "bdeRST", the U is refused
          k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(v, "bdeRST");
  EXPECT_EQ(v.size(), 6u);
}

TEST_F(FormTest, FillingAnEntryMovesOnAndOneCharacterEntriesAreUpperCase) {
  std::string role = "S", name = "abc", last = "N";
  form.add(5, 5, "R:", role);
  form.add(6, 5, "N:", name);
  form.add(7, 5, "L:", last);
  keys.type("exyZ1");  // E fills the role; "xyZ" fills the name; "1" fills the last entry
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(role, "E");
  EXPECT_EQ(name, "xyZ");
  EXPECT_EQ(last, "1");
}

TEST_F(FormTest, WithConfirmOnAFilledEntryWaitsForEnter) {
  std::string role = "S", other = "x";
  form.add(5, 5, "R:", role);
  form.add(6, 5, "O:", other);
  c.env.confirm = true;
  keys.type("ee");
  script({k(K::Enter), k(K::PageDown)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(role, "E");
  EXPECT_EQ(other, "x");
  EXPECT_EQ(snapshots.seen.at(2).cursor_row(), 5);  // still on the role after both letters
  EXPECT_EQ(snapshots.seen.at(3).cursor_row(), 6);
}

TEST_F(FormTest, FailingCheckKeepsTheCursorAndEscSkipsTheCheck) {
  std::string role = "S", other = "zz";
  int checks = 0;
  auto& e = form.add(5, 5, "R:", role);
  e.check = [&](std::string& v) {
    ++checks;
    if (v == "E" || v == "S") return true;
    G_MENS(c, "Digite E ou S");
    return false;
  };
  form.add(6, 5, "O:", other);
  keys.type("x");         // refused: the cursor stays on the role
  script({k(K::Enter)});  // "X" still there: refused again
  keys.type("e");         // accepted, moves on
  script({k(K::Up)});     // back to the role
  keys.type("q");         // refused
  script({k(K::Esc)});    // abandons without a check
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  EXPECT_EQ(checks, 4);
  EXPECT_EQ(role, "Q");  // what was left by the last refused attempt
  EXPECT_EQ(backend.footers.back(), "Digite E ou S");
  const std::vector<std::pair<int, int>> expected = {{5, 8}, {5, 8}, {5, 8},
                                                     {6, 8}, {5, 8}, {5, 8}};
  EXPECT_EQ(cursor_trail(), expected);
}

TEST_F(FormTest, EscDiscardsTheEntryBeingEditedButKeepsEntriesAlreadyLeft) {
  std::string a = "aaa", b = "bbb";
  form.add(5, 5, "A:", a);
  form.add(6, 5, "B:", b);
  keys.type("xy");
  script({k(K::Enter)});
  keys.type("zz");
  script({k(K::Esc)});
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  EXPECT_EQ(a, "xya");
  EXPECT_EQ(b, "bbb");
  EXPECT_EQ(c.screen.row_text(6).substr(8, 3), "bbb");
}

TEST_F(FormTest, EscIsIgnoredWhenTheEnvironmentSaysSo) {
  std::string a = "a";
  form.add(5, 5, "A:", a);
  c.env.esc_in_forms = false;
  script({k(K::Esc), k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
}

TEST_F(FormTest, PageDownEndsAnywhereAfterTheCheckOfTheCurrentEntry) {
  std::string a = "a", b = "b", d = "d";
  int checked_b = 0;
  form.add(5, 5, "A:", a);
  form.add(6, 5, "B:", b).check = [&](std::string& v) { return ++checked_b > 1 && v == "b"; };
  form.add(7, 5, "D:", d);
  script({k(K::Down), k(K::PageDown), k(K::PageDown)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(checked_b, 2);
  EXPECT_EQ(form.current(), 1u);
}

TEST_F(FormTest, MaskedEntryNeverShowsWhatIsTyped) {
  std::string user = "postgres", password(8, ' ');
  form.add(19, 5, "U:", user);
  form.add(20, 5, "P:", password).masked = true;
  script({k(K::Enter)});
  keys.type("s3cr");
  script({k(K::Left), k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(password, "s3cr    ");
  for (const auto& s : snapshots.seen) {
    EXPECT_EQ(s.row_text(20).substr(8, 8), std::string(8, ' '));
  }
  EXPECT_EQ(c.screen.row_text(20).substr(8, 8), std::string(8, ' '));
}

// What the operator cannot see cannot be overtyped: the first character typed into a masked
// entry starts its value afresh, wherever the cursor stood; later keys edit as usual.
TEST_F(FormTest, FirstCharacterTypedIntoAMaskedEntryReplacesItsWholeValue) {
  const std::string given = "velmo123" + std::string(12, ' ');
  struct Case {
    const char* what;
    std::vector<Key> keys;  // in the password entry; Enter then leaves it for the last entry
    std::string stored;
    bool fills = false;  // the keys fill the entry, which then leaves by itself
  };
  auto chars = [](std::string_view text) {
    std::vector<Key> out;
    for (char ch : text) out.push_back(Key::character(static_cast<std::uint8_t>(ch)));
    return out;
  };
  auto join = [](std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"typed", chars("abc"), "abc" + std::string(17, ' ')},
      {"nothing typed", {}, given},
      {"cursor moved first", join({k(K::Right), k(K::Right), k(K::End)}, chars("xy")),
       "xy" + std::string(18, ' ')},
      {"editing after the first", join(chars("abcd"), {k(K::Left), k(K::Left), k(K::Backspace)}),
       "acd" + std::string(17, ' ')},
      {"delete before typing, then typed", join({k(K::Delete)}, chars("q")),
       "q" + std::string(19, ' ')},
      {"left and entered again", join(join(chars("first"), {k(K::Down), k(K::Up)}), chars("zz")),
       "zz" + std::string(18, ' ')},
      {"filled to its width", chars("12345678901234567890"), "12345678901234567890", true},
  };
  for (const auto& test : cases) {
    FakeClock clock2;
    ScriptedKeys keys2{clock2};
    NullBackend backend2;
    Console con3{backend2, keys2, clock2};
    con3.env.confirm = false;
    std::string password = given, last = "d";
    Form f(con3);
    f.add(20, 5, "P:", password).masked = true;
    f.add(21, 5, "D:", last);
    for (const auto& key : test.keys) keys2.push(key);
    if (!test.fills) keys2.push(Key::of(K::Enter));
    keys2.push(Key::of(K::Esc));
    f.run();
    EXPECT_EQ(password, test.stored) << test.what;
    EXPECT_EQ(con3.screen.row_text(20).substr(8, 20), std::string(20, ' ')) << test.what;
  }
}

TEST_F(FormTest, VisibleEntriesAreStillOvertyped) {
  std::string host = "velmo123", last = "d";
  form.add(18, 5, "H:", host);
  form.add(19, 5, "D:", last);
  keys.type("abc");
  script({k(K::Enter), k(K::Esc)});
  form.run();
  EXPECT_EQ(host, "abcmo123");
}

// An entry wider than the room before the last column never draws past it: it shows the part
// of its value around the cursor, and the whole value is kept.
TEST_F(FormTest, EntriesNeverDrawPastTheLastColumn) {
  for (int r = 17; r <= 19; ++r) c.screen.write(r, 79, "|");
  std::string type = "P", host(120, ' '), user = "postgres";
  form.set_last_column(78);
  form.add(17, 5, "(P-Postgresql / M-MySql)....:", type);
  form.add(18, 5, "LocalHost ou IP do Servidor.:", host);
  form.add(19, 5, "Usuario do B.D..............:", user);
  const std::string typed = "host-" + std::string(50, 'x') + "-end";  // 59 characters
  script({k(K::Enter)});
  keys.type(typed);
  script({k(K::Home), k(K::End), k(K::Enter), k(K::Esc)});
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  EXPECT_EQ(host, typed + std::string(120 - typed.size(), ' '));
  ASSERT_FALSE(snapshots.seen.empty());
  for (std::size_t i = 0; i < snapshots.seen.size(); ++i) {
    const Screen& s = snapshots.seen[i];
    for (int r = 17; r <= 19; ++r) EXPECT_EQ(s.row_text(r)[79], '|') << "key read " << i;
    EXPECT_LE(s.cursor_col(), 78) << "key read " << i;
  }
  // Before anything is typed the entry shows its start, cut at column 78.
  EXPECT_EQ(snapshots.seen[1].row_text(18).substr(35, 44), std::string(44, ' '));
  EXPECT_EQ(snapshots.seen[1].cursor_col(), 35);
  // After the typing the cursor stands right of "-end" at the last column, the text ends before it.
  const Screen& typed_in = snapshots.seen[1 + typed.size()];
  EXPECT_EQ(typed_in.cursor_col(), 78);
  EXPECT_EQ(typed_in.row_text(18).substr(74, 4), "-end");
  // Home brings the start back; End goes to the end of the typed text.
  EXPECT_EQ(snapshots.seen[2 + typed.size()].row_text(18).substr(35, 10), "host-xxxxx");
  EXPECT_EQ(snapshots.seen[2 + typed.size()].cursor_col(), 35);
  EXPECT_EQ(snapshots.seen[3 + typed.size()].row_text(18).substr(74, 4), "-end");
  // Once left, the entry shows its start again.
  EXPECT_EQ(c.screen.row_text(18).substr(35, 44), typed.substr(0, 44));
  EXPECT_EQ(c.screen.row_text(18)[79], '|');
}

// Two entries on a row: the first one, however long its value, ends a blank before the second
// one's prompt, shown or edited.
TEST_F(FormTest, AnEntryNeverRunsIntoTheNextPromptOnItsRow) {
  std::string letter = "FGHIJKLMNOPQ", keep = "S";
  form.set_last_column(78);
  form.add(11, 5, "Letra do Mapeamento.......:", letter);
  form.add(11, 40, "Manter o Mapeamento? S/N..:", keep);
  script({k(K::End), k(K::Enter), k(K::Esc)});
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  const std::string row =
      std::string(5, ' ') + "Letra do Mapeamento.......: FGHIJK " + "Manter o Mapeamento? S/N..: S";
  ASSERT_EQ(snapshots.seen.size(), 3u);
  // Drawn at first, then with the cursor at the value's end, then left.
  EXPECT_EQ(snapshots.seen[0].row_text(11).substr(0, row.size()), row);
  EXPECT_EQ(snapshots.seen[1].row_text(11).substr(5, 64),
            "Letra do Mapeamento.......: LMNOPQ Manter o Mapeamento? S/N..: S");
  EXPECT_EQ(snapshots.seen[1].cursor_col(), 38);
  EXPECT_EQ(c.screen.row_text(11).substr(0, row.size()), row);
  EXPECT_EQ(letter, "FGHIJKLMNOPQ");
}

TEST_F(FormTest, WidthIsTakenWhenTheCursorEntersAndShrunkValuesLeaveNoTrace) {
  std::string type = " ", host = "a-long-old-host";
  auto& t = form.add(17, 5, "T:", type);
  t.check = [&](std::string& v) {
    host = v == "P" ? "127.0.0.1" : "localhost-of-mysql";
    return v == "P" || v == "M";
  };
  form.add(18, 5, "H:", host);
  keys.type("p");
  EXPECT_EQ(c.screen.row_text(18).substr(8, 15), "               ");  // before the run
  script({k(K::End)});
  keys.type("9");  // the host is 9 wide now: End lands on its last character
  EXPECT_EQ(form.run(), FormResult::Ended);
  EXPECT_EQ(host, "127.0.0.9");
  EXPECT_EQ(c.screen.row_text(18).substr(8, 16), "127.0.0.9       ");
}

// A form shaped like the configuration form's network part: the address entry skips ahead
// for a server, the update-console entry skips back, each with the keys it presses.
class SkipFormTest : public FormTest {
 protected:
  std::string role = "S", address = "10.0.0.1", drive = "N", share = "share", folder = "old",
              console_flag = "S", type = "P", local = "\\VELMO";
  std::vector<std::string> seen_keys;

  void SetUp() override {
    FormTest::SetUp();
    form.add(9, 5, "Role:", role).check = [](std::string& v) { return v == "S" || v == "E"; };
    form.add(10, 5, "Address:", address).condition = [&](EntryArrival& a) {
      seen_keys.push_back(a.arrived_with(K::Up) ? "up" : "other");
      if (role == "S" && !a.arrived_with(K::Up)) {
        folder = local;
        a.press(K::Enter, 5);
      }
      return true;
    };
    form.add(11, 5, "Drive:", drive);
    form.add(12, 5, "Share:", share);
    form.add(13, 5, "Folder:", folder);
    form.add(15, 5, "Console:", console_flag).condition = [&](EntryArrival& a) {
      if (role == "S" && a.arrived_with(K::Up)) {
        folder = local;
        a.press(K::Up, 5);
      }
      return true;
    };
    form.add(17, 5, "Type:", type);
  }
};

TEST_F(SkipFormTest, ServerPassesTheNetworkEntriesBothWays) {
  script({k(K::Enter), k(K::Up), k(K::Esc)});
  EXPECT_EQ(form.run(), FormResult::Abandoned);
  ASSERT_EQ(snapshots.seen.size(), 3u);
  EXPECT_EQ(snapshots.seen[1].cursor_row(), 17);  // Enter on the role lands on the type
  EXPECT_EQ(snapshots.seen[1].row_text(13).substr(13, 6), "\\VELMO");
  EXPECT_EQ(snapshots.seen[2].cursor_row(), 9);  // Up from the type lands on the role
  EXPECT_EQ(seen_keys, (std::vector<std::string>{"other", "up"}));
  EXPECT_EQ(address, "10.0.0.1");
  EXPECT_EQ(folder, "\\VELMO");
}

TEST_F(SkipFormTest, StationVisitsEveryEntry) {
  keys.type("e");
  for (int i = 0; i < 6; ++i) script({k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  std::vector<int> rows;
  for (const auto& s : snapshots.seen) rows.push_back(s.cursor_row());
  EXPECT_EQ(rows, (std::vector<int>{9, 10, 11, 12, 13, 15, 17}));
  EXPECT_EQ(folder, "old");
}

TEST_F(FormTest, DeniedEntriesArePassedInTheDirectionOfTravel) {
  std::string a = "a", b = "b", d = "d";
  form.add(5, 5, "A:", a);
  form.add(6, 5, "B:", b).condition = [](EntryArrival&) { return false; };
  form.add(7, 5, "D:", d);
  script({k(K::Down), k(K::Up), k(K::Enter), k(K::Enter)});
  EXPECT_EQ(form.run(), FormResult::Ended);
  std::vector<int> rows;
  for (const auto& s : snapshots.seen) rows.push_back(s.cursor_row());
  EXPECT_EQ(rows, (std::vector<int>{5, 7, 5, 7}));
}

}  // namespace
}  // namespace velmo::console
