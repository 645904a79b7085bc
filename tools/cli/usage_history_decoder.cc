/*
 * Checks and unpacks a usage history image held in memory. The leading digest is compared with one
 * computed over all the bytes after it, and only then are the tile count and the tile entries
 * decoded, front to back. The first problem ends the work with an error text, and what was decoded
 * until then stays in the output.
 */
#include "tools/cli/usage_history_decoder.h"

#include <openssl/evp.h>

#include <cstring>

#include "tools/common/hex_text.h"
#include "usage/usage_history_format.h"

namespace telvar {
namespace cli {
namespace {

// Indexed by the value of usage::MissingDescriptorField, so the order here must follow that
// enumeration; the record names below depend on usage::MissingRecordField in the same way.
constexpr const char* kDescriptorFieldNames[] = {
    "record count", "latitude", "longitude", "latitude step", "longitude step"};
constexpr const char* kRecordFieldNames[] = {
    "timestamp", "visitCount",          "adjacentCount",
    "hitCount",  "unconfirmedHitCount", "outlierCount"};

// Writes the SHA-1 of n bytes to `out`, which needs room for kDigestLength bytes. Returns an error
// text, or empty on success.
std::string DigestOf(const unsigned char* data, size_t n, unsigned char* out) {
  unsigned int length = 0;
  if (EVP_Digest(data, n, out, &length, EVP_sha1(), nullptr) != 1 ||
      length != usage::kDigestLength) {
    return "the SHA-1 digest cannot be computed";
  }
  return "";
}

}  // namespace

// Tiles are appended to `shown`, so pass a fresh one.
std::string DecodeHistory(const std::vector<unsigned char>& file,
                          ShownHistory* shown) {
  if (file.size() < usage::kDigestLength) {
    return "damaged: " + std::to_string(file.size()) +
           " bytes, shorter than the 20-byte digest";
  }
  const unsigned char* p = file.data() + usage::kDigestLength;
  const unsigned char* limit = file.data() + file.size();
  unsigned char computed[usage::kDigestLength];
  std::string error = DigestOf(p, static_cast<size_t>(limit - p), computed);
  if (!error.empty()) return error;
  // Set before the comparison because the mismatch message prints it.
  shown->digest_hex = common::LowerHexText(file.data(), usage::kDigestLength);
  if (std::memcmp(file.data(), computed, sizeof(computed)) != 0) {
    return "damaged: digest mismatch (stored " + shown->digest_hex +
           ", computed " + common::LowerHexText(computed, sizeof(computed)) +
           ")";
  }

  if (static_cast<size_t>(limit - p) < usage::kTileCountLength) {
    return "damaged: the tile count is cut short";
  }
  shown->tile_count = usage::DecodeTileCount(p);
  p += usage::kTileCountLength;
  if (shown->tile_count <= 0) {
    return "damaged: tile count " + std::to_string(shown->tile_count) +
           " (must be 1 or more)";
  }

  for (int32_t t = 0; t < shown->tile_count; ++t) {
    const std::string entry = "tile entry " + std::to_string(t + 1);
    ShownTile tile;
    size_t got = usage::DecodeFrom(p, limit, &tile.desc);
    // A short count tells which field the bytes ran out in. `p` has not moved yet, so the reported
    // offset is where the entry starts.
    if (got < usage::kDescriptorLength) {
      return "damaged: " + entry + " at offset " +
             std::to_string(p - file.data()) + " is cut short in its " +
             kDescriptorFieldNames[static_cast<int>(
                 usage::MissingDescriptorField(got))];
    }
    p += usage::kDescriptorLength;
    // A recordCount larger than the data holds ends in the cut-short error below.
    for (int32_t r = 0; r < tile.desc.recordCount; ++r) {
      TileUsageRecord record;
      got = usage::DecodeFrom(p, limit, &record);
      if (got < usage::kRecordLength) {
        return "damaged: record " + std::to_string(r + 1) + " of " + entry +
               " at offset " + std::to_string(p - file.data()) +
               " is cut short in its " +
               kRecordFieldNames[static_cast<int>(
                   usage::MissingRecordField(got))];
      }
      p += usage::kRecordLength;
      tile.totals.Add(record);
      tile.records.push_back(record);
    }
    shown->tiles.push_back(tile);
  }
  // These bytes are covered by the digest although no entry claims them.
  shown->trailing_bytes = static_cast<size_t>(limit - p);
  return "";
}

}  // namespace cli
}  // namespace telvar
