// Every example block of the configuration reference and of the shipping
// guide configures a fresh hierarchy without a single diagnostic line.
#include <sorvane/configurator.h>
#include <sorvane/hierarchy.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing_support.h"

namespace {

std::vector<std::string> propertiesBlocks(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> blocks;
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside && line == "```properties") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

TEST(ConfigurationReference, EveryExampleConfiguresCleanly) {
  auto blocks = propertiesBlocks(std::string(SORVANE_SOURCE_DIR) + "/docs/configuration.md");
  ASSERT_GE(blocks.size(), 3u);
  // The guide to shipping logs holds examples of its own.
  const auto shipping = propertiesBlocks(std::string(SORVANE_SOURCE_DIR) + "/docs/shipping.md");
  ASSERT_GE(shipping.size(), 2u);
  blocks.insert(blocks.end(), shipping.begin(), shipping.end());
  sorvane_test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // files the examples name land here
  // No logs/ folder: the examples that write there make it
  // (CreateDirectories).
  for (const std::string& block : blocks) {
    auto seen = sorvane_test::capture([&] {
      sorvane::Hierarchy h;
      std::istringstream in(block);
      sorvane::PropertyConfigurator configurator(in, h);
      configurator.configure();
    });
    EXPECT_EQ(seen.err, "") << block;
  }
  std::filesystem::current_path(previous);
}

}  // namespace
