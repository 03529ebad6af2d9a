// The start screen and the parts of a form screen: the title row, the work frame with its
// rule, and the help bars of the footer row.
#include "console/layout.h"

#include <cctype>
#include <string>

#include "console/messages.h"

namespace velmo::console {

namespace {
// Eight bytes in the order Screen::frame reads them; with fewer than eight, frame draws nothing.
constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
}  // namespace

// The colours are set before the clear because Screen::clear paints in the current standard pair.
// Resetting the counter to 1 makes the message below number itself 001 and leaves the counter at
// 2.
void COMECAR_TELA_INICIAL_N_VERSAO(Console& con) {
  con.env.deleted_hidden = true;
  con.vcor_padrao = "w+/b,w+/3";
  con.vcor_status = "w+/3";
  con.W_SEQ_DE_MENSAGEM = 1;
  con.screen.set_colour(con.vcor_padrao);
  con.screen.clear(0, 0, Screen::kRows - 1, Screen::kCols - 1);
  con.screen.set_cursor(0, 0);
  MENSAGEM_NO_RODAPE(con, "Iniciando ...");
}

// Only changes cells in memory; nothing here calls present. The title is written last, so it
// covers a code long enough to reach it. A 10-character title starts at column (78 - 10) / 2 = 34.
void G_TELA(Console& con, std::string_view title, std::string_view code) {
  const Attr attr = parse_colour(con.vcor_padrao).standard;
  std::string upper(code);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.size() < 8) upper.resize(8, ' ');
  con.screen.fill(2, 1, 2, 71, attr);
  con.screen.write(2, 2, upper, attr);
  if (!title.empty()) con.screen.write(2, (78 - static_cast<int>(title.size())) / 2, title, attr);
}

// Blanking starts at row 4, so the title on row 2 and the footer on row 24 survive. The fill spans
// the full width and would erase the side borders, so the frame has to follow it.
void G_LIMPA(Console& con) {
  const Attr attr = parse_colour(con.vcor_padrao).standard;
  con.screen.fill(4, 0, 23, Screen::kCols - 1, attr);
  con.screen.frame(1, 0, 23, Screen::kCols - 1, kSingleFrame, attr);
  con.screen.fill(3, 1, 3, Screen::kCols - 2, attr, static_cast<std::uint8_t>(kHorizontal));
  con.screen.fill(3, 0, 3, 0, attr, static_cast<std::uint8_t>(kVertical));
  con.screen.fill(3, Screen::kCols - 1, 3, Screen::kCols - 1, attr,
                  static_cast<std::uint8_t>(kVertical));
  con.screen.set_cursor_shape(CursorShape::Normal);
}

// Codes without a case leave the footer as it was. Code 6 also blocks until read_key returns, and
// the key is dropped.
void G_BARHLP(Console& con, int code, int /*unused*/) {
  switch (code) {
    case 1:
      G_MENS(con, "ESC-Volta       Alt_F-Ajuda       F2-Tabelas");
      break;
    case 11:
      G_MENS(con, "ESC-Volta       Alt_F-Ajuda       F2-Tabelas      Page_Down-Finaliza");
      break;
    case 2:
      G_MENS(con, "ESC-Volta       Alterar       Excluir");
      break;
    case 3:
      G_MENS(con, "ESC-Volta        Grava");
      break;
    case 4:
      G_MENS(con, "Aguarde, Processando ...");
      break;
    case 5:
      // A single blank empties the bar, since the footer row is cleared before the text is
      // written.
      G_MENS(con, " ");
      break;
    case 6:
      G_MENS(con, "Digite qualquer tecla para continuar");
      con.read_key();
      break;
    default:
      break;
  }
}

}  // namespace velmo::console
