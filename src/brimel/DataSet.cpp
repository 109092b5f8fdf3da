// SPDX-License-Identifier: MIT
// DataSet entries and their copies.
#include <brimel/DataSet.h>

#include <algorithm>

namespace brm {

// Values are kept by string key in a list searched from the front, in the order their keys were
// first put; the set owns them, and a copy clones each one.
DataTypeBase::~DataTypeBase() = default;

DataSet::DataSet(const DataSet &other) { *this = other; }

DataSet &DataSet::operator=(const DataSet &other) {
  if (this == &other)
    return *this;
  // The clones gather in a local list first, so one that throws leaves this set unchanged.
  decltype(entries) copy;
  copy.reserve(other.entries.size());
  for (const auto &entry : other.entries)
    copy.emplace_back(entry.first, std::unique_ptr<DataTypeBase>(entry.second->clone()));
  entries = std::move(copy);
  return *this;
}

DataSet::~DataSet() = default;

const DataTypeBase *DataSet::find(const std::string &key) const {
  for (const auto &entry : entries)
    if (entry.first == key)
      return entry.second.get();
  return nullptr;
}

void DataSet::put(const std::string &key, DataTypeBase *value) {
  // Ownership is taken before anything can throw, so a failed insertion still frees the value.
  std::unique_ptr<DataTypeBase> owned(value);
  for (auto &entry : entries)
    if (entry.first == key) {
      // This destroys the old value, so a pointer find() gave for it dangles; the key keeps its
      // place.
      entry.second = std::move(owned);
      return;
    }
  entries.emplace_back(key, std::move(owned));
}

bool DataSet::exists(const std::string &key) const { return find(key) != nullptr; }

void DataSet::remove(const std::string &key) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const auto &entry) { return entry.first == key; }),
                entries.end());
}

std::vector<std::string> DataSet::keys() const {
  std::vector<std::string> result;
  for (const auto &entry : entries)
    result.push_back(entry.first);
  return result;
}

} // namespace brm
