// The fuzz input as the stored stream of a one-entry table. get must give the
// stream's bytes exactly when the stream is one complete stream, and nothing
// otherwise; it must never crash or read outside the stream.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "host/assets/asset_provider.h"

namespace {

// A few bytes of Brotli can declare gigabytes; inputs that decode past this are
// skipped so the run measures the provider, not the machine's memory.
constexpr std::size_t kDecodedLimit = 64u << 20;

struct Outcome {
  bool complete = false;  // one whole stream, nothing after it
  bool tooLarge = false;
  std::size_t size = 0;
};

// An independent count over the plain streaming decoder.
Outcome reference(std::span<const std::uint8_t> stream) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  Outcome outcome;
  std::size_t availableIn = stream.size();
  const std::uint8_t* nextIn = stream.data();
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::size_t availableOut = sizeof buffer;
    std::uint8_t* nextOut = buffer;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    outcome.size += sizeof buffer - availableOut;
    if (outcome.size > kDecodedLimit) {
      outcome.tooLarge = true;
      return outcome;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    outcome.complete = result == BROTLI_DECODER_RESULT_SUCCESS && availableIn == 0;
    return outcome;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  const Outcome expected = reference(stream);
  if (expected.tooLarge) return -1;  // not added to the corpus

  const qw::assets::Displacement displacement{0, 0};
  const qw::assets::AssetEntry entry{"/x.js", stream};
  const qw::assets::EmbeddedAssets assets(qw::assets::EmbeddedAssetTable{
      {0, std::span(&displacement, 1), std::span(&entry, 1)}, {}, {0, {}, {}}});

  const std::optional<std::vector<std::uint8_t>> got = assets.get("/x.js");
  if (got.has_value() != expected.complete) std::abort();
  if (got && got->size() != expected.size) std::abort();
  return 0;
}
