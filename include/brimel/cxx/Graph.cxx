// SPDX-License-Identifier: MIT
// Bodies of the Graph property templates, compiled into whoever calls them.

namespace brm {

template <typename T> T *Graph::getLocalProperty(const std::string &name) {
  if (hasLocalProperty(name))
    return dynamic_cast<T *>(findProperty(name));
  T *prop = new T(this, name);
  attachLocalProperty(name, prop);
  return prop;
}

template <typename T> T *Graph::getProperty(const std::string &name) {
  if (hasProperty(name))
    return dynamic_cast<T *>(findProperty(name));
  return getLocalProperty<T>(name);
}

} // namespace brm
