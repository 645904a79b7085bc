// The version macros name the project's version, the number orders
// versions as the macros do, and the library reports what its headers say.

#include <string>

#include <telvar/version.h>

#include "gtest/gtest.h"

namespace {

TEST(Version, MacrosSpellTheProjectVersion) {
  EXPECT_STREQ(TELVAR_TILE_VERSION_STRING, TELVAR_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(TELVAR_TILE_VERSION_MAJOR) + "." +
                std::to_string(TELVAR_TILE_VERSION_MINOR) + "." +
                std::to_string(TELVAR_TILE_VERSION_PATCH),
            TELVAR_TILE_VERSION_STRING);
  EXPECT_EQ(TELVAR_TILE_VERSION, TELVAR_TILE_VERSION_MAJOR * 10000 +
                                     TELVAR_TILE_VERSION_MINOR * 100 +
                                     TELVAR_TILE_VERSION_PATCH);
  // The same in the preprocessor, where a program's #if compares it.
#if TELVAR_TILE_VERSION != TELVAR_TILE_VERSION_MAJOR * 10000 +   \
                               TELVAR_TILE_VERSION_MINOR * 100 + \
                               TELVAR_TILE_VERSION_PATCH
  ADD_FAILURE() << "TELVAR_TILE_VERSION differs in the preprocessor";
#endif
}

TEST(Version, LibraryReportsTheVersionOfItsHeaders) {
  EXPECT_STREQ(telvar::VersionString(), TELVAR_TILE_VERSION_STRING);
  EXPECT_EQ(telvar::VersionNumber(), TELVAR_TILE_VERSION);
}

}  // namespace
