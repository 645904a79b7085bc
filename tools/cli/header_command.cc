// telvar-tile header decode / encode: an aligned-PER tile header to text
// or JSON, and JSON back to the header's octets.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/tile_file_imp.h>

#include "tools/cli/commands.h"
#include "tools/cli/header_json.h"
#include "tools/cli/json_output.h"
#include "tools/common/file_io.h"
#include "tools/common/hex_text.h"
#include "tools/common/result_text.h"

namespace telvar {
namespace cli {
namespace {

// What failure lines name when the header came from the command line.
constexpr char kHexArgument[] = "HEX";

// The digits are kept as the separate arguments they arrived in; RunDecode joins them.
struct DecodeOptions {
  std::vector<std::string> hex;
  bool json = false;
};

// The record of `bytes` through the codec's own printer, extension
// additions included.
int PrintHeaderText(const common::Bytes& bytes) {
  // The last argument selects aligned PER. The buffer reads from `bytes`, and `control` is built
  // on both the buffer and the record, so it is declared last and destroyed first.
  ASN1PERDecodeBuffer buffer(bytes.data(), bytes.size(), true);
  asn_header::ASN1T_TileHeader record;
  asn_header::ASN1C_TileHeader control(buffer, record);
  if (control.Decode() != 0) {
    return common::ReportError(kHexArgument, "the header does not decode");
  }
  // The printer appends and gives -1 when the text does not fit: retry with
  // more room.
  std::vector<char> text(4096 + 16 * bytes.size());
  // Each round doubles the room until the text fits. A header of 20 bytes starts with 4096 + 320 =
  // 4416 characters, then gets 8832, and so on.
  for (;;) {
    // Because the printer appends, the text is emptied before each try; otherwise the part written
    // by a failed try would appear twice.
    text[0] = '\0';
    if (control.toString(text.data(), static_cast<unsigned>(text.size())) ==
        0) {
      break;
    }
    text.resize(text.size() * 2);
  }
  std::printf("%s", text.data());
  return 0;
}

// Both output forms go through decodeHeader first, so a header it rejects is never printed. The
// text form then decodes the same bytes a second time, since the codec's printer needs its own
// record rather than a TileFileImp.
int RunDecode(const DecodeOptions& options) {
  std::string joined;
  // Joined without a separator, so even a byte split across arguments survives: "0" and "a" give
  // the octet 0a.
  for (const std::string& part : options.hex) joined += part;
  common::Bytes bytes;
  // An empty result is refused as well, so the decoders below get at least one octet. Bad digits
  // are a usage error, while a header that does not decode is a reported failure.
  if (!common::ParseHex(joined, &bytes) || bytes.empty()) {
    return common::ReportUsageError(
        "header decode: expected hex digits, two a byte");
  }
  TileFileImp tile;
  const int result =
      tile.decodeHeader(bytes.data(), static_cast<unsigned>(bytes.size()));
  if (result != 0)
    return common::ReportFailure(kHexArgument, "decodeHeader", result);
  if (!options.json) return PrintHeaderText(bytes);
  Json json = Json::object();
  AppendHeaderJson(tile, &json);
  PrintJson(json);
  return 0;
}

// Turns JSON into octets in strict order: read, depth check, parse, fill the tile, encode, print.
// Each step returns on failure, so standard output gets either the whole hex line or nothing.
int RunEncode(const std::string& path) {
  common::Bytes text;
  std::string error;
  if (!common::ReadWholeFile(path, &text, &error))
    return common::ReportError(path, error);
  const std::string_view view(reinterpret_cast<const char*>(text.data()),
                              text.size());
  // The scan works on the raw text and has to precede the parse, so that a value nested too deeply
  // is never built.
  if (!JsonDepthAtMost(view, kMaxJsonDepth)) {
    return common::ReportError(path, "header encode: JSON nested deeper than " +
                                         std::to_string(kMaxJsonDepth) +
                                         " levels");
  }
  // The null argument means no parser callback, and false turns exceptions off: malformed text
  // yields a discarded value, which the next line tests.
  Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return common::ReportError(path, "not valid JSON");
  // info --json prints an array for several tiles; one of them is a header.
  if (json.is_array() && json.size() == 1) json = json[0];
  TileFileImp tile;
  // An array that is empty or holds several headers is still an array here, and HeaderFromJson
  // refuses it because it is not an object.
  if (!HeaderFromJson(json, &tile, &error))
    return common::ReportError(path, error);
  // The length and the octets below are results of this call, so it must succeed before either is
  // asked for.
  int result = tile.encode();
  if (result != 0) return common::ReportFailure(path, "encode", result);
  unsigned length = 0;
  result = tile.getEncodedLength(&length);
  if (result != 0)
    return common::ReportFailure(path, "getEncodedLength", result);
  const unsigned char* octets = nullptr;
  result = tile.getEncodedBuffer(&octets);
  if (result != 0)
    return common::ReportFailure(path, "getEncodedBuffer", result);
  // The octets are copied into a Bytes of their own while `tile` is still alive; the pointer is
  // not freed here.
  std::printf("%s\n",
              common::HexText(common::Bytes(octets, octets + length)).c_str());
  return 0;
}

}  // namespace

void AddHeaderCommand(CLI::App* header, int& exit_status) {
  // Exactly one of decode and encode must be given; `header` alone is a parse error.
  header->require_subcommand(1);

  auto decode_options = std::make_shared<DecodeOptions>();
  CLI::App* decode = header->add_subcommand(
      "decode",
      "Decode a tile header given as hex digits (white space allowed, also "
      "across several arguments) and print it with the codec's printer, or "
      "with --json as the object that info --json and header encode use.");
  decode->add_option("HEX", decode_options->hex, "the header's octets in hex")
      ->required();
  decode->add_flag("--json", decode_options->json,
                   "print the header members by name (the OPTIONAL ones "
                   "only when the encoding holds them) and their ...Present "
                   "flags");
  decode->callback([decode_options, &exit_status] {
    exit_status = RunDecode(*decode_options);
  });

  // Each subcommand has its own shared state, held by its callback, so decode and encode never see
  // each other's options.
  auto path = std::make_shared<std::string>();
  CLI::App* encode = header->add_subcommand(
      "encode",
      "Read a header as JSON (what header decode --json or info --json "
      "print; '-' reads standard input) and print its aligned-PER octets "
      "in hex. An OPTIONAL member is encoded when its key is present, "
      "unless its ...Present flag is false; num_bytes_for_distance and "
      "distance_unit_in_meters default to 1 and 5.");
  encode->add_option("JSON_FILE", *path, "header as JSON, or '-'")->required();
  encode->callback([path, &exit_status] { exit_status = RunEncode(*path); });
}

}  // namespace cli
}  // namespace telvar
