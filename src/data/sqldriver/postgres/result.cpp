// Turns a PostgreSQL result (text format) into rows of bytes.
#include "data/sqldriver/postgres/result.h"

#include <cstdlib>

namespace velmo::sqldriver::postgres {
namespace {

constexpr Oid kByteaOid = 17;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in text form is "\x" followed by two hex digits per byte (bytea_output = hex, the
// default since 9.0); the escape form is left to libpq, which knows it.
std::string decode_bytea(const char* text, int length) {
  if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
    std::string out;
    out.reserve(static_cast<std::size_t>(length - 2) / 2);
    for (int i = 2; i + 1 < length; i += 2)
      out.push_back(static_cast<char>(hex_value(text[i]) * 16 + hex_value(text[i + 1])));
    return out;
  }
  std::size_t size = 0;
  unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
  if (!bytes) return {};
  std::string out(reinterpret_cast<char*>(bytes), size);
  PQfreemem(bytes);
  return out;
}

}  // namespace

Result to_result(const PGresult* result) {
  Result out;
  const int rows = PQntuples(result);
  const int columns = PQnfields(result);
  for (int c = 0; c < columns; ++c) out.columns.emplace_back(PQfname(result, c));
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    auto& row = out.rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result, r, c)) {
        row.emplace_back();
        continue;
      }
      const char* value = PQgetvalue(result, r, c);
      const int length = PQgetlength(result, r, c);
      if (PQftype(result, c) == kByteaOid)
        row.emplace_back(decode_bytea(value, length));
      else
        row.emplace_back(std::string(value, static_cast<std::size_t>(length)));
    }
  }
  const char* tuples = PQcmdTuples(const_cast<PGresult*>(result));
  out.affected = tuples && *tuples ? std::strtoull(tuples, nullptr, 10) : 0;
  return out;
}

}  // namespace velmo::sqldriver::postgres
