// A Windows program with the launcher's console and nothing else, for the console tests
// under Wine: it draws the start screen and a form frame, shows an alert box, and writes what
// it read to a file given on the command line, one line per key.
//
//   velmo-console-probe keys FILE   two alert boxes, then every key until "q" (50 at most)
//   velmo-console-probe wait        the start screen, then a wait for a key without limit
#include <cstdio>
#include <fstream>
#include <string>

#include "console/layout.h"
#include "console/messages.h"
#include "console/terminal.h"

namespace console = velmo::console;

namespace {

std::string describe(const std::optional<console::Key>& key) {
  using K = console::Key::Kind;
  if (!key) return "none";
  switch (key->kind) {
    case K::Char:
      return "char " + std::to_string(key->ch);
    case K::Enter:
      return "Enter";
    case K::Esc:
      return "Esc";
    case K::Up:
      return "Up";
    case K::Down:
      return "Down";
    case K::Left:
      return "Left";
    case K::Right:
      return "Right";
    case K::Tab:
      return "Tab";
    case K::ShiftTab:
      return "ShiftTab";
    case K::PageDown:
      return "PageDown";
    case K::PageUp:
      return "PageUp";
    case K::Home:
      return "Home";
    case K::End:
      return "End";
    case K::Backspace:
      return "Backspace";
    case K::Delete:
      return "Delete";
    case K::Insert:
      return "Insert";
    case K::MouseLeft:
      return "click " + std::to_string(key->row) + " " + std::to_string(key->col);
    case K::Other:
      return "Other";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  console::SystemClock clock;
  console::Terminal terminal = console::open_terminal(clock);
  console::Console con(*terminal.backend, *terminal.keys, clock);
  try {
    console::COMECAR_TELA_INICIAL_N_VERSAO(con);
    if (mode == "wait") {
      con.read_key();
      return 0;
    }
    if (mode != "keys" || argc < 3) return 2;
    std::ofstream out(argv[2], std::ios::binary);
    console::G_LIMPA(con);
    console::G_TELA(con, "Velmo - Modulo Chamador Velmo", "Velmo");
    const char* text = "Arquivo de Configuracao gravado, entre novamente no sistema";
    out << "box " << console::alert_box(con, text, {"Sim", "Nao"}) << std::endl;
    out << "box " << console::alert_box(con, text, {"Sim", "Nao"}) << std::endl;
    console::G_MENS(con, "Teclas: q termina");
    for (int n = 0; n < 50; ++n) {  // bounded: at the end of a plain input every wait is Esc
      const auto key = con.read_key();
      out << describe(key) << std::endl;
      if (key && key->is(console::Key::Kind::Char) && key->ch == 'q') break;
    }
    console::G__CANCEL(con);
  } catch (const console::ProgramEnd& end) {
    return end.status;
  }
}
