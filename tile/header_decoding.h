// Decoding a tile header in two steps: the bytes into a header record,
// silently, then the record into a tile file object's header copy, with the
// logs of decodeHeader. A load that reads the header before it knows
// whether the tile's digest holds decodes at once (it needs the header's
// MAC section) and commits the record only once the earlier checks passed.

#ifndef TILE_HEADER_DECODING_H_
#define TILE_HEADER_DECODING_H_

#include <telvar/asn1/AsnTileHeader.h>

namespace telvar {

class TileFileImp;

namespace tile {

// Decodes the `length` header bytes at `data` into `record` without logging
// or printing. Returns 0, or decodeHeader's code: 3 when the decode buffer
// refuses the bytes, 4 when they do not decode.
// REQUIRES: data is not null.
int DecodeHeaderRecord(const unsigned char* data, unsigned length,
                       asn_header::ASN1T_TileHeader* record);

// Finishes decodeHeader for a `status` that DecodeHeaderRecord gave for
// `record`: logs a failure as decodeHeader does, else replaces the header
// copy of `tile` and logs the decoded values. Returns `status`.
int AdoptDecodedHeader(TileFileImp& tile, int status,
                       const asn_header::ASN1T_TileHeader& record);

}  // namespace tile
}  // namespace telvar

#endif  // TILE_HEADER_DECODING_H_
