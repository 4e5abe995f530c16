/*
 * Exercises DataPack::Load and its lookups on packs written to a temporary directory, checking
 * returned bytes, DataPack.Load samples and log lines. BuildDataPack makes a valid pack, and the
 * damage cases overwrite fields or cut bytes at fixed offsets, so they depend on the layout it
 * writes. SmallContents gives 50 bytes in version 5: tables up to 34, "four" from 34 to 38,
 * "earcon bytes" from 38 to 50.
 */
#include "ui/resource/data_pack.h"

#include <functional>
#include <string>

#include "base/files/file_util.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "components/metrics/compression_utils.h"
#include "gtest/gtest.h"
#include "ui/resource/data_pack_writer.h"
#include "ui/resource/scale_factor.h"

namespace ondrel::ui {
namespace {

// Two resources and an alias of the first.
DataPackContents SmallContents() {
  DataPackContents contents;
  contents.resources = {{4, "four"}, {36000, "earcon bytes"}};
  contents.aliases = {{7, 4}};
  return contents;
}

void PutU16(std::string* pack, size_t at, uint16_t v) {
  (*pack)[at] = static_cast<char>(v & 0xff);
  (*pack)[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string* pack, size_t at, uint32_t v) {
  PutU16(pack, at, static_cast<uint16_t>(v & 0xffff));
  PutU16(pack, at + 2, static_cast<uint16_t>(v >> 16));
}

std::string Gzip(const std::string& data) {
  std::string out;
  EXPECT_TRUE(GzipCompress(data, &out));
  return out;
}

class DataPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    // The printed ids live as long as the process, so without this a test could find its ids
    // already printed.
    DataPack::ResetPrintedResourceIdsForTesting();
  }

  // Each call overwrites the same pack.pak. A DataPack still mapping it may see the bytes change,
  // so the looping tests make a new pack in every pass.
  base::FilePath Write(const std::string& bytes) {
    base::FilePath path = dir_.GetPath().Append("pack.pak");
    EXPECT_TRUE(base::WriteFile(path, bytes));
    return path;
  }

  base::ScopedTempDir dir_;
};

TEST_F(DataPackTest, ReadsPlainAndCompressedPacks) {
  const std::string plain = BuildDataPack(SmallContents());
  for (const std::string& file : {plain, Gzip(plain)}) {
    base::HistogramTester histograms;
    DataPack pack(kScaleFactorNone);
    ASSERT_TRUE(pack.Load(Write(file)));
    std::string_view data;
    ASSERT_TRUE(pack.GetResource(36000, &data));
    EXPECT_EQ("earcon bytes", data);
    ASSERT_TRUE(pack.GetResource(4, &data));
    EXPECT_EQ("four", data);
    // The alias reads the bytes of the entry it names.
    ASSERT_TRUE(pack.GetResource(7, &data));
    EXPECT_EQ("four", data);
    EXPECT_TRUE(pack.HasResource(7));
    EXPECT_FALSE(pack.HasResource(5));
    EXPECT_FALSE(pack.GetResource(5, &data));
    EXPECT_EQ("earcon bytes", pack.GetStaticMemory(36000)->as_string_view());
    EXPECT_FALSE(pack.GetStaticMemory(5));
    EXPECT_EQ(kScaleFactorNone, pack.scale_factor());
    histograms.ExpectTotalCount("DataPack.Load", 0);
  }
}

TEST_F(DataPackTest, VersionFourPack) {
  DataPackContents contents;
  // Ids 2 and 3 both start at offset 34 (9 header bytes, 24 of entries, one of data), so id 2 is
  // an empty range, which still counts as found.
  contents.resources = {{1, "a"}, {2, ""}, {3, "ccc"}};
  contents.encoding = ResourceHandle::UTF8;
  DataPack pack(k100Percent);
  ASSERT_TRUE(pack.Load(Write(BuildDataPack(contents, 4))));
  std::string_view data;
  ASSERT_TRUE(pack.GetResource(2, &data));
  EXPECT_EQ("", data);
  ASSERT_TRUE(pack.GetResource(3, &data));
  EXPECT_EQ("ccc", data);
  EXPECT_EQ(ResourceHandle::UTF8, pack.text_encoding());
}

// Every damaged pack is refused at load with its log line and code.
TEST_F(DataPackTest, RefusesDamagedPacks) {
  const std::string v5 = BuildDataPack(SmallContents());
  // Version 5: entries from offset 12, six bytes each (three of them), then
  // the alias (id, index) at 30.
  const struct {
    const char* name;
    std::function<std::string()> file;
    DataPack::LoadError code;
    const char* error;  // Null: no log line.
  } kCases[] = {
      {"empty", [] { return std::string(); }, DataPack::kHeaderTooShort,
       nullptr},
      {"version 0", [] { return std::string(12, '\0'); },
       DataPack::kHeaderTooShort, nullptr},
      {"version 5 header cut", [&] { return v5.substr(0, 11); },
       DataPack::kHeaderTooShort, nullptr},
      {"version 6",
       [&] {
         std::string p = v5;
         PutU32(&p, 0, 6);
         return p;
       },
       DataPack::kUnsupportedVersion,
       "Bad data pack version: got 6, expected 4 or 5"},
      {"text encoding 3",
       [&] {
         std::string p = v5;
         p[4] = 3;
         return p;
       },
       DataPack::kBadTextEncoding,
       "Bad data pack text encoding: got 3, expected between 0 and 2"},
      {"version 4 without the sentinel",
       [] { return std::string("\x04\0\0\0\0\0\0\0\0", 9); },
       DataPack::kEntriesTooShort,
       "Data pack file corruption: too short for number of entries."},
      {"count beyond the file",
       [&] {
         std::string p = v5;
         // The tables would need 12 + 6 * 60001 + 4 = 360022 bytes; the file has 50.
         PutU16(&p, 8, 60000);
         return p;
       },
       DataPack::kEntriesTooShort,
       "Data pack file corruption: too short for number of entries."},
      {"version 4 count of 4 billion",
       [] {
         // Needs 9 + 6 * 2^32 bytes. In 32-bit arithmetic that product wraps to 0, and the 109
         // bytes here would pass the length test. The explicit 9 keeps the literal's zero bytes,
         // the first of which would otherwise end the string.
         std::string p("\x04\0\0\0\xff\xff\xff\xff\0", 9);
         return p + std::string(100, '\0');
       },
       DataPack::kEntriesTooShort,
       "Data pack file corruption: too short for number of entries."},
      {"entry offset past end",
       [&] {
         std::string p = v5;
         // The offset field of entry 1, at byte 20, becomes 51 in a 50-byte file.
         PutU32(&p, 12 + 6 + 2, static_cast<uint32_t>(p.size() + 1));
         return p;
       },
       DataPack::kEntryPastEnd,
       "Data pack file corruption: Entry #1 past end."},
      {"sentinel past end", [&] { return v5.substr(0, v5.size() - 1); },
       DataPack::kEntryPastEnd,
       "Data pack file corruption: Entry #2 past end."},
      {"alias names the sentinel",
       [&] {
         std::string p = v5;
         // Index 2 equals the resource count, one past the last entry an alias may name.
         PutU16(&p, 30 + 2, 2);
         return p;
       },
       DataPack::kEntryPastEnd,
       "Data pack file corruption: Alias #0 past end."},
      {"0x1f but no gzip header",
       [&] {
         std::string p = v5;
         // Only the first byte of the gzip magic is there; the second stays 0, so the file is read
         // as a plain pack whose version is 0x1f, or 31.
         p[0] = '\x1f';
         return p;
       },
       DataPack::kUnsupportedVersion,
       "Bad data pack version: got 31, expected 4 or 5"},
      {"gzip cut short",
       [&] {
         std::string z = Gzip(v5);
         // The gzip header survives, but the last 4 bytes are no longer the size field. Whether
         // the size limit or the inflater refuses them, the code is the same.
         return z.substr(0, z.size() - 5);
       },
       DataPack::kUnzipFailed, "Failed to unzip compressed datapack: "},
      {"gzip announcing 4 GiB",
       [&] {
         std::string z = Gzip(v5);
         // The compressed data is untouched; the size field alone exceeds kMaxDecompressedSize, so
         // GzipUncompress is never called.
         PutU32(&z, z.size() - 4, 0xffffffff);
         return z;
       },
       DataPack::kUnzipFailed, "Failed to unzip compressed datapack: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::HistogramTester histograms;
    base::test::ScopedLogCapture log;
    DataPack pack(kScaleFactorNone);
    const base::FilePath path = Write(c.file());
    EXPECT_FALSE(pack.Load(path));
    histograms.ExpectUniqueSample("DataPack.Load", c.code, 1);
    if (!c.error) {
      EXPECT_TRUE(log.records().empty());
    } else if (c.code == DataPack::kUnzipFailed) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                               std::string(c.error) + path.value()));
    } else {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    }
    std::string_view data;
    // Load dropped the data source, so lookups fail even where the tables had been parsed, as in
    // the alias case.
    EXPECT_FALSE(pack.GetResource(4, &data));
  }
}

