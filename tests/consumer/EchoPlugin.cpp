// SPDX-License-Identifier: MIT
// A minimal algorithm plug-in of another author, registered like any other.
#include <brimel/Algorithm.h>
#include <brimel/PluginLister.h>

namespace {

// Registers an algorithm with the plug-in lister as a side effect of building a static factory, so
// loading the library is enough to offer it. The factory makes a new instance for each context it
// is given, and run() succeeds only on a graph of two nodes.
class Echo : public brm::Algorithm {
public:
  explicit Echo(brm::PluginContext *context) : brm::Algorithm(context) {}
  std::string name() const override { return "Echo"; }
  std::string group() const override { return "Test"; }
  std::string author() const override { return "someone else"; }
  std::string date() const override { return "01/01/2026"; }
  std::string info() const override { return "counts nodes"; }
  std::string release() const override { return "0.1"; }
  std::string brimelRelease() const override { return "5.0.0"; }
  bool run() override { return graph != nullptr && graph->getNodeCount() == 2; }
};

class EchoFactory final : public brm::FactoryInterface {
public:
  EchoFactory() { brm::PluginLister::registerPlugin(this); }
  brm::Plugin *createPluginObject(brm::PluginContext *context) override {
    return new Echo(context);
  }
};

// Its constructor does the registering, so without this object the library would load and offer
// nothing.
EchoFactory echoFactory;

} // namespace
