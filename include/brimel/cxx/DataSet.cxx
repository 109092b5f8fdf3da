// SPDX-License-Identifier: MIT
// Bodies of the DataSet templates.

#include <cstring>

namespace brm {

template <typename T> bool DataSet::get(const std::string &key, T &value) const {
  const DataTypeBase *entry = find(key);
  // Type names are compared as text: type_info objects of one type may differ between the host
  // and a plug-in library, their mangled names never do.
  if (entry == nullptr || std::strcmp(entry->typeName(), typeid(T).name()) != 0)
    return false;
  value = static_cast<const DataType<T> *>(entry)->value;
  return true;
}

template <typename T> void DataSet::set(const std::string &key, const T &value) {
  put(key, new DataType<T>(value));
}

} // namespace brm
