// Property storage: one array per element kind, grown on the first write beyond its end.
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include "LargePages.h"

#include <cstdint>

namespace brm {

namespace {

template <typename T, typename Value>
void store(std::vector<T> &values, std::uint32_t id, const Value &value, const T &defaultValue) {
  // Ids usually come one past the end, as elements are created.
  if (id == values.size()) {
    growForOneMore(values);
    values.push_back(value);
  } else {
    if (id > values.size())
      values.resize(static_cast<std::size_t>(id) + 1, defaultValue);
    values[id] = value;
  }
}

} // namespace

PropertyInterface::PropertyInterface(Graph *graph, const std::string &name)
    : graph(graph), name(name) {}

PropertyInterface::~PropertyInterface() = default;

LayoutProperty::LayoutProperty(Graph *graph, const std::string &name)
    : PropertyInterface(graph, name) {}

std::string LayoutProperty::getTypename() const { return "layout"; }

void LayoutProperty::setNodeValue(const node n, const Coord &value) {
  store(nodeValues, n.id, value, defaultValue);
}

void LayoutProperty::setAllNodeValue(const Coord &value) {
  nodeValues.clear();
  defaultValue = value;
}

IntegerProperty::IntegerProperty(Graph *graph, const std::string &name)
    : PropertyInterface(graph, name) {}

std::string IntegerProperty::getTypename() const { return "int"; }

void IntegerProperty::setNodeValue(const node n, int value) {
  store(nodeValues, n.id, value, nodeDefault);
}

void IntegerProperty::setEdgeValue(const edge e, int value) {
  store(edgeValues, e.id, value, edgeDefault);
}

void IntegerProperty::setAllNodeValue(int value) {
  nodeValues.clear();
  nodeDefault = value;
}

void IntegerProperty::setAllEdgeValue(int value) {
  edgeValues.clear();
  edgeDefault = value;
}

} // namespace brm
