#include <telvar/tile_file.h>
#include <telvar/tile_usage_record.h>

namespace telvar {

TileWithUsage::TileWithUsage()
    : tileFile(nullptr), usageList(nullptr), reserved(0) {}

TileWithUsage::~TileWithUsage() {
  // The tile file first: its destructor may unlink the tile and leave a
  // trace record; the history goes afterwards.
  delete tileFile;
  delete usageList;
}

TileDescriptor::TileDescriptor()
    : recordCount(0),
      latitude(0.0),
      longitude(0.0),
      latitudeStep(0.0f),
      longitudeStep(0.0f) {}

}  // namespace telvar
