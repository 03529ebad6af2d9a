// Reading and checking velmoatualiza.conf. Every setting must be present and of the right
// form before the run starts, so that a bad deployment stops, naming each fault of the file
// at once, instead of writing files that the product's other programs cannot read. The faults
// are in Portuguese, for the branch's administrator who reads them.
#include "run/deployment.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/drive.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmo::run {
namespace {

// The settings' values by name, as the file gives them.
using Values = std::map<std::string, std::string, std::less<>>;

// Gathers the faults of one file; reading stops at the end of the file, or at once for a fault
// after which nothing more can be read.
struct Reader {
  std::string_view file_label;
  std::vector<std::string> faults;

  void fault(std::string what) { faults.push_back(std::move(what)); }

  [[noreturn]] void fail(std::string what) {
    fault(std::move(what));
    stop_on_faults();
    std::abort();  // not reached: a fault was just added
  }

  void stop_on_faults() const {
    if (!faults.empty()) throw DeploymentError(file_label, faults);
  }
};

bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The whole of `path`; otherwise `reader` fails with `what` (the file as the message names it)
// "nao pode ser lido", and the system's reason.
std::string read_or_fail(Reader& reader, const std::filesystem::path& path,
                         const std::string& what) {
  int cause = 0;
  std::optional<std::string> content = platform::read_whole_file(path, &cause);
  if (!content) {
    reader.fail(what + "nao pode ser lido" +
                (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
  }
  return std::move(*content);
}

bool check_length(Reader& reader, std::string_view name, const std::string& value,
                  std::size_t wanted) {
  if (value.size() == wanted) return true;
  reader.fault(std::string(name) + " deve ter " + std::to_string(wanted) + " caracteres, tem " +
               std::to_string(value.size()));
  return false;
}

void check_printable(Reader& reader, std::string_view name, const std::string& value,
                     std::size_t wanted) {
  if (!check_length(reader, name, value, wanted)) return;
  for (unsigned char c : value) {
    if (!is_printable(c)) {
      reader.fault(std::string(name) + " deve ter " + std::to_string(wanted) +
                   " caracteres imprimiveis");
      return;
    }
  }
}

// The access argument goes on a command line inside double quotes, for the POSIX shell as for
// the Windows command interpreter; characters that either would interpret are refused here.
void check_access_argument(Reader& reader, const std::string& value) {
  if (!check_length(reader, "update_access_argument", value, 8)) return;
  for (unsigned char c : value) {
    if (!is_printable(c) || c == ' ' || std::strchr("\"$`\\%!", c) != nullptr) {
      reader.fault(
          "update_access_argument deve ter 8 caracteres imprimiveis, sem espacos, aspas, "
          "$, `, \\, % ou !");
      return;
    }
  }
}

std::uint16_t parse_generator(Reader& reader, const std::string& value) {
  std::string_view digits = value;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  unsigned long number = 0;
  bool ok = !digits.empty() && digits.size() <= 6;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) {
      ok = false;
      break;
    }
    number = number * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  if (!ok || number > 65535) {
    reader.fault(
        "generator deve ser um numero de 0 a 65535 (decimal, ou hexadecimal com 0x), nao \"" +
        value + "\"");
    return 0;
  }
  return static_cast<std::uint16_t>(number);
}

bool is_blank(std::string_view value) { return value.find_first_not_of(" \t") == value.npos; }

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// Both optional: absent, a deployment connects as it always did. Values are never quoted, as
// a password pasted on the wrong line must not reach the screen.
void parse_database_tls(Reader& reader, const Values& values, sqldriver::TlsSettings& tls) {
  if (auto mode = values.find("database_tls"); mode != values.end() && !is_blank(mode->second)) {
    const std::string_view value = trimmed(mode->second);
    if (value == "prefer") {
      tls.mode = sqldriver::TlsMode::Prefer;
    } else if (value == "require") {
      tls.mode = sqldriver::TlsMode::Require;
    } else if (value == "verify") {
      tls.mode = sqldriver::TlsMode::Verify;
    } else {
      reader.fault("database_tls deve ser prefer, require ou verify");
    }
  }
  if (auto ca = values.find("database_ca_file"); ca != values.end() && !is_blank(ca->second)) {
    tls.ca_file = std::string(trimmed(ca->second));
  }
  if (tls.mode == sqldriver::TlsMode::Verify && tls.ca_file.empty()) {
    reader.fault(
        "database_ca_file deve indicar o arquivo do certificado da CA (PEM) em que "
        "database_tls=verify confia");
  }
}

// Whether every certificate of PEM `content` reads, as the client libraries read the file: they
// refuse the whole file, and so every connection, for one block that does not.
bool pem_certificates_read(const std::string& content) {
  std::unique_ptr<BIO, decltype(&BIO_free)> memory(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), &BIO_free);
  if (!memory) return false;
  ERR_clear_error();
  int certificates = 0;
  while (X509* certificate = PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr)) {
    X509_free(certificate);
    ++certificates;
  }
  // Reading ends without a further block to start, or at one that does not read.
  const bool clean_end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  return certificates > 0 && clean_end;
}

// Verify trusts only the deployment's CA: without a readable one no connection could be
// checked, and the station would show the configuration form for a fault of the deployment.
void check_ca_file(Reader& reader, const std::filesystem::path& settings_file,
                   sqldriver::TlsSettings& tls) {
  if (tls.ca_file.empty()) return;
  const std::filesystem::path ca = settings_file.parent_path() / tls.ca_file;
  tls.ca_file = ca.string();
  if (tls.mode != sqldriver::TlsMode::Verify) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(ca, error)) {
    reader.fail("database_ca_file: " + ca.string() + " nao e um arquivo legivel");
  }
  const std::string content = read_or_fail(reader, ca, "database_ca_file: " + ca.string() + " ");
  if (content.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    reader.fail("database_ca_file: " + ca.string() + " nao tem certificado em PEM");
  }
  if (!pem_certificates_read(content)) {
    reader.fail("database_ca_file: " + ca.string() +
                " tem um certificado que nao se le (linhas PEM danificadas)");
  }
}

const char* const kNames[] = {
    "data_key",     "package_password_prefix", "program_file_key_suffix",
    "generator",    "update_access_argument",  "default_database_password",
    "drive_root",   "drive_map_command",       "package_public_key",
    "database_tls", "database_ca_file"};

void append_escaped_byte(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 character at the start of `text` that is not a control
// character, or 0.
std::size_t printable_utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code <= 0x9F) return 0;  // C1 controls
  return length;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t take = 1;
    if (lead >= 0x20 && lead < 0x7F) {
      out += text.front();
    } else if (std::size_t length = lead >= 0x80 ? printable_utf8_length(text) : 0) {
      out.append(text.substr(0, length));
      take = length;
    } else {
      append_escaped_byte(out, lead);
    }
    text.remove_prefix(take);
  }
  return out;
}

DeploymentError::DeploymentError(std::string_view message)
    : std::runtime_error(escape_controls(message)) {}

namespace {
std::string one_line_per_fault(std::string_view file_label,
                               const std::vector<std::string>& faults) {
  std::string lines;
  for (const auto& fault : faults) {
    if (!lines.empty()) lines += '\n';
    lines += escape_controls(std::string(file_label) + ": " + fault);
  }
  return lines;
}
}  // namespace

DeploymentError::DeploymentError(std::string_view file_label,
                                 const std::vector<std::string>& faults)
    : std::runtime_error(one_line_per_fault(file_label, faults)) {}

std::filesystem::path find_deployment_settings(const char* conf_variable,
                                               const std::filesystem::path& executable) {
  if (conf_variable != nullptr && *conf_variable != '\0') return conf_variable;
  return executable.parent_path() / "velmoatualiza.conf";
}

std::filesystem::path find_deployment_settings() {
  if (auto conf = platform::environment_path("VELMOATUALIZA_CONF")) return *conf;
  return find_deployment_settings(nullptr, platform::executable_path());
}

namespace {

// The file's lines as names and values; a line of another form, an unknown name or a name
// given twice is a fault.
Values read_lines(Reader& reader, std::string_view text) {
  Values values;
  std::map<std::string, int, std::less<>> line_of;
  int line_number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank(line) || line.front() == '#') continue;

    std::size_t equals_sign = line.find('=');
    if (equals_sign == std::string_view::npos) {
      reader.fault("linha " + std::to_string(line_number) + " nao tem a forma nome=valor");
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, equals_sign));

    bool known = false;
    for (const char* known_name : kNames) known = known || name == known_name;
    if (!known) {
      reader.fault("linha " + std::to_string(line_number) + ": ajuste desconhecido \"" +
                   std::string(name) + "\"");
      continue;
    }
    if (auto previous = line_of.find(name); previous != line_of.end()) {
      reader.fault(std::string(name) + " aparece duas vezes, nas linhas " +
                   std::to_string(previous->second) + " e " + std::to_string(line_number));
      continue;
    }
    line_of.emplace(std::string(name), line_number);
    values.emplace(std::string(name), std::string(line.substr(equals_sign + 1)));
  }
  return values;
}

