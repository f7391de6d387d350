// The conversion and scaling kernels: the references against their rules, and every vector form against
// the reference bit for bit (checkasm-style): random rows of every width that reaches a tail, inputs at
// odd addresses, guard bytes around every output, inputs left unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/convert_kernels.h"

using namespace vexfx::engine;

namespace {

// One 32-byte vector, the width of an AVX2 register, stored just past the end of an output still
// falls wholly inside the guard and is seen.
constexpr size_t kGuardBytes = 32;
constexpr uint8_t kGuard = 0xA5;

// Widths 1 to 67 give every remainder modulo 4, 8, 16, 32 and 64, so each tail length after a
// vector loop occurs, as do rows shorter than one vector. The larger three add long rows, of which
// 333 = 10 * 32 + 13 ends in a tail.
std::vector<size_t> widths() {
  std::vector<size_t> all;
  for (size_t w = 1; w <= 67; ++w) all.push_back(w);
  for (size_t w : {320, 333, 1920}) all.push_back(w);
  return all;
}

// The AVX2 table is added after a CPU check, since its instructions would stop the test program on
// a processor without them. The table that convertKernels() returns may repeat one already listed,
// which costs time and nothing else.
std::vector<const ConvertKernels*> vectorTables() {
  std::vector<const ConvertKernels*> tables = {&convertKernels_sse2()};
  if (__builtin_cpu_supports("avx2")) tables.push_back(&convertKernels_avx2());
  tables.push_back(&convertKernels());
  return tables;
}

// The generator comes by reference, so successive calls continue one sequence. With the fixed
// seeds of the tests a failing row is the same in each run.
std::vector<uint8_t> randomBytes(std::mt19937& random, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Random 8.7 samples, 0 .. 32640, as the first pass leaves them.
std::vector<int16_t> randomSamples(std::mt19937& random, size_t count) {
  std::vector<int16_t> samples(count);
  // 255 * 128 = 32640, so the modulus 32641 makes the largest sample reachable and keeps each
  // value inside int16_t.
  for (auto& s : samples) s = static_cast<int16_t>(random() % 32641);
  return samples;
}

// An output area of `bytes` bytes with guards on both sides.
struct Guarded {
  // The output area starts filled with the guard value too. A byte that a kernel forgets to write
  // therefore stays 0xA5 and differs from the reference unless the right value happens to be 0xA5.
  explicit Guarded(size_t bytes) : bytes_(bytes), storage(bytes + 2 * kGuardBytes, kGuard) {}
  uint8_t* data() { return storage.data() + kGuardBytes; }
  int16_t* samples() { return reinterpret_cast<int16_t*>(data()); }
  bool guardsIntact() const {
    // The second guard begins after the first guard and the output: with bytes_ = 4 it is
    // storage[36] to storage[67].
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (storage[i] != kGuard || storage[kGuardBytes + bytes_ + i] != kGuard) return false;
    }
    return true;
  }
  // Copies the output without its guards, so comparing two results compares their lengths and
  // their bytes.
  std::vector<uint8_t> contents() const {
    return {storage.begin() + kGuardBytes, storage.begin() + static_cast<std::ptrdiff_t>(kGuardBytes + bytes_)};
  }
  size_t bytes_;
  std::vector<uint8_t> storage;
};

// Runs `call(table, out)` with the reference and every vector table and compares the outputs.
template <typename Call>
void compareWithReference(size_t outBytes, const std::string& what, Call call) {
  // The reference runs once and each table gets a fresh output, so results of one table cannot
  // hide what the next leaves unwritten. The ASSERT macros need a void function and return from
  // this helper alone; the calling test goes on with its next comparison.
  Guarded expected(outBytes);
  call(convertKernels_c(), expected.data());
  ASSERT_TRUE(expected.guardsIntact()) << "c: " << what;
  for (const ConvertKernels* table : vectorTables()) {
    Guarded actual(outBytes);
    call(*table, actual.data());
    ASSERT_TRUE(actual.guardsIntact()) << table->name << ": " << what;
    ASSERT_EQ(actual.contents(), expected.contents()) << table->name << ": " << what;
  }
}

// Takes 0 to 31. The top three bits fill the low end, so 0 stays 0, 31 becomes 248 | 7 = 255 and
// 16 becomes 128 | 4 = 132.
uint8_t widen5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
// Takes 0 to 63: 33 becomes 132 | 2 = 134 and 63 becomes 252 | 3 = 255.
uint8_t widen6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

}  // namespace

