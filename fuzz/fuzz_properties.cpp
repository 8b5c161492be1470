// Reads arbitrary bytes as a properties file and cuts the result by prefix.
#include <sorvane/helpers/properties.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  sorvane::helpers::Properties properties(in);
  for (const std::string& key : properties.propertyNames()) {
    if (key.size() > 2048) __builtin_trap();  // a line never exceeds its bound
    (void)properties.getPropertySubset(key.substr(0, key.size() / 2));
  }
  return 0;
}
