// Package signatures as the stock minisign tool writes them: what verifies, what is refused, and
// that the verdict agrees with minisign's own verifier on every signature a test makes.
#include "platform/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <fstream>
#include <functional>

#include "support/minisign_tool.h"
#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::make_minisign_keys;
using velmo::testing::minisign_sign;
using velmo::testing::minisign_verifies;
using velmo::testing::MinisignKeys;
using velmo::testing::read_file;
using velmo::testing::SignatureKind;
using velmo::testing::TempDir;
using velmo::testing::write_file;

std::string to_base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string from_base64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::invalid_argument("not base64: " + text);
  }
  bytes.resize(length);
  return bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A package-sized file that spans several of the hash's reads, with an uneven tail.
std::string package_bytes(std::size_t size = 3 * 1024 * 1024 + 17) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The table below reaches the fixture's files and keys, so they are public.
class SignatureFiles : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    vendor_ = make_minisign_keys(keys_.path(), "vendor");
    other_ = make_minisign_keys(keys_.path(), "other");
    key_ = *parse_signing_key(vendor_.public_line());
    write_file(package(), package_bytes());
  }

  fs::path package() const { return work_.path() / "ve180503.windows"; }
  fs::path signature() const { return signature_file_for(package()); }
  SignatureCheck check() const { return verify_signature(package(), signature(), key_); }

  // Rewrites line `index` (0-3) of the signature file.
  void edit_line(std::size_t index, const std::function<void(std::string&)>& edit) const {
    auto lines = lines_of(read_file(signature()));
    edit(lines.at(index));
    write_file(signature(), joined(lines));
  }
  // Rewrites the decoded bytes of the second line: algorithm, key id, signature.
  void edit_signature_line(const std::function<void(std::string&)>& edit) const {
    edit_line(1, [&](std::string& line) {
      std::string bytes = from_base64(line);
      edit(bytes);
      line = to_base64(bytes);
    });
  }

  TempDir keys_, work_;
  MinisignKeys vendor_, other_;
  SigningKey key_;
};

struct Case {
  const char* label;
  std::function<void(SignatureFiles&)> setup;
  SignatureCheck expected;
};

class SignatureCase : public SignatureFiles, public ::testing::WithParamInterface<Case> {};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

std::vector<Case> cases() {
  using S = SignatureFiles;
  using K = SignatureKind;
  return {
      {"Prehashed", [](S& f) { minisign_sign(f.vendor_, f.package()); }, SignatureCheck::Verified},
      {"Legacy", [](S& f) { minisign_sign(f.vendor_, f.package(), K::Legacy); },
       SignatureCheck::Verified},
      // Not covered by any signature, as in minisign.
      {"UntrustedCommentEdited",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         f.edit_line(0, [](std::string& line) { line = "untrusted comment: anything at all"; });
       },
       SignatureCheck::Verified},
      {"NoSignatureFile", [](S&) {}, SignatureCheck::Missing},
      {"ByteAddedAfterSigning",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         std::ofstream(f.package(), std::ios::binary | std::ios::app) << 'x';
       },
       SignatureCheck::Invalid},
      {"ByteAddedAfterLegacySigning",
       [](S& f) {
         minisign_sign(f.vendor_, f.package(), K::Legacy);
         std::ofstream(f.package(), std::ios::binary | std::ios::app) << 'x';
       },
       SignatureCheck::Invalid},
      // Past the first read of the hash, so every read counts.
      {"ByteChangedDeepInside",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         std::string bytes = read_file(f.package());
         bytes[bytes.size() - 5] ^= 1;
         write_file(f.package(), bytes);
       },
       SignatureCheck::Invalid},
      {"SignedByAnotherKey", [](S& f) { minisign_sign(f.other_, f.package()); },
       SignatureCheck::Invalid},
      // Another key's signature that claims the vendor's key id: the key id alone proves nothing.
      {"AnotherKeyUnderTheVendorsKeyId",
       [](S& f) {
         minisign_sign(f.other_, f.package());
         const std::string vendor_id = from_base64(f.vendor_.public_line()).substr(2, 8);
         f.edit_signature_line([&](std::string& bytes) { bytes.replace(2, 8, vendor_id); });
       },
       SignatureCheck::Invalid},
      {"TrustedCommentEdited",
       [](S& f) {
         minisign_sign(f.vendor_, f.package(), K::Prehashed, "timestamp:1 file:ve180503.windows");
         f.edit_line(2, [](std::string& line) { line.back() = '0'; });
       },
       SignatureCheck::Invalid},
      {"PrehashedSignatureCalledLegacy",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         f.edit_signature_line([](std::string& bytes) { bytes[1] = 'd'; });
       },
       SignatureCheck::Invalid},
      {"LegacySignatureCalledPrehashed",
       [](S& f) {
         minisign_sign(f.vendor_, f.package(), K::Legacy);
         f.edit_signature_line([](std::string& bytes) { bytes[1] = 'D'; });
       },
       SignatureCheck::Invalid},
      {"SignatureOfAnotherFile",
       [](S& f) {
         const fs::path other_file = f.work_.path() / "ve170101.windows";
         write_file(other_file, "another package\n");
         minisign_sign(f.vendor_, other_file);
         fs::copy_file(signature_file_for(other_file), f.signature());
       },
       SignatureCheck::Invalid},
      // The vendor's own global signature of another signature.
      {"GlobalSignatureOfAnotherSignature",
       [](S& f) {
         const fs::path other_file = f.work_.path() / "ve170101.windows";
         write_file(other_file, "another package\n");
         minisign_sign(f.vendor_, other_file);
         const std::string other_global = lines_of(read_file(signature_file_for(other_file)))[3];
         minisign_sign(f.vendor_, f.package());
         f.edit_line(3, [&](std::string& line) { line = other_global; });
       },
       SignatureCheck::Invalid},
      {"SignatureLineCut",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         f.edit_line(1, [](std::string& line) { line.resize(line.size() - 4); });
       },
       SignatureCheck::Invalid},
      {"Empty", [](S& f) { write_file(f.signature(), ""); }, SignatureCheck::Invalid},
      {"ThreeLines",
       [](S& f) {
         minisign_sign(f.vendor_, f.package());
         auto lines = lines_of(read_file(f.signature()));
         lines.pop_back();
         write_file(f.signature(), joined(lines));
       },
       SignatureCheck::Invalid},
      {"AFolder", [](S& f) { fs::create_directory(f.signature()); }, SignatureCheck::Invalid},
  };
}

