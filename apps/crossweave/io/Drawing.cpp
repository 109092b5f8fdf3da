// Helpers of the format-independent drawing model.
#include "Drawing.h"

namespace crossweave::io {

std::size_t Drawing::keyIndex(std::vector<AttributeKey> &keys, const std::string &name,
                              AttributeType type) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].name == name)
      return i;
  AttributeKey key;
  key.name = name;
  key.type = type;
  keys.push_back(key);
  return keys.size() - 1;
}

} // namespace crossweave::io
