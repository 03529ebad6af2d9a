// What the system says on the footer row, the yes/no question, the progress messages and the
// stops that end a run. The alert box itself is in alert_box.cpp.
#include "console/messages.h"

#include <cctype>
#include <cstdio>

namespace velmo::console {

namespace {

constexpr int kFooterRow = Screen::kRows - 1;

// The notice, question and table-structure texts are centred on 39, halves dropped toward
// zero, so a text longer than the row starts left of the screen and loses its head.
int centred_column(std::string_view text) { return (78 - static_cast<int>(text.size())) / 2; }

// The common note is centred on 40 by its length without the surrounding blanks.
int note_column(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  int trimmed = 0;
  if (first != std::string_view::npos) {
    auto last = text.find_last_not_of(' ');
    trimmed = static_cast<int>(last - first + 1);
  }
  int col = (80 - trimmed) / 2;
  return col < 0 ? 0 : col;
}

// Blanks the footer row in the status colour and writes the text; the status colour is
// left current.
void write_footer(Console& con, std::string_view text, int col) {
  con.screen.set_colour(con.vcor_status);
  con.screen.clear(kFooterRow, 0, kFooterRow, Screen::kCols - 1);
  con.screen.write(kFooterRow, col, text);
  con.last_message = std::string(text);
  con.backend().footer_written(std::string(text));
  con.present();
}

}  // namespace

void G_MENS(Console& con, std::string_view text, bool beep) {
  if (beep) con.tone(700, 3);
  std::string previous = con.screen.colour();
  write_footer(con, text, note_column(text));
  con.screen.set_colour(previous);
}

namespace {

// The footer notice that a key or four seconds end. `holds`: the run waits them out even when
// nobody is there to read it, as a retry's pause.
void notice(Console& con, std::string_view text, bool holds) {
  Region footer = con.screen.save(kFooterRow, 0, kFooterRow, Screen::kCols - 1);
  std::string previous = con.screen.colour();
  write_footer(con, text, centred_column(text));
  con.tone(900, 10);
  if (holds) {
    con.pause(Millis(4000));
  } else {
    con.read_key(Millis(4000));
  }
  con.screen.restore(footer);
  con.screen.set_colour(previous);
  con.present();
}

}  // namespace

void G_ERRO(Console& con, std::string_view text) { notice(con, text, false); }

void retry_notice(Console& con, std::string_view text) { notice(con, text, true); }

bool G_CONF(Console& con, std::string_view question) {
  Region footer = con.screen.save(kFooterRow, 0, kFooterRow, Screen::kCols - 1);
  G_CENTRA(con, std::string(question) + " ? (S/N)");
  con.tone(900, 5);
  char answer = 0;
  while (answer != 'S' && answer != 'N') {
    auto key = con.read_key();
    if (!key) continue;
    if (key->is(Key::Kind::Esc)) {
      answer = 'N';
    } else if (key->is(Key::Kind::Char)) {
      answer = static_cast<char>(std::toupper(key->ch));
    }
  }
  con.screen.restore(footer);
  con.present();
  return answer == 'S';
}

void G_CENTRA(Console& con, std::string_view text) {
  write_footer(con, text, centred_column(text));
  con.screen.set_colour(con.vcor_padrao);
}

void MENS(Console& con, std::string_view text) { write_footer(con, text, centred_column(text)); }

void MENSAGEM_NO_RODAPE(Console& con, std::string_view text) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", con.W_SEQ_DE_MENSAGEM);
  std::string message = "Conferindo Inconsistencias ";
  message += number;
  message += " - ";
  message += text;
  message += " ...";
  G_MENS(con, message);
  ++con.W_SEQ_DE_MENSAGEM;
}

void ALERTA(Console& con, std::string_view text) {
  con.last_message.clear();
  for (const char c : text) {
    if (c == ';')
      con.last_message += " ; ";
    else
      con.last_message += c;
  }
  Region whole = con.screen.save_all();
  con.tone(900, 10);
  alert_box(con, text, {"Ok"});
  con.screen.restore(whole);
  con.present();
}

bool G_F2NAO() { return true; }

void G__CANCEL(Console& con) {
  con.screen.set_colour("W/N");
  con.screen.clear(0, 0, Screen::kRows - 1, Screen::kCols - 1);
  con.screen.set_cursor(0, 0);
  con.present();
  throw ProgramEnd{0};
}

void G_FIM(Console& con) {
  ALERTA(con, "\"g_fim()\" nao pode ser usado em callexe");
  throw ProgramEnd{1};
}

void stop_run(Console& con, int status) {
  con.present();
  throw ProgramEnd{status};
}

}  // namespace velmo::console
