// Every example block of the configuration reference and of the shipping
// guide configures a fresh hierarchy without a single diagnostic line; the
// documents' code blocks are well formed, and the times they show are
// times the library writes.
#include <sorvane/configurator.h>
#include <sorvane/hierarchy.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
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

// The README and every document under docs/.
std::vector<std::string> markdownFiles() {
  std::vector<std::string> files = {std::string(SORVANE_SOURCE_DIR) + "/README.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(SORVANE_SOURCE_DIR) + "/docs")) {
    if (entry.path().extension() == ".md") files.push_back(entry.path().string());
  }
  return files;
}

// A fence left open swallows the text after it into a code block (a whole
// section, headings included) until the next fence, which then opens
// another. Every fence that opens a block with a language opens it outside
// any block, and every block is closed.
TEST(Documentation, EveryCodeBlockIsClosed) {
  for (const std::string& path : markdownFiles()) {
    std::ifstream in(path);
    std::string line;
    int number = 0;
    int openedAt = 0;  // 0: outside a block
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos || line.compare(indent, 3, "```") != 0) continue;
      const bool withLanguage = line.size() > indent + 3;
      if (openedAt == 0) {
        openedAt = number;
      } else {
        EXPECT_FALSE(withLanguage) << path << ":" << number << ": a block opens inside the block"
                                   << " begun at line " << openedAt;
        openedAt = 0;
      }
    }
    EXPECT_EQ(openedAt, 0) << path << ": the block begun at line " << openedAt << " is not closed";
  }
}

// The time of a logged event is a whole millisecond: an example written
// with six fraction digits (RFC 3339, RFC 5424) ends in 000, as the library
// writes it.
TEST(Documentation, ExampleTimesAreWholeMilliseconds) {
  const std::regex sixDigits("[0-9]{2}:[0-9]{2}:[0-9]{2}[.,]([0-9]{6})");
  for (const std::string& path : markdownFiles()) {
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      for (std::sregex_iterator match(line.begin(), line.end(), sixDigits), end; match != end;
           ++match) {
        EXPECT_EQ((*match)[1].str().substr(3), "000") << path << ":" << number << ": " << line;
      }
    }
  }
}

}  // namespace
