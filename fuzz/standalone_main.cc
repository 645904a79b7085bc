// Runs a fuzz target without a fuzzing engine: over the files named on the
// command line, or, with none, over a fixed series of pseudo-random inputs,
// so that every target stays built and exercised by the ordinary test run.

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::vector<uint8_t> bytes = ReadFile(argv[i]);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("ran %d inputs\n", argc - 1);
    return 0;
  }
  std::mt19937 random(20261222);
  const int kRuns = 2000;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<uint8_t> bytes(random() % 512);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Some inputs start like a tile or a download: four copyright digits.
    if (run % 2 == 0 && bytes.size() >= 4) {
      for (int i = 0; i < 4; ++i) bytes[i] = '0';
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("ran %d pseudo-random inputs\n", kRuns);
  return 0;
}
