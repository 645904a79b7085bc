// The access points of a loaded tile in MAC order, read from its MAC index.

#include <telvar/tile_file.h>
#include <telvar/tile_file_imp.h>

namespace telvar {

namespace {

// The MAC index of a loaded tile made by createInstance, else null.
const ostrel::Array<MacAddress>* LoadedMacIndex(const TileFile& tile) {
  const auto* imp = dynamic_cast<const TileFileImp*>(&tile);
  if (imp == nullptr || !imp->loaded) return nullptr;
  return &imp->macIndex;
}

}  // namespace

unsigned int TileFile::accessPointCount() const {
  const ostrel::Array<MacAddress>* index = LoadedMacIndex(*this);
  return index == nullptr ? 0 : index->size();
}

bool TileFile::accessPointMac(unsigned int index, MacAddress* mac) const {
  const ostrel::Array<MacAddress>* mac_index = LoadedMacIndex(*this);
  // Checked here: the array logs an out-of-range access.
  if (mac_index == nullptr || index >= mac_index->size()) return false;
  *mac = (*mac_index)[index];
  return true;
}

}  // namespace telvar
