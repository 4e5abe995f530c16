/*
 * Tests the zip reader by writing archives to disk, many of them altered in one place, then
 * opening them and comparing the results and printed text with what is expected. One table covers
 * opening and another covers reading a single entry from an archive that opens; separate tests
 * cover sorting, lookup, extraction and the name hash. The fixture writes to one fixed path, so an
 * archive is closed before the next is written.
 */
#include "tools/installer/zip_archive.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/installer/test/test_util.h"
#include "tools/installer/test/test_zip_writer.h"

namespace installer {
namespace {

void Patch16(std::string* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<char>(value & 0xff);
  (*bytes)[offset + 1] = static_cast<char>(value >> 8);
}

// 101 bytes: a 30-byte local header, the name, one byte of data, the directory at 32 (46 + 1
// bytes) and the 22-byte end record at 79. Offsets and lengths in the cases below rest on this.
std::string OneFile() { return WriteTestZip({TestZipEntry::File("a", "x")}); }

// A fake end-of-central-directory record, as a comment would hold it.
std::string FakeEndRecord() {
  // Explicit lengths keep the embedded NUL bytes, which would otherwise end the literal early; 4 +
  // 18 makes a full 22-byte record.
  std::string record("PK\x05\x06", 4);
  record += std::string("\0\0\0\0\x05\0\x05\0\0\0\0\0\xff\xff\xff\x7f\0\0", 18);
  return record;
}

// `bytes` is a function so that each archive is built only when its case runs. An empty `messages`
// demands silence, also from a case that fails to open.
struct ArchiveCase {
  const char* label;
  std::function<std::string()> bytes;
  bool opens;
  std::string messages;  // Exactly what is printed.
};

class ZipArchiveTest : public testing::Test {
 protected:
  // Reuses one path, and the reader maps the file shared, so the previous archive has to be closed
  // before WriteFile truncates the file beneath it.
  int Open(const std::string& bytes, ZipArchive* archive) {
    std::string path = dir_.Path("archive.zip");
    WriteFile(path, bytes);
    return OpenZipArchive(path.c_str(), archive);
  }

