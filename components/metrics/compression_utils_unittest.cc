/*
 * Checks the gzip pair from both sides: what GzipCompress writes is compared with fixed bytes,
 * with a second run and with the system's gunzip, and GzipUncompress is given input it has to
 * refuse. A good member is altered in one place at a time, so an accepted one points to the check
 * that let it through. The tests share no state; each compresses its own input.
 */
#include "components/metrics/compression_utils.h"

#include <cstdio>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// The first number repeats after 37 lines and the second after 1000, with nothing random, so two
// calls give equal text. DamagedMembersAreRefused relies on that: one call makes the member,
// another its size.
std::string SampleText() {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "histogram " + std::to_string(i % 37) + " bucket " +
            std::to_string(i * 7919 % 1000) + "\n";
  }
  return text;
}

// Decompresses with the system's gunzip, independently of our inflate.
std::string SystemGunzip(const std::string& member) {
  base::ScopedTempDir dir;
  if (!dir.CreateUniqueTempDir()) return "<no temp dir>";
  const base::FilePath path = dir.GetPath().Append("log.gz");
  if (!base::WriteFile(path, member)) return "<write failed>";
  const std::string command = "gunzip -c '" + path.value() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  // A non-zero exit status discards what gunzip wrote before it met an error, so partial output is
  // never compared as a result.
  if (pclose(pipe) != 0) return "<gunzip failed>";
  return out;
}

// Overwrites the last four bytes, least significant byte first: 100 becomes 64 00 00 00 in hex.
// The member needs at least four bytes, or |at| wraps round.
void SetTrailerSize(std::string* member, uint32_t size) {
  const size_t at = member->size() - 4;
  for (int i = 0; i < 4; ++i) {
    (*member)[at + i] = static_cast<char>(size >> (8 * i));
  }
}

TEST(CompressionUtilsTest, EmptyInputIsATwentyByteMember) {
  std::string member;
  ASSERT_TRUE(GzipCompress("", &member));
  // Header (magic, deflate, no flags, mtime 0, xfl 0, OS byte 0), the empty
  // final block, CRC 0 and size 0.
  EXPECT_EQ(member, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x00"
                                "\x03\x00"
                                "\x00\x00\x00\x00\x00\x00\x00\x00",
                                20));
  // Starts non-empty to show that success replaces old content even when the result is empty.
  std::string out = "stale";
  EXPECT_TRUE(GzipUncompress(member, &out));
  EXPECT_EQ(out, "");
}

TEST(CompressionUtilsTest, RoundTripIsDeterministicAndReadByGunzip) {
  const std::string text = SampleText();
  std::string first, second;
  ASSERT_TRUE(GzipCompress(text, &first));
  ASSERT_TRUE(GzipCompress(text, &second));
  EXPECT_EQ(first, second);
  EXPECT_LT(first.size(), text.size() / 4);
  // Modification time 0 in bytes 4 to 7.
  EXPECT_EQ(first.substr(4, 4), std::string(4, '\0'));

  std::string out;
  ASSERT_TRUE(GzipUncompress(first, &out));
  EXPECT_EQ(out, text);
  EXPECT_EQ(SystemGunzip(first), text);
}

TEST(CompressionUtilsTest, DamagedMembersAreRefused) {
  std::string good;
  ASSERT_TRUE(GzipCompress(SampleText(), &good));
  const uint32_t size = static_cast<uint32_t>(SampleText().size());

  struct Case {
    const char* what;
    std::string member;
  };
  std::string smaller = good, larger = good, corrupt = good, absurd = good;
  SetTrailerSize(&smaller, size - 1);
  SetTrailerSize(&larger, size + 1);
  corrupt[good.size() / 2] ^= 0x55;
  SetTrailerSize(&absurd, 0xFFFFFFFFu);
  std::string crc = good;
  // The checksum starts eight bytes from the end. The size after it stays right, so only the
  // checksum can give this member away.
  crc[good.size() - 8] ^= 0x01;
  const Case cases[] = {
      {"trailer understates the size", smaller},
      {"trailer overstates the size", larger},
      {"corrupt deflate data", corrupt},
      {"checksum mismatch", crc},
      {"size no member this short could hold", absurd},
      {"truncated", good.substr(0, good.size() - 9)},
      {"shorter than a trailer", "\x1f\x8b"},
      {"empty", ""},
      {"zlib wrapper instead of gzip",
       std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(GzipUncompress(c.member, &out)) << c.what;
  }
}

// The announced size is read from the last four bytes of the input; it is
// the member's own only when the member ends there.
TEST(CompressionUtilsTest, BytesAfterTheMemberAreRefused) {
  std::string abc, abcdef;
  ASSERT_TRUE(GzipCompress("abc", &abc));
  ASSERT_TRUE(GzipCompress("abcdef", &abcdef));

  struct Case {
    const char* what;
    std::string input;
  };
  // Two equal members end in a trailer that says 3, which is also what the first one inflates to.
  // Comparing sizes alone would accept them; the bytes left over after the first member have to be
  // noticed.
  const Case cases[] = {
      // Read as a trailer, these announce 100 bytes: "abc" and 97 zeros.
      {"four bytes announcing a larger size", abc + std::string("d\0\0\0", 4)},
      {"a second, larger member", abc + abcdef},
      {"a second member of the same size", abc + abc},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(GzipUncompress(c.input, &out)) << c.what;
  }
  // Each member on its own still reads.
  std::string out;
  ASSERT_TRUE(GzipUncompress(abcdef, &out));
  EXPECT_EQ(out, "abcdef");
}

}  // namespace
}  // namespace ondrel
