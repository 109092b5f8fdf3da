// SPDX-License-Identifier: MIT
// Body of the parameter declaration template.

namespace brm {

// The scan for a declared name comes first, so the first declaration wins even if the kind
// differs: a name added as double and then as int stays double.
template <typename T>
void ParameterDescriptionList::add(const std::string &parameterName, const std::string &help,
                                   const std::string &defaultValue, bool isMandatory,
                                   ParameterDirection direction,
                                   const std::string &valuesDescription) {
  for (const ParameterDescription &declared : parameters)
    if (declared.name == parameterName)
      return;
  // setThreads compares this stored text with typeid names, so T decides the type in which a
  // thread count is passed.
  const std::string typeName = typeid(T).name();
  const std::string doc = generateParameterHTMLDocumentation(
      parameterName, help, typeName, defaultValue, valuesDescription, direction);
  parameters.push_back(
      ParameterDescription(parameterName, typeName, doc, defaultValue, isMandatory, direction));
}

} // namespace brm