TEST_F(DataPackTest, FilesThatCannotBeRead) {
  base::HistogramTester histograms;
  DataPack missing(kScaleFactorNone);
  EXPECT_FALSE(missing.Load(dir_.GetPath().Append("missing.pak")));
  // Checked before the second load: this asks for a single bucket, and the next sample lands in
  // another, which is why the later check counts one bucket.
  histograms.ExpectUniqueSample("DataPack.Load", DataPack::kOpenFailed, 1);
  // A directory opens but does not map.
  DataPack directory(kScaleFactorNone);
  EXPECT_FALSE(directory.Load(dir_.GetPath()));
  histograms.ExpectBucketCount("DataPack.Load", DataPack::kMapFailed, 1);
}

TEST_F(DataPackTest, OffsetsOutOfOrderFormNoRange) {
  std::string pack_bytes = BuildDataPack(SmallContents());
  // The sentinel now ends before the last resource starts.
  PutU32(&pack_bytes, 12 + 12 + 2, 34);
  DataPack pack(kScaleFactorNone);
  // The sentinel's 34 is inside the file, so the load passes; id 36000 would run from 38 back to
  // 34 and is refused on reading. Id 4 ends at entry 1's offset and is unaffected.
  ASSERT_TRUE(pack.Load(Write(pack_bytes)));
  std::string_view data;
  EXPECT_FALSE(pack.GetResource(36000, &data));
  ASSERT_TRUE(pack.GetResource(4, &data));
  EXPECT_EQ("four", data);
}

TEST_F(DataPackTest, PrintsResourceIdsOnceWhenAsked) {
  base::test::ScopedCommandLine command_line;
  command_line.GetProcessCommandLine()->AppendSwitch("print-resource-ids");
  DataPack pack(kScaleFactorNone);
  ASSERT_TRUE(pack.Load(Write(BuildDataPack(SmallContents()))));
  std::string_view data;
  ::testing::internal::CaptureStdout();
  pack.GetResource(36000, &data);
  // The same id again adds no second line. The expected output follows the order of calls, not of
  // ids.
  pack.GetResource(36000, &data);
  pack.GetResource(4, &data);
  EXPECT_EQ("Resource=36000\nResource=4\n",
            ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace ondrel::ui
