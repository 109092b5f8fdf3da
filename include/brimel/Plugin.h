// SPDX-License-Identifier: MIT
// Plugin: what every plug-in answers to the host, and the factory that makes it.
#pragma once

#include <brimel/Export.h>
#include <brimel/WithParameter.h>

#include <string>

namespace brm {

class PluginContext;

/// A plug-in as the host sees it: metadata, parameters and dependencies.
class BRM_API Plugin : public WithParameter, public WithDependency {
public:
  virtual ~Plugin();
  /// Path of the icon the host shows.
  virtual std::string icon() const = 0;
  /// The kind of plug-in ("Algorithm", ...).
  virtual std::string category() const = 0;
  virtual std::string name() const = 0;
  virtual std::string group() const = 0;
  virtual std::string author() const = 0;
  virtual std::string date() const = 0;
  virtual std::string info() const = 0;
  /// The plug-in's own release, "major.minor".
  virtual std::string release() const = 0;
  /// The host release the plug-in was built for, "major.minor.patch".
  virtual std::string brimelRelease() const = 0;
  /// Major number of release().
  virtual std::string major() const;
  /// Minor number of release().
  virtual std::string minor() const;
  /// Major number of brimelRelease().
  virtual std::string brimelMajor() const;
  /// Minor number of brimelRelease().
  virtual std::string brimelMinor() const;
  /// A numeric id of the plug-in; 0 unless a plug-in has a reason to answer another.
  virtual int id() const;
  /// The language the plug-in is written in.
  virtual std::string programmingLanguage() const;
};

/// Makes instances of one plug-in. Factories are static objects of their library, never
/// deleted through this interface.
class BRM_API FactoryInterface {
public:
  /// A new instance for `context` (null, or the context of the plug-in's kind), owned by the
  /// caller.
  virtual Plugin *createPluginObject(PluginContext *context) = 0;

protected:
  ~FactoryInterface() = default;
};

} // namespace brm
