/*
 * Exercises VerifyPackage() with packages that are built in memory, written to a temporary file
 * and verified with test keys. The table tests pair each result with a piece of the captured error
 * output, because many different checks end in the same kRefused and only the message tells which
 * one stopped the package. The remaining tests look at the order of the keys and at the descriptor
 * after verification.
 */
#include "tools/installer/package_trailer.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/installer/test/test_package.h"
#include "tools/installer/test/test_util.h"
#include "tools/installer/test/test_zip_writer.h"

namespace installer {
namespace {

// The archive that the tests sign. It has to stay small: the row "length beyond the file" expects
// a signed package shorter than 60002 bytes.
std::string Archive() {
  return WriteTestZip({TestZipEntry::File("a", "content", true)});
}

struct TrailerCase {
  const char* label;
  std::string package;
  VerifyResult result;
  std::string error;  // Error output holds this.
};

// Verify() rewrites path_ on each call, so one test can run many packages. It uses the default
// source, the file itself, and the default size limit. dir_ must stay declared before path_, whose
// initializer uses it.
class PackageTrailerTest : public testing::Test {
 protected:
  VerifyResult Verify(const std::string& bytes,
                      const std::vector<std::string>& keys) {
    WriteFile(path_, bytes);
    MappedFile package(path_);
    return VerifyPackage(&package, keys);
  }

  TempDir dir_;
  std::string path_ = dir_.Path("package.zip");
};

TEST_F(PackageTrailerTest, Trailers) {
  const std::string key = TestPrivateKey("a");
  std::string tampered = SignArchive(Archive(), key, {.free_bytes = 8});
  // Signature and length fill the last 258 bytes, so the 8 free bytes lie at size - 266 to size -
  // 259.
  tampered[tampered.size() - 260] ^= 1;  // A free byte.
  std::string tampered_data = SignArchive(Archive(), key);
  // Leaves the trailer intact, so only the signature check can catch the change.
  tampered_data[40] ^= 1;
  // Rows that aim at a later check satisfy the earlier ones: 277 is one below the minimum of 278,
  // and a comment length of 279 against a trailer length of 278 passes the minimum but not the
  // comparison. The cookie row keeps the visible text and alters only the byte after it. Version
  // 256 must be logged as 256, so reading just the lowest byte would not do.
  const TrailerCase kCases[] = {
      {"signed", SignArchive(Archive(), key), VerifyResult::kVerified, ""},
      {"signed with free bytes",
       SignArchive(Archive(), key, {.free_bytes = 100}),
       VerifyResult::kVerified, ""},
      {"one byte", "x", VerifyResult::kRefused, "File size is too small\n"},
      {"empty", "", VerifyResult::kRefused,
       "Error: VerifyPackage(): Failed to map file\n"},
      {"length 277",
       SignArchive(Archive(), key,
                   {.comment_length = 277, .trailing_length = 277}),
       VerifyResult::kRefused, "Offset is 277 less than 278\n"},
      {"length beyond the file",
       SignArchive(Archive(), key, {.trailing_length = 60000}),
       VerifyResult::kRefused, "File size is too small\n"},
      {"comment length differs",
       SignArchive(Archive(), key, {.comment_length = 279}),
       VerifyResult::kRefused,
       "Comment size 279 doesn't match with offset 278\n"},
      {"cookie without its NULs",
       SignArchive(Archive(), key,
                   {.cookie = std::string("Zumbralink!x\0\0\0\0", 16)}),
       VerifyResult::kRefused, "Magic cookie doesn't match with Zumbralink!\n"},
      {"version 2", SignArchive(Archive(), key, {.version = 2}),
       VerifyResult::kRefused, "Version mismatch got 2 while expecting 1\n"},
      {"version 256", SignArchive(Archive(), key, {.version = 256}),
       VerifyResult::kRefused, "Version mismatch got 256 while expecting 1\n"},
      {"changed free byte", tampered, VerifyResult::kRefused,
       "Failed in EVP_VerifyFinal()\n"},
      {"changed archive byte", tampered_data, VerifyResult::kRefused,
       "Failed to verify package " + path_ + "\n"},
      {"signed by another key", SignArchive(Archive(), TestPrivateKey("b")),
       VerifyResult::kRefused, "Failed in EVP_VerifyFinal()\n"},
  };
  for (const TrailerCase& c : kCases) {
    SCOPED_TRACE(c.label);
    CapturedOutput output;
    EXPECT_EQ(Verify(c.package, {TestPublicKey("a")}), c.result);
    EXPECT_NE(output.err().find(c.error), std::string::npos) << output.err();
  }
}

// Size and trailer are read from the file itself: a package that cannot
// pass them is refused before any memory is taken for its sealed copy.
TEST_F(PackageTrailerTest, RefusedBeforeTheSealedCopyIsMade) {
  const std::string good = SignArchive(Archive(), TestPrivateKey("a"));
  const uint64_t size = good.size();
  const std::string bad_cookie = SignArchive(
      Archive(), TestPrivateKey("a"),
      {.cookie = std::string("Zumbralink!x\0\0\0\0", 16)});
  struct CopyCase {
    const char* label;
    std::string content;
    uint64_t sparse_size;  // When set, the file is extended with a hole.
    uint64_t max_size;
    VerifyResult result;
    std::string error;
  };
  // The 2 GiB row fails on its size alone. 8 MiB is below the 64 MiB limit, so there the tail is
  // read, and the zeros of the hole give a trailer length of 0.
  const CopyCase kCases[] = {
      {"2 GiB without a trailer", "", 2ull << 30, kDefaultMaxPackageSize,
       VerifyResult::kRefused,
       "Error: VerifyPackage(): File size 2147483648 is more than the maximum "
       "package size 67108864\n"},
      {"signed, one byte over the limit", good, 0, size - 1,
       VerifyResult::kRefused,
       "File size " + std::to_string(size) +
           " is more than the maximum package size " +
           std::to_string(size - 1) + "\n"},
      {"8 MiB without a trailer", "", 8ull << 20, kDefaultMaxPackageSize,
       VerifyResult::kRefused, "Offset is 0 less than 278\n"},
      {"a trailer with the wrong cookie", bad_cookie, 0,
       kDefaultMaxPackageSize, VerifyResult::kRefused,
       "Magic cookie doesn't match with Zumbralink!\n"},
      {"one byte", "x", 0, kDefaultMaxPackageSize, VerifyResult::kRefused,
       "File size is too small\n"},
  };
  for (const CopyCase& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(path_, c.content);
    // Growing the file this way gives it a large size without writing the data.
    if (c.sparse_size) {
      ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(c.sparse_size)), 0);
    }
    CapturedOutput output;
    MappedFile package(path_, MappedFile::Source::kPrivateCopy);
    EXPECT_EQ(VerifyPackage(&package, {TestPublicKey("a")}, c.max_size),
              c.result);
    EXPECT_NE(output.err().find(c.error), std::string::npos) << output.err();
    // Zero shows that the refusal came before Map() made a copy, although the source asks for one.
    EXPECT_EQ(package.copied_length(), 0u);
  }