  TempDir dir_;
};

TEST_F(ZipArchiveTest, OpeningArchives) {
  const ArchiveCase kCases[] = {
      {"one file", OneFile, true, ""},
      {"only an end record",
       [] { return WriteTestZip({}, {.entry_count = 0}); }, false,
       "minzip: Found Zip archive, but it looks empty\n"},
      {"21 bytes", [] { return OneFile().substr(0, 21); }, false, ""},
      {"not a zip file", [] { return std::string(100, 'x'); }, false, ""},
      {"no end record",
       [] {
         std::string zip = OneFile();
         // Cuts off exactly the end record; the file still starts with a local header, so parsing
         // reaches the backward scan.
         return zip.substr(0, zip.size() - 22);
       },
       false, "minzip: Could not find end-of-central-directory in Zip\n"},
      {"no entries",
       [] {
         // Count 0 in a file that starts with a local header gets past the "looks empty" check and
         // fails at the count check.
         return WriteTestZip({TestZipEntry::File("a", "x")},
                             {.entry_count = 0});
       },
       false, "minzip: Invalid entries=0 offset=32 (len=101)\n"},
      {"directory beyond the file",
       [] {
         return WriteTestZip({TestZipEntry::File("a", "x")},
                             {.directory_offset = 5000});
       },
       false, "minzip: Invalid entries=1 offset=5000 (len=101)\n"},
      {"more entries than the directory can hold",
       [] {
         // 1000 headers would need 46000 bytes, and 69 are left after offset 32.
         return WriteTestZip({TestZipEntry::File("a", "x")},
                             {.entry_count = 1000});
       },
       false, "minzip: Invalid entries=1000 offset=32 (len=101)\n"},
      {"second header runs off the end",
       [] {
         // The long name leaves 128 bytes from the directory on, enough for the count check (2 *
         // 46 = 92). The second header would then start at 197 and end at 243, past the 219 bytes
         // of the file.
         return WriteTestZip({TestZipEntry::File(std::string(60, 'n'), "x")},
                             {.entry_count = 2});
       },
       false, "minzip: Ran off the end (at 1)\n"},
      {"bad central signature",
       [] {
         TestZipEntry entry = TestZipEntry::File("a", "x");
         entry.central_signature = 0x02014b51;
         return WriteTestZip({entry});
       },
       false, "minzip: Missed a central dir sig (at 0)\n"},
      {"name runs off the end",
       [] {
         std::string zip = OneFile();
         // The directory starts at 32 and the name length sits 28 bytes into its header. 32 + 46 +
         // 60000 is far past 101.
         Patch16(&zip, 32 + 28, 60000);
         return zip;
       },
       false, "minzip: Filename ran off the end (at 0)\n"},
      {"name of 4096 bytes",
       [] {
         // One byte over the limit of 4095, so the length is refused before any character is
         // looked at.
         return WriteTestZip({TestZipEntry::File(std::string(4096, 'n'), "")});
       },
       false,
       "minzip: Filename too long (4096 chatacters)\n"
       "minzip: Invalid filename (at 0)\n"},
      {"name with byte 127",
       [] { return WriteTestZip({TestZipEntry::File("a\x7f", "x")}); }, false,
       "minzip: Filename contains invalid character '177'\n"
       "minzip: Invalid filename (at 0)\n"},
      {"dot-dot component",
       [] { return WriteTestZip({TestZipEntry::File("a/../b", "x")}); }, false,
       "minzip: Invalid filename (at 0)\n"},
      {"leading dot-dot",
       [] { return WriteTestZip({TestZipEntry::File("../b", "x")}); }, false,
       "minzip: Invalid filename (at 0)\n"},
      {"absolute name",
       [] { return WriteTestZip({TestZipEntry::File("/etc/passwd", "x")}); },
       false, "minzip: Invalid filename (at 0)\n"},
      {"dots inside a name are fine",
       [] { return WriteTestZip({TestZipEntry::File("a..b/..c", "x")}); }, true,
       ""},
      {"unsupported host",
       [] {
         TestZipEntry entry = TestZipEntry::File("a", "x");
         entry.version_made_by = 0x0b14;
         return WriteTestZip({entry});
       },
       false, "minzip: Incompatible \"version made by\": 0x0b (at 0)\n"},
      {"local header beyond the file",
       [] {
         TestZipEntry entry = TestZipEntry::File("a", "x");
         entry.local_header_offset = 99999;
         return WriteTestZip({entry});
       },
       false, "minzip: Bad offset to local header: 99999 (at 0)\n"},
      {"bad local signature",
       [] {
         TestZipEntry entry = TestZipEntry::File("b", "x");
         // Placed second, so the message names index 1 and the first entry has to pass.
         entry.local_signature = 0x04034b51;
         return WriteTestZip({TestZipEntry::File("a", "x"), entry});
       },
       false, "minzip: Missed a local header sig (at 1)\n"},
      {"data beyond the file",
       [] {
         TestZipEntry entry = TestZipEntry::File("a", "x");
         entry.compressed_size = 1000;
         return WriteTestZip({entry});
       },
       false, "minzip: Data ran off the end (at 0)\n"},
      {"duplicate names",
       [] {
         return WriteTestZip(
             {TestZipEntry::File("a", "1"), TestZipEntry::File("a", "2")});
       },
       true, "minzip: WARNING: duplicate entry 'a' in Zip\n"},
      {"end record pattern in the comment wins",
       [] {
         // The backward scan meets the copy at 101 before the real record at 79. The copy's offset
         // lies beyond the 123 bytes, so the archive is refused.
         return WriteTestZip({TestZipEntry::File("a", "x")},
                             {.comment = FakeEndRecord()});
       },
       false, "minzip: Invalid entries=5 offset=2147483647 (len=123)\n"},
  };
  for (const ArchiveCase& c : kCases) {
    SCOPED_TRACE(c.label);
    CapturedOutput output;
    ZipArchive archive;
    EXPECT_EQ(Open(c.bytes(), &archive), c.opens ? 0 : -1);
    EXPECT_EQ(output.out(), c.messages);
    if (!c.opens) {
      EXPECT_EQ(archive.fd, -1);
      EXPECT_EQ(archive.entry_count, 0u);
    }
    // ZipArchive has no destructor that unmaps or closes, so each case does it by hand; after a
    // failed open the call finds nothing to release.
    CloseZipArchive(&archive);
  }
}

TEST_F(ZipArchiveTest, EmptyAndMissingFiles) {
  CapturedOutput output;
  ZipArchive archive;
  EXPECT_EQ(Open("", &archive), -1);
  EXPECT_EQ(output.out(), "minzip: file is empty\nminzip: Map of '" +
                              dir_.Path("archive.zip") + "' failed\n");
  EXPECT_EQ(OpenZipArchive(dir_.Path("none").c_str(), &archive), ENOENT);
}

TEST_F(ZipArchiveTest, EntriesAreSortedAndFound) {
  ZipArchive archive;
  CapturedOutput output;
  ASSERT_EQ(
      Open(WriteTestZip(
               {TestZipEntry::File("b", "2"), TestZipEntry::File("ab", "1"),
                TestZipEntry::File("a", "0"), TestZipEntry::File("a", "dup")}),
           &archive),
      0);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < archive.entry_count; ++i)
    names.emplace_back(archive.entries[i].Name());
  // Both entries named "a" stay in the list, and the prefix sorts before "ab".
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "ab", "b"}));
  const ZipEntry* a = FindZipEntry(&archive, "a");
  ASSERT_NE(a, nullptr);
  uint8_t data[1];
  ASSERT_TRUE(ReadEntryToMemory(&archive, a, data));
  EXPECT_EQ(data[0], '0');  // The earlier of the two.
  EXPECT_NE(FindZipEntry(&archive, "ab"), nullptr);
  EXPECT_EQ(FindZipEntry(&archive, "c"), nullptr);
  // Lookup is exact: a trailing slash makes another name.
  EXPECT_EQ(FindZipEntry(&archive, "a/"), nullptr);
  CloseZipArchive(&archive);
}