TEST_P(SignatureCase, VerdictAgreesWithMinisign) {
  const Case& c = GetParam();
  c.setup(*this);
  EXPECT_EQ(check(), c.expected);
  if (fs::is_regular_file(signature())) {
    EXPECT_EQ(minisign_verifies(vendor_, package()), c.expected == SignatureCheck::Verified)
        << "the case does not make what it says";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SignatureCase, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// A legacy signature needs the whole file in memory, so it is taken up to a limit; minisign
// itself verifies both files.
TEST_F(SignatureFiles, LegacySignatureUpToTheLimit) {
  for (const std::uintmax_t size : {kLegacySignatureLimit, kLegacySignatureLimit + 1}) {
    SCOPED_TRACE(size);
    fs::resize_file(package(), size);
    minisign_sign(vendor_, package(), SignatureKind::Legacy);
    ASSERT_TRUE(minisign_verifies(vendor_, package()));
    EXPECT_EQ(check(),
              size <= kLegacySignatureLimit ? SignatureCheck::Verified : SignatureCheck::Invalid);
    // The prehashed signature of the same file has no limit.
    minisign_sign(vendor_, package());
    EXPECT_EQ(check(), SignatureCheck::Verified);
  }
}

TEST_F(SignatureFiles, UnreadablePackageIsNotVerified) {
  minisign_sign(vendor_, package());
  fs::remove(package());
  EXPECT_EQ(check(), SignatureCheck::Invalid);
}

// A hash read ahead stands for the file only while the file is the one it read: after that
// the check reads the file again, so neither a stale verdict nor a stale refusal comes of it.
TEST_F(SignatureFiles, HashReadAheadServesOnlyTheFileItRead) {
  const std::string bytes = read_file(package());
  FileHash expected;
  ASSERT_EQ(crypto_generichash(expected.data(), expected.size(),
                               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               nullptr, 0),
            0);
  minisign_sign(vendor_, package());
  {
    FileHashAhead ahead(package());
    EXPECT_EQ(ahead.hash_if_unchanged(), expected);
    EXPECT_EQ(verify_signature(package(), signature(), key_, &ahead), SignatureCheck::Verified);
  }
  {
    // A byte added after the reading: the signature, made over what was read, no longer holds.
    FileHashAhead ahead(package());
    ASSERT_TRUE(ahead.hash_if_unchanged());
    std::ofstream(package(), std::ios::binary | std::ios::app) << 'x';
    EXPECT_FALSE(ahead.hash_if_unchanged());
    EXPECT_EQ(verify_signature(package(), signature(), key_, &ahead), SignatureCheck::Invalid);
  }
  {
    // Another package of the same size put in its place and signed: it verifies, though the
    // hash read ahead is of the one before.
    FileHashAhead ahead(package());
    ASSERT_TRUE(ahead.hash_if_unchanged());
    const fs::path replacement = work_.path() / "replacement";
    write_file(replacement, package_bytes(bytes.size() - 3) + "new");
#ifdef _WIN32
    // Windows keeps the name of an open file from a rename: the new package is written into it.
    std::error_code name_kept;
    fs::rename(replacement, package(), name_kept);
    if (name_kept) write_file(package(), read_file(replacement));
#else
    fs::rename(replacement, package());
#endif
    minisign_sign(vendor_, package());
    EXPECT_FALSE(ahead.hash_if_unchanged());
    EXPECT_EQ(verify_signature(package(), signature(), key_, &ahead), SignatureCheck::Verified);
  }
  {
    // Read ahead for another file: not used for this one.
    const fs::path other = work_.path() / "ve170101.windows";
    write_file(other, "another package\n");
    FileHashAhead ahead(other);
    EXPECT_EQ(verify_signature(package(), signature(), key_, &ahead), SignatureCheck::Verified);
  }
}

// A package that is not there leaves nothing read ahead; the check tells the missing file itself.
TEST_F(SignatureFiles, HashReadAheadOfAMissingFileGivesNothing) {
  FileHashAhead ahead(work_.path() / "ve000000.windows");
  EXPECT_FALSE(ahead.hash_if_unchanged());
}

// ---- The public key line ------------------------------------------------------------------------

// minisign names the key id in the public key file's comment as a little-endian number in
// hexadecimal, without leading zeros: the number is compared, not its digits.
void expect_comment_names_key_id(const std::string& public_file_text) {
  const std::string marker = "minisign public key ";
  const auto at = public_file_text.find(marker);
  ASSERT_NE(at, std::string::npos) << public_file_text;
  const std::uint64_t named = std::stoull(public_file_text.substr(at + marker.size()), nullptr, 16);
  const auto line_start = public_file_text.find('\n') + 1;
  const auto key = parse_signing_key(
      public_file_text.substr(line_start, public_file_text.find('\n', line_start) - line_start));
  ASSERT_TRUE(key);
  std::uint64_t id = 0;
  for (auto byte = key->key_id.rbegin(); byte != key->key_id.rend(); ++byte) id = id << 8 | *byte;
  EXPECT_EQ(id, named) << public_file_text;
}

TEST(SigningKeyLine, TheLineMinisignWritesGivesItsKeyIdAndKey) {
  TempDir folder;
  const MinisignKeys keys = make_minisign_keys(folder.path(), "vendor");
  expect_comment_names_key_id(read_file(keys.public_file));
  // A key whose id begins with a zero digit, made once by minisign -G: its comment has 15 digits.
  expect_comment_names_key_id(
      "untrusted comment: minisign public key 3D4DBBB04AC17E4\n"
      "RWTkF6wEu9vUA9OcCHT+yCNtQA3RAco2+2Q9EwXKNuE9M2z0A+4D1eYK\n");
  const auto key = parse_signing_key(keys.public_line());
  EXPECT_EQ(parse_signing_key("  " + keys.public_line() + " \t"), key);
}

TEST(SigningKeyLine, WhatIsNotAPublicKeyLine) {
  TempDir folder;
  const MinisignKeys keys = make_minisign_keys(folder.path(), "vendor");
  const std::string line = keys.public_line();
  const std::string bytes = from_base64(line);
  const fs::path signed_file = folder.path() / "f";
  write_file(signed_file, "x");
  minisign_sign(keys, signed_file);

  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut", line.substr(0, line.size() - 4)},
      {"longer", to_base64(bytes + "x")},
      {"not base64", line.substr(0, 10) + "*" + line.substr(11)},
      {"another algorithm", to_base64("ED" + bytes.substr(2))},
      {"two keys", line + " " + line},
      {"the secret key line", lines_of(read_file(keys.secret_file))[1]},
      {"a signature line", lines_of(read_file(signature_file_for(signed_file)))[1]},
      {"the whole file", read_file(keys.public_file)},
  };
  for (const auto& [label, text] : cases) {
    EXPECT_FALSE(parse_signing_key(text)) << label;
  }
}

}  // namespace
}  // namespace velmo::platform