TEST(ConvertKernelRules, WideningRepeatsTheTopBitsAndPackingTruncates) {
  // Sized for the 65536 possible 16-bit pixels, two bytes each with the low byte first, and four
  // bytes each once widened.
  std::vector<uint8_t> words(2 * 65536), wide(4 * 65536), back(2 * 65536);
  for (uint32_t p = 0; p < 65536; ++p)
    words[2 * p] = static_cast<uint8_t>(p), words[2 * p + 1] = static_cast<uint8_t>(p >> 8);
  for (bool bgr : {false, true}) {
    // The flag order differs between the kernels: expand16 takes the 555 flag and then bgr, pack16
    // takes bgr and then the 555 flag. Both are bool, so a swapped pair would still compile.
    convertKernels_c().expand16(wide.data(), words.data(), 65536, false, bgr);
    for (uint32_t p = 0; p < 65536; ++p) {
      const uint8_t* px = wide.data() + 4 * p;
      const uint8_t r = widen5(p >> 11), g = widen6(p >> 5 & 63), b = widen5(p & 31);
      ASSERT_EQ(px[bgr ? 2 : 0], r) << p;
      ASSERT_EQ(px[1], g) << p;
      ASSERT_EQ(px[bgr ? 0 : 2], b) << p;
      ASSERT_EQ(px[3], 255) << p;
    }
    // Widening keeps the original bits at the top of each byte and packing takes those top bits,
    // so the round trip must give back the same words.
    convertKernels_c().pack16(back.data(), wide.data(), 65536, bgr, false);
    ASSERT_EQ(back, words) << "every RGB565 value comes back";

    convertKernels_c().expand16(wide.data(), words.data(), 65536, true, bgr);
    for (uint32_t p = 0; p < 65536; ++p) {
      const uint8_t* px = wide.data() + 4 * p;
      ASSERT_EQ(px[bgr ? 2 : 0], widen5(p >> 10 & 31)) << p;
      ASSERT_EQ(px[1], widen5(p >> 5 & 31)) << p;
      ASSERT_EQ(px[bgr ? 0 : 2], widen5(p & 31)) << p;
    }
    convertKernels_c().pack16(back.data(), wide.data(), 65536, bgr, true);
    for (uint32_t p = 0; p < 65536; ++p) {
      // Bit 15 holds no channel in RGB555, so 0xFFFF comes back as 0x7FFF.
      ASSERT_EQ(static_cast<uint32_t>(back[2 * p] | back[2 * p + 1] << 8), p & 0x7FFF)
          << "RGB555 loses only bit 15: " << p;
    }
  }
  // Truncation: the top bits of each channel.
  const uint8_t px[4] = {0x87, 0x43, 0x21, 0x00};
  uint8_t out[2];
  convertKernels_c().pack16(out, px, 1, false, false);
  // The shifts give 16, 16 and 4, and the packed value is 0x8204. Rounding to nearest would make
  // the first two 17, so this pixel tells truncation from rounding.
  EXPECT_EQ(out[0] | out[1] << 8, (0x87 >> 3) << 11 | (0x43 >> 2) << 5 | 0x21 >> 3);
}

TEST(ConvertKernelRules, LayoutsConvertAsThroughThirtyTwoBits) {
  std::vector<uint8_t> words(2 * 65536), direct(2 * 65536), wide(4 * 65536), through(2 * 65536);
  for (uint32_t p = 0; p < 65536; ++p)
    words[2 * p] = static_cast<uint8_t>(p), words[2 * p + 1] = static_cast<uint8_t>(p >> 8);
  for (bool from555 : {false, true}) {
    const ConvertKernels& k = convertKernels_c();
    // convert16 takes the input layout and then the output layout. Its direct result must equal
    // expand16 followed by pack16, also for 555 words that have bit 15 set.
    k.convert16(direct.data(), words.data(), 65536, from555, !from555);
    k.expand16(wide.data(), words.data(), 65536, from555, false);
    k.pack16(through.data(), wide.data(), 65536, false, !from555);
    ASSERT_EQ(direct, through) << (from555 ? "555 -> 565" : "565 -> 555");
  }
  // Green 5 -> 6 repeats the top bit: 16 (10000) -> 33 (100001); 6 -> 5 drops the lowest.
  const uint8_t green16[2] = {static_cast<uint8_t>(16 << 5), static_cast<uint8_t>(16 << 5 >> 8)};
  uint8_t out[2];
  convertKernels_c().convert16(out, green16, 1, true, false);
  // Shifting right by 5 and masking with 63 takes the six green bits out of the 565 word.
  EXPECT_EQ((out[0] | out[1] << 8) >> 5 & 63, 33);
}