TEST_F(ZipArchiveTest, ManyEntriesAreAllFound) {
  std::vector<TestZipEntry> entries;
  for (int i = 0; i < 500; ++i)
    entries.push_back(TestZipEntry::File("f" + std::to_string(i), "x"));
  ZipArchive archive;
  ASSERT_EQ(Open(WriteTestZip(entries), &archive), 0);
  for (int i = 0; i < 500; ++i) {
    std::string name = "f" + std::to_string(i);
    EXPECT_NE(FindZipEntry(&archive, name.c_str()), nullptr) << name;
  }
  CloseZipArchive(&archive);
}

// The entry must be named "a", which the loop looks up, and its archive must open: only reading is
// expected to fail.
struct ReadCase {
  const char* label;
  TestZipEntry entry;
  bool ok;
  std::string messages;
};

TestZipEntry With(TestZipEntry entry,
                  const std::function<void(TestZipEntry*)>& change) {
  change(&entry);
  return entry;
}

TEST_F(ZipArchiveTest, ReadingEntries) {
  std::string big(200000, '\0');
  // Keeps the low 8 bits of i * 7, a pattern that repeats every 256 bytes. 200000 bytes do not fit
  // in one 32768-byte chunk, so the data comes through in several.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // These archives open because the uncompressed length and the method are not checked at that
  // point. The inflated "hello" yields 5 bytes against a claimed 6; the value -5 is zlib's
  // Z_BUF_ERROR, from input that ends too early.
  const ReadCase kCases[] = {
      {"stored", TestZipEntry::File("a", "hello"), true, ""},
      {"deflated over many chunks", TestZipEntry::File("a", big, true), true,
       ""},
      {"inflated size one short of the claim",
       With(TestZipEntry::File("a", "hello", true),
            [](TestZipEntry* e) { e->uncompressed_size = 6; }),
       false,
       "minzip: Size mismatch on inflated file (5 vs 6)\n"
       "minzip: Can't extract entry to memory buffer.\n"},
      {"inflated data longer than the claim",
       With(TestZipEntry::File("a", big, true),
            [](TestZipEntry* e) { e->uncompressed_size = 10; }),
       false,
       "minzip: Size mismatch on inflated file (32768 vs 10)\n"
       "minzip: Can't extract entry to memory buffer.\n"},
      {"stored data longer than the claim",
       With(TestZipEntry::File("a", "hello"),
            [](TestZipEntry* e) { e->uncompressed_size = 2; }),
       false, "minzip: Can't extract entry to memory buffer.\n"},
      {"deflate stream cut short",
       With(TestZipEntry::File("a", big, true),
            [](TestZipEntry* e) { e->compressed_size = 100; }),
       false,
       "minzip: zlib inflate call failed (zerr=-5)\n"
       "minzip: Can't extract entry to memory buffer.\n"},
      {"unsupported method",
       With(TestZipEntry::File("a", "hello"),
            [](TestZipEntry* e) { e->method = 12; }),
       false,
       "minzip: Unsupported compression type 12 for entry 'a'\n"
       "minzip: Can't extract entry to memory buffer.\n"},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.label);
    ZipArchive archive;
    ASSERT_EQ(Open(WriteTestZip({c.entry}), &archive), 0);
    const ZipEntry* entry = FindZipEntry(&archive, "a");
    ASSERT_NE(entry, nullptr);
    // Starts after the open, so only messages from reading are compared.
    CapturedOutput output;
    // Sized to the claimed length, as ReadEntryToMemory requires, even where the data is longer: 2
    // bytes for one of the stored "hello" cases.
    std::vector<uint8_t> memory(entry->uncompressed_length);
    EXPECT_EQ(ReadEntryToMemory(&archive, entry, memory.data()), c.ok);
    EXPECT_EQ(output.out(), c.messages);
    if (c.ok) {
      EXPECT_EQ(std::string(memory.begin(), memory.end()), c.entry.data);
    }
    CloseZipArchive(&archive);
  }
}

