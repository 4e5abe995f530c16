#include "components/metrics/gzip_size_meter.h"

#include <random>
#include <string>
#include <vector>

#include "components/metrics/compression_utils.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

size_t GzipSize(const std::string& data) {
  std::string member;
  EXPECT_TRUE(GzipCompress(data, &member));
  return member.size();
}

// Pieces of |size| bytes: random letters, or text that repeats itself
// with a counter in it.
class PieceMaker {
 public:
  PieceMaker(bool random, size_t size) : random_(random), size_(size) {}

  std::string Next() {
    std::string piece;
    while (piece.size() < size_) {
      if (random_) {
        piece += static_cast<char>(letter_(generator_));
      } else {
        piece += "Dovrel.Audio.Event " + std::to_string(made_) + ";";
      }
    }
    piece.resize(size_);
    ++made_;
    return piece;
  }

 private:
  const bool random_;
  const size_t size_;
  size_t made_ = 0;
  std::mt19937 generator_{7};
  std::uniform_int_distribution<int> letter_{'a', 'z'};
};

std::vector<std::string> Pieces(bool random, size_t count, size_t size) {
  PieceMaker maker(random, size);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < count; ++i) pieces.push_back(maker.Next());
  return pieces;
}

struct Shape {
  const char* name;
  bool random;
  size_t count;
  size_t size;
};

constexpr Shape kShapes[] = {
    {"random events", true, 40, 3900},
    {"random records", true, 200, 980},
    {"small random events", true, 5000, 24},
    {"repetitive events", false, 2000, 60},
    {"one large piece", true, 1, 300000},
};

// Measured, the count is what GzipCompress makes of the same bytes; in
// between it counts the new bytes as stored, which is never less.
TEST(GzipSizeMeterTest, CountsTheStoredSize) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::vector<std::string> pieces =
        Pieces(shape.random, shape.count, shape.size);
    GzipSizeMeter meter;
    EXPECT_EQ(meter.UpperBound(), GzipSize(""));
    std::string all;
    for (size_t i = 0; i < pieces.size(); ++i) {
      meter.Add(pieces[i]);
      all += pieces[i];
      // A limit it cannot meet makes it measure, halfway through.
      if (i == pieces.size() / 2) {
        EXPECT_FALSE(meter.Fits(0, 1));
      }
    }
    const size_t stored = GzipSize(all);
    EXPECT_GE(meter.UpperBound(), stored);
    EXPECT_FALSE(meter.Fits(0, 1));
    EXPECT_EQ(meter.UpperBound(), stored);
  }
}

// Adding while it fits keeps the stored size within the limit, and stops
// only when the next piece, stored as it is, would pass it.
TEST(GzipSizeMeterTest, FitsFillsUpToTheLimit) {
  constexpr size_t kLimit = 64 * 1024;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    PieceMaker maker(shape.random, shape.size);
    GzipSizeMeter meter;
    std::string kept;
    std::string next = maker.Next();
    while (meter.Fits(next.size(), kLimit)) {
      meter.Add(next);
      kept += next;
      next = maker.Next();
      ASSERT_LT(kept.size(), 100 * kLimit) << "the limit is never reached";
    }
    EXPECT_LE(GzipSize(kept), kLimit);
    EXPECT_GT(GzipSize(kept) + next.size() + 5, kLimit);
  }
}

TEST(GzipSizeMeterTest, ResetStartsAgain) {
  GzipSizeMeter meter;
  for (const std::string& piece : Pieces(true, 10, 4000)) meter.Add(piece);
  meter.Reset();
  const std::string piece = Pieces(true, 1, 100)[0];
  meter.Add(piece);
  EXPECT_FALSE(meter.Fits(0, 1));
  EXPECT_EQ(meter.UpperBound(), GzipSize(piece));
}

}  // namespace
}  // namespace ondrel