TEST(ConvertKernelRules, SwizzleExchangesRedAndBlueAndSetsAlpha) {
  const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8];
  // The input alphas are 4 and 8, so an alpha merely copied would show. Without the exchange,
  // below, alpha must still become 255.
  convertKernels_c().swizzle32(out, in, 2, true);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
  convertKernels_c().swizzle32(out, in, 2, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
}

TEST(ConvertKernelRules, PlannedWeightsSumToOneAndFollowTheOverlaps) {
  const int32_t cases[][2] = {{1920, 320}, {1080, 240},  {1080, 180}, {333, 320},    {241, 232},
                              {16384, 1},  {16384, 320}, {3, 2},      {7, 1},        {320, 1920},
                              {240, 1080}, {1, 240},     {5, 5},      {16383, 16384}};
  for (const auto& c : cases) {
    ScaleAxis axis;
    planScaleAxis(c[0], c[1], axis);
    ASSERT_EQ(axis.outputs, static_cast<size_t>(c[1]));
    // An even count leaves no single tap over for code that multiplies and adds taps in pairs.
    ASSERT_EQ(axis.taps % 2, 0u);
    for (size_t i = 0; i < axis.outputs; ++i) {
      int32_t sum = 0;
      for (size_t k = 0; k < axis.taps; ++k) {
        // Weights lie output by output, axis.taps to each: with 4 taps, tap 1 of output 3 is
        // weights[13].
        const int16_t w = axis.weights[i * axis.taps + k];
        ASSERT_GE(w, 0);
        sum += w;
        // A tap of weight 0 may point past the input, which is why the horizontal test puts slack
        // behind its rows. A tap that carries weight must stay inside.
        if (w != 0) {
          ASSERT_LT(axis.first[i] + static_cast<int32_t>(k), c[0]) << "weighted tap outside the input";
        }
      }
      // The sum must be exact, not merely close: otherwise a flat colour would come out slightly
      // darker or brighter.
      ASSERT_EQ(sum, kWeightOne) << c[0] << " -> " << c[1] << " output " << i;
      if (c[1] < c[0]) {
        // Each weight within 1 of its exact share of the area.
        const double scale = static_cast<double>(c[0]) / c[1];
        for (size_t k = 0; k < axis.taps; ++k) {
          const double j = axis.first[i] + static_cast<double>(k);
          // Output i covers i * scale to (i + 1) * scale of the input and tap j covers j to j + 1.
          // For 3 -> 2 the scale is 1.5, so output 0 overlaps input 0 by 1 and input 1 by 0.5,
          // giving shares of 2/3 and 1/3.
          const double overlap = std::max(0.0, std::min((i + 1) * scale, j + 1) - std::max(i * scale, j));
          // Whole-number weights that must add up exactly cannot each be the nearest one, hence
          // the allowance of 1. The extra 0.0001 absorbs the error of the double arithmetic.
          ASSERT_NEAR(axis.weights[i * axis.taps + k], overlap / scale * kWeightOne, 1.0001);
        }
      }
    }
  }
  ScaleAxis identity;
  planScaleAxis(5, 5, identity);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(identity.first[i], static_cast<int32_t>(i));
    // The step 2 * i holds for two taps to an output. As {5, 5} passed the checks above, a full
    // first weight leaves 0 for the second.
    EXPECT_EQ(identity.weights[2 * i], kWeightOne);
  }
}

