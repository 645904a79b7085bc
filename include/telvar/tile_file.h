// telvar::TileFile: the abstract interface of one stored tile file.
//
// The host creates an object with createInstance, names it with
// setFileNameDup, loads it with loadHeaderAndIndex and then asks lookup
// whether an access point is in the tile and where it is. Every int result
// is a result code: 0 for success, a small positive number for each failure
// site of the operation.
//
// Besides its operations the interface carries the tile's header copy as
// public data: the values of the tile header, under their header member
// names, as the last successful header decoding left them.

#ifndef TELVAR_TILE_FILE_H_
#define TELVAR_TILE_FILE_H_

#include <cstdint>

#include <telvar/export.h>
#include <telvar/host/mac_address.h>
#include <telvar/host/point2d.h>

namespace telvar {

class TELVAR_EXPORT TileFile {
 public:
  // Creates a TileFileImp. The caller owns it and deletes it through the
  // virtual destructor.
  static TileFile* createInstance();

  // The slot order below is part of the interface; do not reorder.
  virtual ~TileFile() = 0;

  // Turns a downloaded tile into the stored form; see TileFileImp.
  virtual int preProcess(bool isEncrypted, const unsigned char* aesKey,
                         bool isCompressed, bool hasExpectedSize,
                         unsigned int expectedSize, const void* data,
                         unsigned int dataSize, void** outBuffer,
                         unsigned int* outSize) = 0;
  virtual int freePreProcessBuffer() = 0;
  virtual int setFileNameDup(const char* name) = 0;
  virtual const char* getFileName() const = 0;
  virtual int loadHeaderAndIndex(bool verifyDigest) = 0;
  virtual int lookup(bool& found, const MacAddress& mac) = 0;
  virtual int lookup(bool& found, const MacAddress& mac, Point2DER& position,
                     unsigned int* entryIndex, unsigned int searchStart) = 0;
  virtual int closeFileHandle() = 0;
  virtual int writeCsv(const char* path) = 0;
  virtual void setUnlinkFileOnDestruction() = 0;
  virtual int getFileSize(long& size) = 0;
  virtual int getFileTime(long& time) = 0;
  // The same in 64 bits, for a target whose long has 32: a tile of 2 GiB
  // or more, a modification time after January 2038. There the two forms
  // above fail with 3 for a value their long cannot hold.
  virtual int getFileSize64(int64_t& size) = 0;
  virtual int getFileTime64(int64_t& time) = 0;

  // The access points of a loaded tile in MAC order, the order of its MAC
  // index: accessPointCount() of them, and in `*mac` the MAC of entry
  // `index`, which is the entry index that the position lookup reports for
  // it. accessPointMac returns false, leaving `*mac` alone, when `index` is
  // not below the count. A tile that is not loaded, or an object that
  // createInstance did not make, has none. Not virtual: the slots above
  // stay as they are.
  unsigned int accessPointCount() const;
  bool accessPointMac(unsigned int index, MacAddress* mac) const;

  // Header copy. Users test the presence flags before reading the OPTIONAL
  // members; an absent member reads as 0.
  uint16_t formatVersion = 0;
  double latitude_deg = 0.0;  // tile origin (south-west corner)
  double longitude_deg = 0.0;
  double step_in_latitude_deg = 0.0;  // tile extent
  double step_in_longitude_deg = 0.0;
  int64_t time_of_file_creation_msec = 0;  // ms since 1970-01-01 UTC
  uint32_t contentVersion = 0;
  uint16_t max_age_hour = 0;
  uint8_t level_of_detail = 0;
  uint32_t num_access_points = 0;
  uint32_t offset_MAC_section = 0;  // absolute file offsets
  uint32_t offset_AP_section = 0;
  uint16_t size_per_AP_record = 0;
  uint8_t num_bytes_for_distance = 0;
  uint8_t distance_unit_in_meters = 0;
  bool offset_MAC_sectionPresent = false;
  bool offset_AP_sectionPresent = false;
  bool size_per_AP_recordPresent = false;
};

}  // namespace telvar

#endif  // TELVAR_TILE_FILE_H_
