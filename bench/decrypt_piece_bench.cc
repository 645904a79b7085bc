// Piece size of the download decryption: the ciphertext goes through
// EVP_DecryptUpdate in pieces of a fixed size via a scratch of one piece plus
// one block (decrypt::DecryptPieces), against one bulk call straight into the
// output, which needs no scratch but an output with a block of headroom.
//
//   decrypt_piece_bench --benchmark_counters_tabular=true

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "tile/decrypt_evp.h"
#include "tools/writer/download_writer.h"

namespace {

using telvar::writer::AesKey;
using telvar::writer::DownloadWriter;
using telvar::writer::Iv;

const AesKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Iv kIv = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr size_t kIvSize = 16;

// IV followed by the ciphertext of `plaintext_size` bytes.
std::vector<unsigned char> CipherInput(size_t plaintext_size) {
  std::vector<unsigned char> plaintext(plaintext_size);
  for (size_t i = 0; i < plaintext_size; ++i) {
    plaintext[i] = static_cast<unsigned char>(i * 7 + i / 251);
  }
  DownloadWriter writer(kKey);
  writer.setIv(kIv);
  std::vector<unsigned char> download;
  writer.encrypt({}, plaintext, &download);
  return download;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// state.range(0): plaintext bytes; state.range(1): piece size.
void BM_DecryptInPieces(benchmark::State& state) {
  const std::vector<unsigned char> in =
      CipherInput(static_cast<size_t>(state.range(0)));
  const unsigned piece = static_cast<unsigned>(state.range(1));
  std::vector<unsigned char> scratch(telvar::decrypt::ScratchSizeFor(piece));
  std::vector<unsigned char> out(in.size());
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, kKey.data(),
                       in.data());
    unsigned position = kIvSize;
    int result = telvar::decrypt::DecryptPieces(
        ctx.get(), in.data() + kIvSize,
        static_cast<unsigned>(in.size() - kIvSize), piece, scratch.data(),
        out.data(), static_cast<unsigned>(out.size()), &position);
    int final_count = 0;
    result |= EVP_DecryptFinal_ex(ctx.get(), scratch.data(), &final_count) != 1;
    if (result != 0) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          state.range(0));
}

void BM_DecryptBulk(benchmark::State& state) {
  const std::vector<unsigned char> in =
      CipherInput(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(in.size() + 16);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, kKey.data(),
                       in.data());
    int count = 0;
    int final_count = 0;
    const bool ok =
        EVP_DecryptUpdate(ctx.get(), out.data() + kIvSize, &count,
                          in.data() + kIvSize,
                          static_cast<int>(in.size() - kIvSize)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out.data() + kIvSize + count,
                            &final_count) == 1;
    if (!ok) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          state.range(0));
}

// Tiles run from a few KiB to a few MiB.
BENCHMARK(BM_DecryptInPieces)
    ->ArgNames({"bytes", "piece"})
    ->ArgsProduct({{64 << 10, 1 << 20}, {16, 256, 4096, 16384, 65536}});
BENCHMARK(BM_DecryptBulk)->ArgName("bytes")->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