TEST(ConvertKernelRules, BlendAndPassesKeepAFlatColour) {
  const ConvertKernels& k = convertKernels_c();
  for (int value : {0, 1, 127, 128, 254, 255}) {
    std::vector<int16_t> a(8, static_cast<int16_t>(value * 128));
    uint8_t out[8];
    for (int32_t f : {0, 1, 5000, kWeightOne - 1}) {
      // Both rows are equal, so the fraction must not matter and rounding must return the value
      // itself.
      k.blendRows(out, a.data(), a.data(), f, 8);
      for (uint8_t o : out) ASSERT_EQ(o, value) << f;
    }
  }
  // Half way between 0 and 255 samples: 127.5 rounds up.
  const int16_t zero[4] = {0, 0, 0, 0}, full[4] = {32640, 32640, 32640, 32640};
  uint8_t out[4];
  // Half way from 0 to 32640 is 16320, and 16320 / 128 = 127.5.
  k.blendRows(out, zero, full, kWeightOne / 2, 4);
  EXPECT_EQ(out[0], 128);
}

TEST(ConvertKernels, RowConversionsEqualTheReference) {
  std::mt19937 random(11);
  for (size_t n : widths()) {
    // Offset 1 puts the input at an odd address, where a load that demands alignment would fault.
    for (size_t offset : {0, 1}) {
      const auto words = randomBytes(random, 2 * n + offset);
      const auto pixels = randomBytes(random, 4 * n + offset);
      const auto wordsBefore = words, pixelsBefore = pixels;
      // What the two flags select depends on the kernel, since the argument orders differ; the
      // nested loops cover the four combinations either way.
      for (bool a : {false, true}) {
        for (bool b : {false, true}) {
          const std::string what = "n " + std::to_string(n) + " offset " + std::to_string(offset) + " flags " +
                                   std::to_string(a) + std::to_string(b);
          compareWithReference(4 * n, "expand16 " + what, [&](const ConvertKernels& k, uint8_t* out) {
            k.expand16(out, words.data() + offset, n, a, b);
          });
          compareWithReference(2 * n, "pack16 " + what, [&](const ConvertKernels& k, uint8_t* out) {
            k.pack16(out, pixels.data() + offset, n, a, b);
          });
          compareWithReference(2 * n, "convert16 " + what, [&](const ConvertKernels& k, uint8_t* out) {
            k.convert16(out, words.data() + offset, n, a, b);
          });
        }
        compareWithReference(4 * n, "swizzle32 " + std::to_string(n), [&](const ConvertKernels& k, uint8_t* out) {
          k.swizzle32(out, pixels.data() + offset, n, a);
        });
      }
      ASSERT_EQ(words, wordsBefore);
      ASSERT_EQ(pixels, pixelsBefore);
    }
  }
}

TEST(ConvertKernels, SwizzleInPlaceEqualsTheReference) {
  std::mt19937 random(12);
  for (size_t n : widths()) {
    const auto pixels = randomBytes(random, 4 * n);
    for (bool swap : {false, true}) {
      std::vector<uint8_t> expected(4 * n);
      convertKernels_c().swizzle32(expected.data(), pixels.data(), n, swap);
      for (const ConvertKernels* table : vectorTables()) {
        // A fresh copy for each table, because the call overwrites its input. The reference wrote
        // to a separate buffer, so a vector form that stores over pixels it has yet to read gives
        // a different result.
        auto inPlace = pixels;
        table->swizzle32(inPlace.data(), inPlace.data(), n, swap);
        ASSERT_EQ(inPlace, expected) << table->name << " n " << n;
      }
    }
  }
}