TEST_F(ZipArchiveTest, ExtractingToBufferAndFile) {
  ZipArchive archive;
  ASSERT_EQ(
      Open(WriteTestZip({TestZipEntry::File("a", "hello", true)}), &archive),
      0);
  const ZipEntry* entry = FindZipEntry(&archive, "a");
  uint8_t buffer[5];
  ASSERT_TRUE(ExtractEntryToBuffer(&archive, entry, buffer, 5));
  EXPECT_EQ(std::string(buffer, buffer + 5), "hello");
  {
    CapturedOutput output;
    // One byte short of "hello", so the extraction has to report failure.
    EXPECT_FALSE(ExtractEntryToBuffer(&archive, entry, buffer, 4));
    EXPECT_EQ(output.out(),
              "minzip: Process function elected to fail (in inflate)\n"
              "minzip: Can't extract entry to buffer.\n");
  }
  std::string path = dir_.Path("out");
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_TRUE(ExtractEntryToFile(&archive, entry, fileno(file)));
  fclose(file);
  EXPECT_EQ(ReadFile(path), "hello");
  CloseZipArchive(&archive);
}

TEST(EntryHashTableTest, NameHash) {
  EXPECT_EQ(HashEntryName(""), 2u);
  EXPECT_EQ(HashEntryName("a"), 2u * 31 + 'a');
  // The byte counts as unsigned: 62 + 255 = 317. A signed char would add -1 and give 61.
  EXPECT_EQ(HashEntryName("\xff"), 2u * 31 + 255);
}

}  // namespace
}  // namespace installer
