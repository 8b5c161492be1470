#include <sorvane/config.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// "major.minor.patch" into major * 10000 + minor * 100 + patch; -1 for any
// other text.
int versionNumber(const std::string& text) {
  int major = -1, minor = -1, patch = -1;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &tail) != 3) return -1;
  if (major < 0 || minor < 0 || minor > 99 || patch < 0 || patch > 99) return -1;
  return major * 10000 + minor * 100 + patch;
}

TEST(Version, NumberIsMadeOfTheThreeParts) {
  EXPECT_EQ(SORVANE_VERSION,
            SORVANE_VERSION_MAJOR * 10000 + SORVANE_VERSION_MINOR * 100 + SORVANE_VERSION_PATCH);
  EXPECT_EQ(versionNumber("1.2.3"), 10203);
  EXPECT_EQ(versionNumber("1.2"), -1);
  EXPECT_EQ(versionNumber("1.2.3-rc1"), -1);
}

TEST(Version, LibraryAgreesWithTheHeader) {
  const std::string loaded = sorvane::getVersionString();
  EXPECT_EQ(loaded, std::to_string(SORVANE_VERSION_MAJOR) + "." +
                        std::to_string(SORVANE_VERSION_MINOR) + "." +
                        std::to_string(SORVANE_VERSION_PATCH));
  EXPECT_EQ(versionNumber(loaded), SORVANE_VERSION);
}

// The build's project version names the packages and the CMake and
// pkg-config files; it must be the version the header declares.
TEST(Version, BuildAgreesWithTheHeader) {
  EXPECT_EQ(std::string(SORVANE_PROJECT_VERSION), sorvane::getVersionString());
}

}  // namespace