// The shipped example holds no secret of anyone's: until each of its placeholders is replaced,
// it is refused, naming them all in one fault; their forms are not checked.
void refuse_placeholders(Reader& reader, const Values& values) {
  std::string placeholders;
  for (const auto& [name, value] : values) {
    if (trimmed(value) != kPlaceholder) continue;
    placeholders += (placeholders.empty() ? "" : ", ") + name;
  }
  if (!placeholders.empty()) {
    reader.fault(placeholders + " ainda tem o " + std::string(kPlaceholder) +
                 " do modelo: ponha ali os valores da instalacao");
  }
}

DeploymentSettings settings_from(Reader& reader, const Values& values) {
  // A required setting's value; missing, it is a fault, and a placeholder is refused apart.
  auto value_of = [&](std::string_view name) -> const std::string* {
    auto found = values.find(name);
    if (found == values.end()) {
      reader.fault("falta " + std::string(name));
      return nullptr;
    }
    return trimmed(found->second) == kPlaceholder ? nullptr : &found->second;
  };

  DeploymentSettings settings;
  if (const std::string* value = value_of("data_key")) {
    settings.data_key = *value;
    check_length(reader, "data_key", settings.data_key, 15);
  }
  if (const std::string* value = value_of("package_password_prefix")) {
    settings.package_password_prefix = *value;
    check_printable(reader, "package_password_prefix", settings.package_password_prefix, 16);
  }
  if (const std::string* value = value_of("program_file_key_suffix")) {
    settings.program_file_key_suffix = *value;
    check_length(reader, "program_file_key_suffix", settings.program_file_key_suffix, 8);
  }
  if (const std::string* value = value_of("generator")) {
    settings.generator = parse_generator(reader, *value);
  }
  if (const std::string* value = value_of("update_access_argument")) {
    settings.update_access_argument = *value;
    check_access_argument(reader, settings.update_access_argument);
  }
  // The form offers it as a password entry, whose slot in velmo.ini holds 20 characters.
  if (const std::string* value = value_of("default_database_password")) {
    settings.default_database_password = *value;
    if (value->size() > 20) {
      reader.fault("default_database_password deve ter no maximo 20 caracteres, tem " +
                   std::to_string(value->size()));
    }
  }
  if (platform::kDrivesNeedSettings) {
    for (auto [name, setting] : {std::pair{"drive_root", &settings.drive_root},
                                 std::pair{"drive_map_command", &settings.drive_map_command}}) {
      const std::string* value = value_of(name);
      if (value == nullptr) continue;
      *setting = *value;
      if (value->empty()) reader.fault(std::string(name) + " nao pode ficar vazio");
    }
  }
  // Optional: absent or empty, packages are applied without a signature check.
  if (auto key = values.find("package_public_key"); key != values.end() && !is_blank(key->second)) {
    settings.package_public_key = platform::parse_signing_key(key->second);
    // The value is not echoed: a secret key line pasted here by mistake must not be shown.
    if (!settings.package_public_key) {
      reader.fault(
          "package_public_key deve ser a linha da chave publica de um arquivo de chave publica "
          "do minisign (a segunda linha do arquivo que minisign -G grava)");
    }
  }
  parse_database_tls(reader, values, settings.database_tls);
  return settings;
}

}  // namespace

DeploymentSettings parse_deployment_settings(std::string_view text, std::string_view file_label) {
  Reader reader{file_label, {}};
  // Notepad's and PowerShell's "UTF-8" begins the file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const Values values = read_lines(reader, text);
  refuse_placeholders(reader, values);
  DeploymentSettings settings = settings_from(reader, values);
  reader.stop_on_faults();
  return settings;
}

DeploymentSettings load_deployment_settings(const std::filesystem::path& file) {
  const std::string label = file.string();
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    throw DeploymentError(label +
                          ": nao existe (defina VELMOATUALIZA_CONF ou ponha o velmoatualiza.conf "
                          "ao lado do programa)");
  }
  if (std::filesystem::is_directory(file, error)) throw DeploymentError(label + ": e uma pasta");
  if (!std::filesystem::is_regular_file(file, error)) {
    throw DeploymentError(label + ": nao e um arquivo comum");
  }
  Reader reader{label, {}};
  DeploymentSettings settings = parse_deployment_settings(read_or_fail(reader, file, ""), label);
  check_ca_file(reader, file, settings.database_tls);
  return settings;
}

}  // namespace velmo::run
