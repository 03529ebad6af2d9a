// The plain back end: log lines in UTF-8 and keys from input bytes, end of input included.
#include "console/plain_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/messages.h"

namespace velmo::console {
namespace {

// A pipe holding `bytes`, its writing end closed, so that reading meets the end of input.
class InputPipe {
 public:
  explicit InputPipe(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds_[1]);
  }
  ~InputPipe() { ::close(fds_[0]); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(PlainKeysTest, BytesBecomeKeysAndTheEndOfInputIsEsc) {
  FakeClock clock;
  InputPipe input("s\r\nN\n\x1b\t\x7f\x87");
  PlainKeys keys(input.fd(), clock);
  using K = Key::Kind;
  const K kinds[] = {K::Char, K::Enter, K::Char, K::Enter, K::Esc, K::Tab, K::Backspace, K::Char};
  std::string chars;
  for (K kind : kinds) {
    auto key = keys.read(std::nullopt);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, kind);
    if (key->is(K::Char)) chars += static_cast<char>(key->ch);
  }
  EXPECT_EQ(chars, "sN\x87");
  EXPECT_EQ(clock.slept(), Millis(0));
  // Past the end: a wait without limit ends at once, a timed wait runs its time.
  EXPECT_TRUE(keys.read(std::nullopt)->is(K::Esc));
  EXPECT_TRUE(keys.read(std::nullopt)->is(K::Esc));
  EXPECT_FALSE(keys.read(Millis(4000)).has_value());
  EXPECT_EQ(clock.slept(), Millis(4000));
}

TEST(PlainKeysTest, TimedReadTakesAWaitingByte) {
  FakeClock clock;
  InputPipe input("x");
  PlainKeys keys(input.fd(), clock);
  auto key = keys.read(Millis(4000));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ch, 'x');
  EXPECT_EQ(clock.slept(), Millis(0));
}

// What the plain back end writes while `show` puts texts on the console; the clock's sleeps
// are kept in `slept`.
std::string plain_output(const std::function<void(Console&)>& show, Millis* slept = nullptr) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return {};
  {
    FakeClock clock;
    InputPipe input("");
    PlainKeys keys(input.fd(), clock);
    PlainBackend backend(out);
    Console con(backend, keys, clock);
    show(con);
    if (slept) *slept = clock.slept();
  }
  std::rewind(out);
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  std::fclose(out);
  return text;
}

TEST(PlainBackendTest, FootersAndAlertsAreOneUtf8LineEach) {
  Millis slept{};
  const std::string text = plain_output(
      [](Console& con) {
        G_MENS(con, "Espere, iniciando...");
        ALERTA(con, "Atualiza\x87\xC6o;Segunda linha");
        G_ERRO(con, " Erro de Conexao , olhe o sql1.log ");
      },
      &slept);
  EXPECT_EQ(slept, Millis(549 + 549 + 4000));
  EXPECT_EQ(text,
            "Espere, iniciando...\n"
            "Atualiza\xC3\xA7\xC3\xA3o ; Segunda linha\n"
            " Erro de Conexao , olhe o sql1.log \n");
}

// An alert's lines are the ones its text gives, however the box breaks them for the screen, and
// they can be split back at " ; " since none holds a ";".
TEST(PlainBackendTest, AnAlertsLinesAreJoinedSoThatTheyCanBeSplitBack) {
  const std::string long_line =
      "Nao Conseguiu Executar, Tem Usuario no Sistema, ou Reinicie o Servidor - agora";
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"Erro ao Descompactar ve180503.zip;Link simbolico nao permitido",
       "Erro ao Descompactar ve180503.zip ; Link simbolico nao permitido"},
      {long_line, long_line},  // broken in two on the screen, one line of the text
      {"Um;;Tres - quatro", "Um ;  ; Tres - quatro"},
      {"Sozinha", "Sozinha"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain_output([&](Console& con) { ALERTA(con, c.text); }), c.line + "\n") << c.text;
  }
}

// Nobody answers a scripted run (plain output, standard input not a terminal): neither tones nor
// timed waits hold it, while a notice still takes a key that is already there and a question
// still reads its answer. Someone at a terminal gets every wait as before. The pause before
// another attempt at what someone else holds is kept either way, so a retry never spins.
TEST(PlainKeysTest, AScriptedRunWaitsOnlyBetweenRetries) {
  struct Case {
    bool attended;
    std::string input;
    Millis waits;  // before the retry's pause
    bool answer;   // what the question got
  } cases[] = {
      // Beep 165, notice 549 + 4000 (its wait meets the end of input), question 275, alert 549.
      {true, "", Millis(165 + 549 + 4000 + 275 + 549), false},
      {false, "", Millis(0), false},
      // The notice takes the waiting "x" at once; the question reads "S".
      {true, "xS", Millis(165 + 549 + 275 + 549), true},
      {false, "xS", Millis(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attended ? "attended, input " : "scripted, input ") + c.input);
    FakeClock clock;
    InputPipe input(c.input);
    PlainKeys keys(input.fd(), clock);
    NullBackend backend;
    Console con(backend, keys, clock, c.attended);
    EXPECT_EQ(con.attended(), c.attended);
    G_MENS(con, "Espere, iniciando...", true);
    G_ERRO(con, "Nao achou o arquivo ve180503.windows");
    EXPECT_EQ(G_CONF(con, "Finalizar"), c.answer);
    ALERTA(con, "Erro ao Descompactar ve180503.zip;Arquivo danificado");
    EXPECT_EQ(clock.slept(), c.waits);
    retry_notice(con, "Este registro 1 esta em uso por outro usuario, tente mais tarde. US");
    EXPECT_EQ(clock.slept(), c.waits + Millis(4000) + (c.attended ? Millis(549) : Millis(0)));
    EXPECT_EQ(backend.footers.size(), 4u);  // every text is still there to read
    EXPECT_EQ(backend.alerts.size(), 1u);
  }
}

}  // namespace
}  // namespace velmo::console
