// SPDX-License-Identifier: MIT
// Property storage: one array per element kind, grown on the first write beyond its end.
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include "GraphRoom.h"
#include "LargePages.h"

#include <cstdint>

namespace brm {

namespace {

// Writes the value of element `id`, the array growing as needed: to the room the graph has made
// for its elements (what `room()` answers) where that is more, so that an array filled as the
// graph was reserved holds no more than the graph's elements, else geometrically.
template <typename T, typename Value, typename Room>
void store(std::vector<T> &values, std::uint32_t id, const Value &value, const T &defaultValue,
           Room room) {
  const std::size_t needed = static_cast<std::size_t>(id) + 1;
  if (needed > values.capacity()) {
    const std::size_t made = room();
    if (made >= needed) {
      values.reserve(made);
      populateAhead(values.data() + values.size(), (values.capacity() - values.size()) * sizeof(T));
    }
  }
  // Ids usually come one past the end, as elements are created.
  if (id == values.size()) {
    growForOneMore(values);
    values.push_back(value);
  } else {
    if (id > values.size())
      values.resize(needed, defaultValue);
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
  store(nodeValues, n.id, value, defaultValue, [this] { return nodeRoom(graph); });
}

void LayoutProperty::setAllNodeValue(const Coord &value) {
  nodeValues.clear();
  defaultValue = value;
}

IntegerProperty::IntegerProperty(Graph *graph, const std::string &name)
    : PropertyInterface(graph, name) {}

std::string IntegerProperty::getTypename() const { return "int"; }

void IntegerProperty::setNodeValue(const node n, int value) {
  store(nodeValues, n.id, value, nodeDefault, [this] { return nodeRoom(graph); });
}

void IntegerProperty::setEdgeValue(const edge e, int value) {
  store(edgeValues, e.id, value, edgeDefault, [this] { return edgeRoom(graph); });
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
