#include "host/assets/brotli_decode.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

#include "host/runtime/fatal.h"

namespace qw::assets {
namespace {

void* decoderAlloc(void* /*opaque*/, std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr && bytes != 0) rt::allocationFailed(bytes);
  return block;
}

void decoderFree(void* /*opaque*/, void* block) { std::free(block); }

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(decoderAlloc, decoderFree, nullptr));
  if (!decoder) rt::allocationFailed(sizeof(void*));  // only a failed allocation makes it fail

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());

  std::size_t availableIn = stream.size();
  const std::uint8_t* nextIn = stream.data();
  for (;;) {
    // No output buffer of ours: the decoder fills its ring buffer and we take
    // from it, so every decoded byte is copied exactly once, into `out`.
    std::size_t availableOut = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t taken = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &taken);
      out.insert(out.end(), chunk, chunk + taken);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (availableIn != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace qw::assets
