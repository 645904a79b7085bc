// telvar::TileFileImp: the one implementation of TileFile.
//
// Its extra members are part of the exported interface: hosts and tools
// decode and re-encode headers, decode single AP records and pre-process
// downloads through them.
//
// Where the bodies are, in tile/:
//   tile_file.cc              factory, constructor, destructor, file name,
//                             freePreProcessBuffer, setUnlinkFileOnDestruction,
//                             TileFileDeletedDueToAge, TileFileLeaveTrace
//   tile_file_stream.cc       openFileIfNecessary, getFileSize, getFileTime
//                             and their 64-bit forms, closeFileHandle
//   copyright_prefix.cc       getCopyrightTextLength
//   body_digest.cc            calculateDigestEvp
//   load_header_and_index.cc  loadHeaderAndIndex
//   decode_header.cc          decodeHeader
//   ap_lookup.cc              both lookups
//   ap_record.cc              LoadNedApInfo
//   csv_dump.cc               writeCsv
//   pre_process.cc            preProcess
//   decrypt_evp.cc            decrypt_evp
//   header_encode.cc          encode, getEncodedLength, getEncodedBuffer,
//                             resetEncodeBuffer, enableDebugMsg

#ifndef TELVAR_TILE_FILE_IMP_H_
#define TELVAR_TILE_FILE_IMP_H_

#include <cstdint>
#include <cstdio>

#include <telvar/export.h>
#include <telvar/host/array.h>
#include <telvar/host/mac_address.h>
#include <telvar/tile_file.h>

class ASN1PEREncodeBuffer;

namespace telvar {

class TELVAR_EXPORT TileFileImp : public TileFile {
 public:
  TileFileImp();
  ~TileFileImp() override;
  TileFileImp(const TileFileImp&) = delete;
  TileFileImp& operator=(const TileFileImp&) = delete;

  // ---- TileFile ----
  int preProcess(bool isEncrypted, const unsigned char* aesKey,
                 bool isCompressed, bool hasExpectedSize,
                 unsigned int expectedSize, const void* data,
                 unsigned int dataSize, void** outBuffer,
                 unsigned int* outSize) override;
  int freePreProcessBuffer() override;
  int setFileNameDup(const char* name) override;
  const char* getFileName() const override;
  int loadHeaderAndIndex(bool verifyDigest) override;
  int lookup(bool& found, const MacAddress& mac) override;
  int lookup(bool& found, const MacAddress& mac, Point2DER& position,
             unsigned int* entryIndex, unsigned int searchStart) override;
  int closeFileHandle() override;
  int writeCsv(const char* path) override;
  void setUnlinkFileOnDestruction() override;
  int getFileSize(long& size) override;
  int getFileTime(long& time) override;
  int getFileSize64(int64_t& size) override;
  int getFileTime64(int64_t& time) override;

  // ---- copyright prefix ----
  // Parses the four copyright digits at `data` (`size` bytes available)
  // into `length`. Uses no object state.
  static int getCopyrightTextLength(int& length, const void* data,
                                    unsigned size);

  // ---- stored file ----
  int openFileIfNecessary();
  // SHA-1 of the tile body of the open file into the 20 bytes at `output`.
  int calculateDigestEvp(unsigned char* output);
  // Decodes `length` header bytes at `data` into the header copy.
  int decodeHeader(const unsigned char* data, unsigned length);
  // Decodes AP record `index`: offsets north and east in metres, MAR, HEPE,
  // reliability.
  int LoadNedApInfo(unsigned int index, unsigned int& north, unsigned int& east,
                    float& mar, float& hepe, unsigned int& reliability);
  bool TileFileDeletedDueToAge();
  void TileFileLeaveTrace();

  // ---- download pre-processing ----
  // `in` is the IV followed by the ciphertext; `out` receives the IV and
  // the plaintext; `*outLen` is out's capacity on entry, the bytes written
  // on success.
  int decrypt_evp(const unsigned char* key, const unsigned char* in,
                  unsigned inLen, unsigned char* out, unsigned* outLen);

  // ---- header encoding and debug mode ----
  int encode();
  int getEncodedLength(unsigned* length);
  int getEncodedBuffer(const unsigned char** data);
  int resetEncodeBuffer();
  int enableDebugMsg();

  // Members, in this order.
  char* fileName;
  std::FILE* fileHandle;
  bool loaded;
  bool unlinkOnDestruction;
  // 64 bits on every target: sizes and times beyond what a 32-bit long
  // holds.
  int64_t fileSize;
  int64_t fileTime;
  ostrel::Array<MacAddress> macIndex;
  unsigned char* preProcessBuffer;
  long copyrightPrefixEnd;
  ASN1PEREncodeBuffer* encodeBuffer;
  bool debugMsgEnabled;

  // The position lookup's metres per degree of longitude at the tile
  // origin, cos(latitude_deg) × metres per degree of latitude, and the
  // latitude_deg it was computed for: one cosine per tile instead of one
  // per found AP. A lookup that finds latitude_deg changed computes it
  // again, so the header copy stays the one source of the origin.
  double longitudeScaleLatitudeDeg;
  double meterPerDegreeLongitude;
};

}  // namespace telvar

#endif  // TELVAR_TILE_FILE_IMP_H_
