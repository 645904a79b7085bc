/*
 * Returns the version macros as expanded when this source was compiled.
 */
#include <telvar/version.h>

namespace telvar {

const char* VersionString() { return TELVAR_TILE_VERSION_STRING; }

int VersionNumber() { return TELVAR_TILE_VERSION; }

}  // namespace telvar
