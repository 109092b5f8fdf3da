// SPDX-License-Identifier: MIT
// DataSet: the typed, ordered key-value entries through which a host passes parameters.
#pragma once

#include <brimel/Export.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace brm {

/// One value of a data set, with the name of its C++ type.
class BRM_API DataTypeBase {
public:
  virtual ~DataTypeBase();
  /// The mangled name of the held type, as typeid gives it.
  virtual const char *typeName() const = 0;
  /// A copy of the entry.
  virtual DataTypeBase *clone() const = 0;
};

/// A value of type T held by a data set.
template <typename T> class DataType final : public DataTypeBase {
public:
  explicit DataType(const T &v) : value(v) {}
  const char *typeName() const override { return typeid(T).name(); }
  DataTypeBase *clone() const override { return new DataType<T>(value); }
  T value;
};

/// Ordered (key, typed value) entries. Reading checks the type: an entry of another type than
/// the one asked for counts as absent, so a pointer of one kind is never handed out as another.
class BRM_API DataSet {
public:
  DataSet() = default;
  DataSet(const DataSet &other);
  DataSet &operator=(const DataSet &other);
  DataSet(DataSet &&) noexcept = default;
  DataSet &operator=(DataSet &&) noexcept = default;
  ~DataSet();

  /// Copies the value of the first entry under `key` into `value` and answers true, provided
  /// that entry holds a T; otherwise answers false and leaves `value` untouched.
  template <typename T> bool get(const std::string &key, T &value) const;
  /// Stores `value` under `key`, replacing the value of an existing entry in place.
  template <typename T> void set(const std::string &key, const T &value);

  /// Whether an entry under `key` exists, of any type.
  bool exists(const std::string &key) const;
  /// Removes the entry under `key`, if any.
  void remove(const std::string &key);
  /// Number of entries.
  std::size_t size() const { return entries.size(); }
  /// The keys, in entry order.
  std::vector<std::string> keys() const;

private:
  const DataTypeBase *find(const std::string &key) const;
  void put(const std::string &key, DataTypeBase *value);

  std::vector<std::pair<std::string, std::unique_ptr<DataTypeBase>>> entries;
};

} // namespace brm

#include <brimel/cxx/DataSet.cxx>