  // At the limit the package passes, from its copy.
  WriteFile(path_, good);
  MappedFile package(path_, MappedFile::Source::kPrivateCopy);
  // The limit is inclusive: `size` passes here, while the row above with size - 1 is refused.
  EXPECT_EQ(VerifyPackage(&package, {TestPublicKey("a")}, size),
            VerifyResult::kVerified);
  EXPECT_EQ(package.copied_length(), size);
}

// Compares the whole output, so an extra, missing or reordered message fails the test. Only the
// third key fits, hence two failures are logged first. The trailer's offset message has verbose
// level and is not among the expected lines.
TEST_F(PackageTrailerTest, KeysAreTriedInOrder) {
  CapturedOutput output;
  std::string a = TestPublicKey("a");
  std::string b = TestPublicKey("b");
  std::string c = TestPublicKey("c");
  EXPECT_EQ(Verify(SignArchive(Archive(), TestPrivateKey("c")), {a, b, c}),
            VerifyResult::kVerified);
  EXPECT_EQ(output.err(),
            "Info: VerifyPackage(): Verifying package " + path_ + "\n" +
                "Info: VerifyPackage(): Header version is 1\n"
                "Info: VerifyPackage(): Verifying with key " +
                a + " ...\n" +
                "Error: ShaRSAVerify(): Failed in EVP_VerifyFinal()\n"
                "Info: VerifyPackage(): Verifying with key " +
                b + " ...\n" +
                "Error: ShaRSAVerify(): Failed in EVP_VerifyFinal()\n"
                "Info: VerifyPackage(): Verifying with key " +
                c + " ...\n" + "Info: VerifyPackage(): Verified with key " + c +
                "\n");
}

// An unreadable key changes the result only when no other key verifies: a missing key before the
// right one still gives kVerified, while a readable wrong key and a missing one give kKeyUnusable.
TEST_F(PackageTrailerTest, UnreadableKeysAreTheDevicesFault) {
  std::string missing = dir_.Path("missing.pem");
  std::string not_pem = dir_.Path("not.pem");
  WriteFile(not_pem, "not a key");
  std::string package = SignArchive(Archive(), TestPrivateKey("a"));
  struct KeyCase {
    const char* label;
    std::vector<std::string> keys;
    VerifyResult result;
    std::string error;
  };
  // ShaRSAVerify() ends its key messages with a newline and then a period, so the period stands
  // right before the next "Error:".
  const KeyCase kCases[] = {
      {"missing key",
       {missing},
       VerifyResult::kKeyUnusable,
       "Error: ShaRSAVerify(): Failed to open " + missing +
           "\n.Error: VerifyPackage(): Failed to verify package " + path_ +
           "\n"},
      {"not PEM",
       {not_pem},
       VerifyResult::kKeyUnusable,
       "Error: ShaRSAVerify(): Failed to read public key\n."},
      {"missing key, then the right one",
       {missing, TestPublicKey("a")},
       VerifyResult::kVerified,
       ""},
      {"wrong key and a missing one",
       {TestPublicKey("b"), missing},
       VerifyResult::kKeyUnusable,
       ""},
  };
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(c.label);
    CapturedOutput output;
    EXPECT_EQ(Verify(package, c.keys), c.result);
    EXPECT_NE(output.err().find(c.error), std::string::npos) << output.err();
  }
}

// The rename gives the path to another file, but the open descriptor still refers to the first
// one, even with the mapping released. pread() takes its own offset, so the descriptor's current
// position does not matter.
TEST_F(PackageTrailerTest, VerifiedBytesStayReadableAfterARename) {
  std::string good = SignArchive(Archive(), TestPrivateKey("a"));
  WriteFile(path_, good);
  MappedFile package(path_);
  ASSERT_EQ(VerifyPackage(&package, {TestPublicKey("a")}),
            VerifyResult::kVerified);
  std::string other = dir_.Path("other");
  WriteFile(other, "replacement");
  ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
  std::string read(good.size(), '\0');
  ASSERT_EQ(pread(package.descriptor(), read.data(), read.size(), 0),
            static_cast<ssize_t>(good.size()));
  EXPECT_EQ(read, good);
}

}  // namespace
}  // namespace installer
