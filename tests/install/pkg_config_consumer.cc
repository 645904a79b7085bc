// A program built from the flags of telvar-tile.pc alone: it decodes,
// re-encodes and prints a header through the exported interface, creates a
// usage recorder, and finds the library of the version its headers name.

#include <cstdio>
#include <cstring>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/openssl_error.h>
#include <telvar/partial_tile.h>
#include <telvar/tile_file.h>
#include <telvar/tile_file_imp.h>
#include <telvar/tile_usage_recorder.h>
#include <telvar/version.h>

// Each failed check returns its own number from 1 to 7, so the exit status tells which step went
// wrong.
int main() {
  // These bytes are both the input of the decoding and the expected output of the encoding.
  static const unsigned char kHeader[] = {
      0x78, 0x00, 0x01, 0x03, 0x80, 0xFF, 0x4B, 0x03, 0xC0, 0xFF, 0xF5,
      0x03, 0x80, 0xFF, 0x01, 0x03, 0x80, 0xFF, 0x01, 0xE0, 0x80, 0x00,
      0x01, 0x45, 0xF6, 0x80, 0xB0, 0x00, 0x00, 0x06, 0x02, 0xCF, 0x00,
      0x00, 0x03, 0x40, 0x01, 0x2C, 0x40, 0x01, 0x3E, 0x00, 0x01, 0x40};
  telvar::TileFile* tile = telvar::TileFile::createInstance();
  auto* imp = static_cast<telvar::TileFileImp*>(tile);
  if (imp->decodeHeader(kHeader, sizeof(kHeader)) != 0) return 1;
  if (tile->latitude_deg != 37.5 || tile->num_access_points != 3) return 2;
  unsigned length = 0;
  const unsigned char* encoded = nullptr;
  if (imp->encode() != 0 || imp->getEncodedLength(&length) != 0 ||
      imp->getEncodedBuffer(&encoded) != 0) {
    return 3;
  }
  // The lengths are compared first, so memcmp runs only when both sides hold the same number of
  // bytes.
  if (length != sizeof(kHeader) || std::memcmp(encoded, kHeader, length) != 0) {
    return 4;
  }
  // Decodes the same bytes a second time through the ASN.1 classes directly. The control object
  // fills the record and then writes it as the text printed at the end.
  ASN1PERDecodeBuffer buffer(kHeader, sizeof(kHeader), true);
  asn_header::ASN1T_TileHeader record;
  asn_header::ASN1C_TileHeader control(buffer, record);
  char text[1024] = "";
  if (control.Decode(0) != 0 || control.toString(text, sizeof(text)) != 0) {
    return 5;
  }
  delete tile;

  telvar::TileUsageRecorder* recorder =
      telvar::TileUsageRecorder::createInstance();
  if (recorder == nullptr) return 6;
  delete recorder;
  telvar::dump_openssl_error();
  // The macros were fixed when this program was compiled, while the functions answer from the
  // library it is linked with, so a mismatch of headers and library ends in 7.
  if (std::strcmp(telvar::VersionString(), TELVAR_TILE_VERSION_STRING) != 0 ||
      telvar::VersionNumber() != TELVAR_TILE_VERSION) {
    return 7;
  }
  std::printf("%s\n", text);
  return 0;
}
