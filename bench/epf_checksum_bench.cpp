// The .epf checksum reads a 64 MiB file through one 64 KiB block; it should keep up with OpenSSL's own
// SHA-256 over the same bytes already in memory. BM_EpfChecksumVersusInMemory alternates the two in each
// iteration and reports the file path's share of the in-memory throughput as `file_over_memory`.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "integrations/epf_runner/epf_checksum.hpp"
#include "platform/file_system.hpp"
#include "support/digest.hpp"

namespace velmorant {
namespace {

// 64 MiB is 67,108,864 bytes, a multiple of 8, so the fill loop below writes whole words.
constexpr std::size_t kBytes = 64ull * 1024 * 1024;

// Holds the same bytes in memory and in a temporary file, so both digests cover identical content.
struct BenchFile {
  std::string bytes;
  std::filesystem::path path;

  BenchFile() : path(std::filesystem::temp_directory_path() / "velmorant-epf-checksum-bench.epf") {
    // A fixed seed yields the same content at every run.
    std::mt19937_64 random(42);
    bytes.resize(kBytes);
    for (std::size_t i = 0; i < kBytes; i += 8) {
      std::uint64_t word = random();
      // Byte j of each 8-byte group takes bits 8j to 8j+7 of the random word.
      for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before any benchmark opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~BenchFile() { std::filesystem::remove(path); }
};

BenchFile& bench_file() {
  // A function-local static, built on first use and shared by all three benchmarks, so the 64 MiB
  // file is written only once.
  static BenchFile file;
  return file;
}

std::string openssl_sha256(const std::string& bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex_digest(digest);
}

void BM_OpenSslSha256InMemory(benchmark::State& state) {
  const std::string& bytes = bench_file().bytes;
  for (auto _ : state) benchmark::DoNotOptimize(openssl_sha256(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_EpfChecksumFromFile(benchmark::State& state) {
  auto files = make_local_file_system();
  const std::string path = bench_file().path.string();
  for (auto _ : state) {
    auto digest = compute_epf_sha256(*files, path);
    if (!digest) state.SkipWithError("the file could not be hashed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_EpfChecksumVersusInMemory(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto files = make_local_file_system();
  BenchFile& file = bench_file();
  const std::string path = file.path.string();
  // The two times are summed apart, so neither includes the other's pass.
  Clock::duration in_memory{}, from_file{};
  for (auto _ : state) {
    auto start = Clock::now();
    std::string expected = openssl_sha256(file.bytes);
    auto middle = Clock::now();
    auto digest = compute_epf_sha256(*files, path);
    auto end = Clock::now();
    // A mismatch in any iteration marks the run as failed instead of reporting its timing.
    if (!digest || *digest != expected) state.SkipWithError("the digests differ");
    in_memory += middle - start;
    from_file += end - middle;
  }
  // In-memory time over file time: 40 ms in memory and 50 ms from the file give 0.8, so the file
  // path reaches 80% of the in-memory throughput.
  state.counters["file_over_memory"] =
      std::chrono::duration<double>(in_memory).count() / std::chrono::duration<double>(from_file).count();
  // Each iteration hashes kBytes twice, once in memory and once from the file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kBytes));
}

BENCHMARK(BM_OpenSslSha256InMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EpfChecksumFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EpfChecksumVersusInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmorant
