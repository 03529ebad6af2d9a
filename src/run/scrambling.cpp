// The scrambling transform: two 16-bit registers driven by the key alone give a key stream
// that is XORed with the value, so the result keeps the value's length and any byte may occur.
#include "run/scrambling.h"

#include "console/messages.h"

namespace velmo::run {
namespace {

std::uint16_t rotate_right(std::uint16_t value, unsigned count) {
  count %= 16;
  if (count == 0) return value;
  // The operands widen to int, so bits shifted past the sixteenth are dropped by the cast: 0x0001
  // turned by 1 gives 0x8000.
  return static_cast<std::uint16_t>((value >> count) | (value << (16 - count)));
}

std::uint16_t rotate_left(std::uint16_t value, unsigned count) {
  return rotate_right(value, (16 - count % 16) % 16);
}

// Going through an unsigned byte keeps values from 0x80 up from turning negative where char is
// signed.
std::uint8_t byte_of(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

}  // namespace

std::string CRIPTOGRAFA_DADO(std::string_view value, std::string_view key,
                             std::uint16_t generator) {
  const std::size_t key_length = key.size();
  if (key_length < 2) return {};

  // The first key byte is the low half: "AB" gives 0x4241, and XOR with its length 2 makes 0x4243.
  std::uint16_t a =
      static_cast<std::uint16_t>((byte_of(key, 0) + 256u * byte_of(key, 1)) ^ (key_length % 65536));
  std::uint16_t b = generator;
  std::size_t position = 0;

  std::string result(value.size(), '\0');
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Neither register takes anything from c, which is why the same call also undoes the
    // transform.
    const std::uint8_t c = byte_of(value, i) ^ byte_of(key, position);
    if (++position == key_length) position = 0;

    const unsigned high = a >> 8;
    const unsigned low = (a & 0xFFu) ^ high;
    a = static_cast<std::uint16_t>(high << 8 | low);
    // The register's own low byte sets the turn: 0x4243 has become 0x4201, which turned by 1 gives
    // 0xA100.
    a = rotate_right(a, a & 0xFFu);

    a = static_cast<std::uint16_t>((a ^ b) + 16u);
    const unsigned passes_from = (a & 0x1Eu) + 2u;
    // j runs over odd numbers down to 1, for 1 to 16 passes; masked bits of 4 give 5, 3, 1. The
    // exit test precedes the subtraction because an unsigned j would wrap below zero.
    for (unsigned j = passes_from - 1;; j -= 2) {
      b = rotate_right(b, j);
      b = static_cast<std::uint16_t>(b << 8 | b >> 8);
      b ^= 0x00FFu;
      b = rotate_left(b, 1);
      b ^= generator;
      const unsigned low_byte = b & 0xFFu;
      b = static_cast<std::uint16_t>((b & 0xFF00u) | ((low_byte << 1 | low_byte >> 7) & 0xFFu));
      if (j == 1) break;
    }
    result[i] = static_cast<char>(c ^ (b & 0xFFu));
  }
  return result;
}

std::string CRIPTOGRAFA_DADO(const Run& run, std::string_view value, std::string_view key) {
  return CRIPTOGRAFA_DADO(value, key, run.deploy.generator);
}

StoredValue PEGA_CRIPTOGRAFADO_DADO(Run& run, std::string_view stored, std::string_view stored_kind,
                                    std::string_view wanted_kind, std::string_view key) {
  if (!equals(stored_kind, "C")) return std::string{};

  // Trimming comes before unscrambling because a leftover leading blank would shift every later
  // byte against the key stream.
  std::size_t first = stored.find_first_not_of(" \t\n\r");
  stored = first == std::string_view::npos ? std::string_view{} : stored.substr(first);
  std::size_t last = stored.find_last_not_of(' ');
  stored = last == std::string_view::npos ? std::string_view{} : stored.substr(0, last + 1);
  std::string plain = CRIPTOGRAFA_DADO(run, stored, key);

  if (equals(wanted_kind, "D")) {
    // Year, month and day as eight digits; anything else is the empty date.
    return console::date_from_dtos(std::string_view(plain).substr(0, 8));
  }
  if (equals(wanted_kind, "C")) return plain;
  console::G_ERRO(run.con, "nao definido");
  console::stop_run(run.con, 1);
}

// Must follow MAIN's reset of run.settings, which would otherwise empty these keys again.
void SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(Run& run) {
  RunSettings& s = run.settings;
  s.V_SENHA_B_D = run.deploy.data_key;
  s.V_SENHA_ARQUIVOS_VERSOES_NO_SITE = run.deploy.package_password_prefix;
  s.V_SENHA_DO_ZIP = run.deploy.package_password_prefix + run.deploy.program_file_key_suffix;
}

}  // namespace velmo::run
