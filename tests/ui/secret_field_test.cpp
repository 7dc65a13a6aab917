// A secret field, edited the ways a voter edits a PIN and then wiped, leaves no run of the typed
// digits anywhere in the process's memory: not in the field's buffer (or behind its end), not in
// the toolkit's undo buffer, not in a buffer the toolkit grew and freed. The memory is read
// through /proc/self/mem, freed blocks included, so the search sees what a core would hold.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Secret_Input.H>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ui/secret_field.h"

namespace sorvimend {
namespace {

// The typed digits, each XOR kMask, so that the test holds no plain copy of them itself.
constexpr char kMask = 0x5A;
constexpr std::array<char, 24> kMaskedDigits = {
    '9' ^ kMask, '6' ^ kMask, '1' ^ kMask, '7' ^ kMask, '3' ^ kMask, '0' ^ kMask, '4' ^ kMask, '8' ^ kMask,
    '2' ^ kMask, '5' ^ kMask, '1' ^ kMask, '7' ^ kMask, '3' ^ kMask, '8' ^ kMask, '6' ^ kMask, '0' ^ kMask,
    '4' ^ kMask, '9' ^ kMask, '2' ^ kMask, '7' ^ kMask, '5' ^ kMask, '8' ^ kMask, '1' ^ kMask, '3' ^ kMask};
constexpr std::size_t kRun = 8;  // a run this long of these digits does not occur by chance

// Runs of kRun consecutive digits of kMaskedDigits in the bytes; a run of any kRun digits is
// rare, so only those are compared.
int runsIn(const unsigned char* bytes, std::size_t size) {
  int hits = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    digits = bytes[i] >= '0' && bytes[i] <= '9' ? digits + 1 : 0;
    if (digits < kRun) continue;
    const unsigned char* run = bytes + i + 1 - kRun;
    for (std::size_t from = 0; from + kRun <= kMaskedDigits.size(); ++from) {
      std::size_t k = 0;
      while (k < kRun && (run[k] ^ kMask) == static_cast<unsigned char>(kMaskedDigits[from + k])) ++k;
      if (k == kRun) {
        ++hits;
        break;
      }
    }
  }
  return hits;
}

// Places in memory holding kRun consecutive digits of kMaskedDigits.
int runsInMemory() {
  constexpr std::size_t kChunk = 1 << 20;
  // The reading buffer lies outside the heap and is skipped: it holds what it just read.
  void* mapped = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return -1;
  auto* buffer = static_cast<unsigned char*>(mapped);
  const int mem = open("/proc/self/mem", O_RDONLY);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  struct Mapping {
    std::uintptr_t start, end;
    bool readable, resident = false, dumped = true;
  };
  std::vector<Mapping> mappings;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char perms[5] = "";
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3) {
      mappings.push_back({start, end, perms[0] == 'r'});
    } else if (!mappings.empty() && line.rfind("Rss:", 0) == 0) {
      mappings.back().resident = line.find_first_of("123456789") != std::string::npos;
    } else if (!mappings.empty() && line.rfind("VmFlags:", 0) == 0) {
      // The sanitizer's shadow: only its own bookkeeping bytes, never a digit.
      mappings.back().dumped = line.find(" dd") == std::string::npos;
    }
  }
  int hits = 0;
  for (const Mapping& m : mappings) {
    if (!m.readable || !m.resident || !m.dumped || m.start == reinterpret_cast<std::uintptr_t>(mapped)) continue;
    for (std::uintptr_t at = m.start; at < m.end; at += kChunk - kRun) {
      const std::size_t want = std::min<std::uintptr_t>(kChunk, m.end - at);
      const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(kRun)) break;
      hits += runsIn(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < want) break;
    }
  }
  close(mem);
  munmap(mapped, kChunk);
  return hits;
}

void type(Fl_Input_& field, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const char c = static_cast<char>(kMaskedDigits[i] ^ kMask);
    field.insert(&c, 1);
  }
}

struct Editing {
  const char* what;
  std::function<void(Fl_Input_&)> edit;
};

TEST(SecretField, WipedFieldLeavesNoRunOfTheTypedDigits) {
  const std::size_t n = kMaskedDigits.size();
  const std::vector<Editing> editings = {
      {"typed, longer than the toolkit's first buffer", [n](Fl_Input_& f) { type(f, 0, n); }},
      {"the last nine erased with BackSpace, typed again",
       [n](Fl_Input_& f) {
         type(f, 0, n);
         for (int i = 0; i < 9; ++i) f.cut(-1);
         type(f, n - 9, n);
       }},
      {"nine erased with Delete after moving back (kept for undo), typed again",
       [n](Fl_Input_& f) {
         type(f, 0, n);
         f.position(static_cast<int>(n - 9));
         for (int i = 0; i < 9; ++i) f.cut(1);
         type(f, n - 9, n);
       }},
      {"shortened at the end, so that digits stay behind it", [n](Fl_Input_& f) {
         type(f, 0, n);
         f.cut(-12);
       }},
      {"all selected and typed over", [n](Fl_Input_& f) {
         type(f, 0, n);
         f.position(0, static_cast<int>(n));
         type(f, 0, 1);
       }},
  };
  for (const Editing& editing : editings) {
    SCOPED_TRACE(editing.what);
    Fl_Group::current(nullptr);
    {
      Fl_Secret_Input field(0, 0, 200, 30);
      reserveSecretField(field, 32);
      editing.edit(field);
      ASSERT_GT(runsInMemory(), 0) << "the search does not see the field";
      wipeSecretField(field);
      EXPECT_EQ(field.size(), 0);
      EXPECT_EQ(runsInMemory(), 0);
    }
    EXPECT_EQ(runsInMemory(), 0) << "after the field is gone";
  }
}

}  // namespace
}  // namespace sorvimend
