// The replacement allocation functions at their edges: a request the system
// cannot meet, aligned sizes whose rounding would wrap, and the nothrow
// forms, which give null instead of ending the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

struct HugeCase {
  const char* name;
  std::size_t size;
};

// Rounding each of these up to a multiple of 64 does not fit in a size_t.
const HugeCase kWrappingSizes[] = {
    {"Largest", kMax},
    {"OneMoreThanTheLastMultiple", kMax - 62},
    {"BetweenTheTwo", kMax - 31},
};

TEST(AllocationFailureDeath, AHugeRequestWritesTheOneLineAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        volatile std::size_t huge = std::size_t(1) << 62;
        void* p = ::operator new(huge);
        std::printf("%p\n", p);
      },
      testing::KilledBySignal(SIGABRT),
      "(^|\n)memory allocation of 4611686018427387904 bytes failed\nnote: run the program under a debugger");
}

class AlignedAllocationDeath : public testing::TestWithParam<HugeCase> {};

TEST_P(AlignedAllocationDeath, ASizeThatWrapsWhenRoundedIsReportedAsAFailedAllocation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::size_t size = GetParam().size;
  const std::string report = "^memory allocation of " + std::to_string(size) + " bytes failed\n";
  EXPECT_EXIT(
      {
        void* p = ::operator new(size, std::align_val_t(64));
        std::printf("got a block at %p\n", p);
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), report);
  EXPECT_EXIT(
      {
        void* p = ::operator new[](size, std::align_val_t(64));
        std::printf("got a block at %p\n", p);
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), report);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlignedAllocationDeath, testing::ValuesIn(kWrappingSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// The nothrow forms keep their contract: null when the memory is not there,
// whether the size wraps or the system refuses it, and never the report.
TEST(NothrowAllocation, GivesNullForEveryFormWhenTheMemoryCannotBeHad) {
  const std::size_t sizes[] = {kMax, kMax - 62, std::size_t(1) << 62};
  for (std::size_t size : sizes) {
    testing::internal::CaptureStderr();
    void* single = ::operator new(size, std::nothrow);
    void* array = ::operator new[](size, std::nothrow);
    void* aligned = ::operator new(size, std::align_val_t(64), std::nothrow);
    void* alignedArray = ::operator new[](size, std::align_val_t(64), std::nothrow);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(single, nullptr) << size;
    EXPECT_EQ(array, nullptr) << size;
    EXPECT_EQ(aligned, nullptr) << size;
    EXPECT_EQ(alignedArray, nullptr) << size;
    EXPECT_EQ(err.find("memory allocation of"), std::string::npos) << err;
  }
}

TEST(NothrowAllocation, AlignedFormsGiveUsableBlocksOnTheirAlignment) {
  for (std::size_t align : {std::size_t(1), std::size_t(16), std::size_t(64), std::size_t(4096)}) {
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(100)}) {
      void* p = ::operator new(size, std::align_val_t(align), std::nothrow);
      void* q = ::operator new[](size, std::align_val_t(align), std::nothrow);
      ASSERT_NE(p, nullptr);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << align;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % align, 0u) << align;
      std::memset(p, 0xa5, size);
      std::memset(q, 0x5a, size);
      ::operator delete(p, std::align_val_t(align), std::nothrow);
      ::operator delete[](q, std::align_val_t(align), std::nothrow);
    }
  }
}

}  // namespace