TEST(ConvertKernels, VerticalPassesEqualTheReference) {
  std::mt19937 random(13);
  for (size_t n : widths()) {
    for (size_t taps : {2, 4, 6, 10}) {
      std::vector<std::vector<uint8_t>> rows;
      std::vector<const uint8_t*> pointers;
      for (size_t t = 0; t < taps; ++t) rows.push_back(randomBytes(random, 4 * n + 1));
      for (auto& row : rows) pointers.push_back(row.data() + 1);  // odd addresses
      // Non-negative weights summing to kWeightOne, one of them often 0.
      std::vector<int16_t> weights(taps, 0);
      int32_t left = kWeightOne;
      for (size_t t = 0; t + 1 < taps; ++t) {
        // Each weight is drawn from 0 to what is left, and the last takes the remainder, so the
        // sum stays exact. The + 1 also keeps the modulus from being 0 once nothing is left.
        const int32_t w = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(left + 1));
        weights[t] = static_cast<int16_t>(w);
        left -= w;
      }
      weights[taps - 1] = static_cast<int16_t>(left);
      const auto rowsBefore = rows;
      const std::string what = "n " + std::to_string(n) + " taps " + std::to_string(taps);
      // Output is one int16_t for each of the four channels, 8 * n bytes. verticalPass32 counts
      // channel samples, 4 * n, while verticalPass16 below counts pixels, n.
      compareWithReference(2 * 4 * n, "verticalPass32 " + what, [&](const ConvertKernels& k, uint8_t* out) {
        k.verticalPass32(reinterpret_cast<int16_t*>(out), pointers.data(), weights.data(), taps, 4 * n);
      });
      for (bool in555 : {false, true}) {
        for (bool bgr : {false, true}) {
          compareWithReference(2 * 4 * n, "verticalPass16 " + what, [&](const ConvertKernels& k, uint8_t* out) {
            k.verticalPass16(reinterpret_cast<int16_t*>(out), pointers.data(), weights.data(), taps, n, in555, bgr);
          });
        }
      }
      ASSERT_EQ(rows, rowsBefore);
    }
  }
}

TEST(ConvertKernels, HorizontalPassesEqualTheReference) {
  std::mt19937 random(14);
  for (size_t n : widths()) {
    // Inputs from an eighth of the outputs to eight times as many: area, identity and bilinear taps.
    for (size_t inputs : {static_cast<size_t>(1), n, 8 * n + 3, n / 3 + 1, 2 * n + 1}) {
      ScaleAxis axis;
      planScaleAxis(static_cast<int32_t>(inputs), static_cast<int32_t>(n), axis);
      const AxisTaps taps = axis.view();
      // The slack behind the row holds random values rather than zeros, so a form that gave weight
      // to pixels past the input would be likely to differ from the reference.
      auto bytes = randomBytes(random, 4 * (inputs + kSlackPixels));
      auto samples = randomSamples(random, 4 * (inputs + kSlackPixels));
      const auto bytesBefore = bytes;
      const auto samplesBefore = samples;
      const std::string what = std::to_string(inputs) + " -> " + std::to_string(n);
      compareWithReference(2 * 4 * n, "horizontalPass8 " + what, [&](const ConvertKernels& k, uint8_t* out) {
        k.horizontalPass8(reinterpret_cast<int16_t*>(out), bytes.data(), taps);
      });
      compareWithReference(4 * n, "horizontalPass16 " + what, [&](const ConvertKernels& k, uint8_t* out) {
        k.horizontalPass16(out, samples.data(), taps);
      });
      ASSERT_EQ(bytes, bytesBefore);
      ASSERT_EQ(samples, samplesBefore);
    }
  }
}

TEST(ConvertKernels, BlendEqualsTheReference) {
  std::mt19937 random(15);
  for (size_t n : widths()) {
    const size_t count = 4 * n;
    const auto a = randomSamples(random, count), b = randomSamples(random, count);
    // The fraction stays below kWeightOne, the random one through its modulus.
    for (int32_t f : {0, 1, 2, 8191, 8192, kWeightOne - 1, static_cast<int32_t>(random() % kWeightOne)}) {
      compareWithReference(
          count, "blendRows n " + std::to_string(n) + " f " + std::to_string(f),
          [&](const ConvertKernels& k, uint8_t* out) { k.blendRows(out, a.data(), b.data(), f, count); });
    }
    // The extremes of the difference: 0 against 32640 both ways.
    std::vector<int16_t> low(count, 0), high(count, 32640);
    // The difference of 32640 still fits int16_t with either sign, but 32640 * 16383 = 534741120
    // needs 32 bits.
    for (int32_t f : {1, 16383}) {
      compareWithReference(count, "blendRows extremes", [&](const ConvertKernels& k, uint8_t* out) {
        k.blendRows(out, low.data(), high.data(), f, count);
      });
      // The negative difference also exposes a form that rounds negative products otherwise than
      // the reference.
      compareWithReference(count, "blendRows extremes", [&](const ConvertKernels& k, uint8_t* out) {
        k.blendRows(out, high.data(), low.data(), f, count);
      });
    }
  }
}
