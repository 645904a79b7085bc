// A tile's header copy as JSON and back: what info --json and
// header decode --json print and header encode reads.
//
// The members appear under their header member names: the twelve that
// every header holds, the three OPTIONAL ones (offset_MAC_section,
// offset_AP_section, size_per_AP_record) only when present, then the three
// ...Present flags. Doubles are JSON numbers that read back to the same
// value; the non-finite ones, which JSON numbers cannot hold, are the
// strings "NaN", "Infinity" and "-Infinity".

#ifndef TOOLS_CLI_HEADER_JSON_H_
#define TOOLS_CLI_HEADER_JSON_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace telvar {

class TileFile;

namespace cli {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that header encode reads: a
// header is an object, or an array of one, so a few levels suffice; the
// bound keeps a hostile file of nested brackets from exhausting the stack
// of the recursive copies and destructors of the parsed value.
constexpr int kMaxJsonDepth = 64;

// Whether `text` nests arrays and objects at most `max_depth` deep, counted
// over the brackets outside strings. Malformed text is left to the parser.
bool JsonDepthAtMost(std::string_view text, int max_depth);

// Appends the header copy of `tile` to the object `*json`.
void AppendHeaderJson(const TileFile& tile, Json* json);

// Replaces the header copy of `*tile` with the header in `json`, an object
// that may hold other keys too (they are ignored). An OPTIONAL member is
// present when its key is, unless its ...Present flag says false;
// num_bytes_for_distance and distance_unit_in_meters default to 1 and 5.
// Values are range-checked against their member types only; the encoder
// checks the header's own constraints. On failure returns false with a
// reason that names the key, and `*tile` may be partly filled.
bool HeaderFromJson(const Json& json, TileFile* tile, std::string* error);

}  // namespace cli
}  // namespace telvar

#endif  // TOOLS_CLI_HEADER_JSON_H_
