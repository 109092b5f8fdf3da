// SPDX-License-Identifier: MIT
// Parameter declarations of a plug-in, as the host reads them.
#pragma once

#include <brimel/Export.h>

#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>

namespace brm {

/// Whether the plug-in reads a parameter, writes it, or both.
enum ParameterDirection { IN_PARAM = 0, OUT_PARAM = 1, INOUT_PARAM = 2 };

/// One declared parameter.
struct BRM_API ParameterDescription {
  ParameterDescription(const std::string &name, const std::string &type, const std::string &help,
                       const std::string &defaultValue, bool mandatory,
                       ParameterDirection direction);

  std::string name;
  /// Mangled run-time type name of the parameter's kind of value.
  std::string type;
  /// The HTML document the host shows as help.
  std::string help;
  std::string defaultValue;
  bool mandatory;
  ParameterDirection direction;
};

/// The parameters of a plug-in, in declaration order.
class BRM_API ParameterDescriptionList {
public:
  using const_iterator = std::vector<ParameterDescription>::const_iterator;

  /// Declares a parameter of kind T; a name already declared is ignored, without generating
  /// any documentation for it.
  template <typename T>
  void add(const std::string &parameterName, const std::string &help,
           const std::string &defaultValue, bool isMandatory, ParameterDirection direction,
           const std::string &valuesDescription);

  /// The help document shown for a parameter. A help text that is already a complete HTML
  /// document is returned unchanged; any other text is wrapped in a small document that shows
  /// the type, the values, the default and the direction.
  std::string generateParameterHTMLDocumentation(const std::string &name, const std::string &help,
                                                 const std::string &type,
                                                 const std::string &defaultValue,
                                                 const std::string &valuesDescription,
                                                 const ParameterDirection &direction);

  std::size_t size() const { return parameters.size(); }
  bool empty() const { return parameters.empty(); }
  const ParameterDescription &operator[](std::size_t i) const { return parameters[i]; }
  const_iterator begin() const { return parameters.begin(); }
  const_iterator end() const { return parameters.end(); }
  /// The description named `name`, or null.
  const ParameterDescription *find(const std::string &name) const;

  /// How many documents generateParameterHTMLDocumentation has made in this process, for hosts
  /// and tests that check when documentation is generated.
  static unsigned long documentationCount();

private:
  std::vector<ParameterDescription> parameters;
};

/// The parameter side of a plug-in.
class BRM_API WithParameter {
public:
  /// The declared parameters.
  const ParameterDescriptionList &getParameters() const { return parameters; }

  /// Declares a parameter that the plug-in reads.
  template <typename T>
  void addInParameter(const std::string &name, const std::string &help,
                      const std::string &defaultValue, bool isMandatory = true,
                      const std::string &valuesDescription = std::string()) {
    parameters.add<T>(name, help, defaultValue, isMandatory, IN_PARAM, valuesDescription);
  }
  /// Declares a parameter that the plug-in writes.
  template <typename T>
  void addOutParameter(const std::string &name, const std::string &help,
                       const std::string &defaultValue, bool isMandatory = true,
                       const std::string &valuesDescription = std::string()) {
    parameters.add<T>(name, help, defaultValue, isMandatory, OUT_PARAM, valuesDescription);
  }
  /// Declares a parameter that the plug-in reads and writes.
  template <typename T>
  void addInOutParameter(const std::string &name, const std::string &help,
                         const std::string &defaultValue, bool isMandatory = true,
                         const std::string &valuesDescription = std::string()) {
    parameters.add<T>(name, help, defaultValue, isMandatory, INOUT_PARAM, valuesDescription);
  }

protected:
  ParameterDescriptionList parameters;
};

/// The dependency side of a plug-in: the other plug-ins it needs, by name.
class BRM_API WithDependency {
public:
  /// The declared dependencies.
  const std::vector<std::string> &dependencies() const { return dependencyList; }

protected:
  ~WithDependency() { dependencyList.clear(); }
  std::vector<std::string> dependencyList;
};

} // namespace brm

#include <brimel/cxx/WithParameter.cxx>
