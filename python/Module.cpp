// The Python extension crossweave._crossweave: NumPy arrays in, the planarization library's run
// with the GIL released, NumPy arrays out; progress, Ctrl-C and callback errors end the run.
#include "Planarization.h"
#include "PluginSearch.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

const std::string howToPoint =
    "Set BRIMEL_PLUGIN_PATH to the folder that holds libcrossweave-5.0.0.so, or call "
    "crossweave.load_plugins(folder) before the first run.";

// Answers the plug-in's reports without the GIL. Every so often it takes the GIL to run
// Python's signal handlers (Ctrl-C raises KeyboardInterrupt there) and the progress callback;
// an exception from either cancels the run and is kept to be raised when the run is over.
class PythonProgress final : public brm::PluginProgress {
public:
  PythonProgress(py::object callback, std::uint64_t expectedUnits, double intervalSeconds,
                 std::uint32_t callsPerPoll)
      : callback(std::move(callback)), expected(expectedUnits), callsPerPoll(callsPerPoll),
        interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(intervalSeconds))) {}

  // In the compatible mode called every 100 units, up to 10^8 times a run: all but every
  // 1024th call cost one decrement, as little as a reporter that does nothing. The other modes
  // report a few times 10^4 times a run, each worth a look at the clock.
  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override {
    if (--callsUntilPoll != 0)
      return state;
    callsUntilPoll = callsPerPoll;
    if (state != brm::BRM_CONTINUE)
      return state;
    // The plug-in's 32-bit step wraps on large drawings; it only ever grows, by far less than
    // 2^32 between two polls.
    if (step < lastStep)
      ++wraps;
    lastStep = step;
    lastBound = bound;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPoll)
      return state;
    nextPoll = now + interval;
    poll(wraps << 32 | step, fullBound());
    return state;
  }
  void setReporterFlag(bool) override {}
  brm::ProgressState getState() const override { return state; }
  void setMessage(const std::string &) override {}

  /// Tells the callback that the run is complete. Needs the GIL.
  void finish() {
    if (!callback.is_none() && !error) {
      const std::uint64_t total = lastBound == 0 ? expected : std::max(expected, fullBound());
      callback(total, total);
    }
  }
  /// Raises what ended the run, if it was Python's doing. Needs the GIL.
  void raiseKeptError() {
    if (error) {
      const std::unique_ptr<py::error_already_set> kept = std::move(error);
      kept->restore();
      throw py::error_already_set();
    }
  }

private:

  // The bound is the expected units plus what crossings add, less than 2^32 more.
  std::uint64_t fullBound() const {
    return expected + static_cast<std::uint32_t>(lastBound - static_cast<std::uint32_t>(expected));
  }

  void poll(std::uint64_t done, std::uint64_t total) {
    const py::gil_scoped_acquire gil;
    try {
      if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
      if (!callback.is_none())
        callback(done, total);
    } catch (py::error_already_set &e) {
      error = std::make_unique<py::error_already_set>(std::move(e));
      state = brm::BRM_CANCEL;
    }
  }

  py::object callback;
  std::uint64_t expected;
  const std::uint32_t callsPerPoll;
  std::chrono::steady_clock::duration interval;
  std::chrono::steady_clock::time_point nextPoll{};
  std::uint32_t callsUntilPoll = 1; // the first report polls at once
  std::uint32_t lastStep = 0, lastBound = 0;
  std::uint64_t wraps = 0;
  brm::ProgressState state = brm::BRM_CONTINUE;
  std::unique_ptr<py::error_already_set> error;
};

// A NumPy array over `values`, which it takes over without a copy.
template <typename T> py::array_t<T> toNumpy(std::vector<T> &&values, py::ssize_t columns) {
  auto *held = new std::vector<T>(std::move(values));
  const py::capsule owner(held, [](void *p) { delete static_cast<std::vector<T> *>(p); });
  const auto rows = static_cast<py::ssize_t>(held->size()) / columns;
  if (columns == 1)
    return py::array_t<T>({rows}, held->data(), owner);
  return py::array_t<T>({rows, columns}, held->data(), owner);
}

using FloatArray = py::array_t<double, py::array::c_style>;
using IndexArray = py::array_t<std::uint32_t, py::array::c_style>;

crossweave::Mode modeNamed(const std::string &name) {
  if (name == "snap")
    return crossweave::Mode::snap;
  if (name == "exact")
    return crossweave::Mode::exact;
  if (name == "compatible")
    return crossweave::Mode::compatible;
  throw py::value_error("mode must be 'snap', 'exact' or 'compatible', not '" + name + "'");
}

py::tuple planarizeArrays(const FloatArray &xy, const IndexArray &edges, const std::string &mode,
                          double grid, py::object progress, double interval) {
  if (xy.ndim() != 2 || xy.shape(1) != 2)
    throw py::value_error("positions must be an array of shape (n, 2)");
  if (edges.ndim() != 2 || edges.shape(1) != 2)
    throw py::value_error("edges must be an array of shape (m, 2)");
  const crossweave::DrawingView view{xy.data(), static_cast<std::size_t>(xy.shape(0)), edges.data(),
                                     static_cast<std::size_t>(edges.shape(0))};
  crossweave::requireCrossweave({}, howToPoint);
  crossweave::RunSettings settings;
  settings.mode = modeNamed(mode);
  const bool pairs = settings.mode == crossweave::Mode::compatible;
  PythonProgress reporter(std::move(progress),
                          pairs ? std::uint64_t(view.edgeCount) * view.edgeCount : 0, interval,
                          pairs ? 1024 : 1);
  settings.grid = grid;
  settings.progress = &reporter;
  crossweave::PlanarDrawing result;
  try {
    const py::gil_scoped_release released;
    result = crossweave::planarize(view, settings);
  } catch (const crossweave::RunCancelled &) {
    reporter.raiseKeptError();
    throw;
  }
  // A Ctrl-C seen at the last poll wins over a run that ended before it was answered.
  reporter.raiseKeptError();
  reporter.finish();
  const bool stopped = result.stopped;
  return py::make_tuple(toNumpy(std::move(result.xy), 2), toNumpy(std::move(result.edges), 2),
                        toNumpy(std::move(result.nodeOrigin), 1),
                        toNumpy(std::move(result.edgeOrigin), 1), stopped);
}

} // namespace

PYBIND11_MODULE(_crossweave, m) {
  m.doc() = "The Crossweave planarization run on arrays, through the Brimel host's registry.";
  py::register_exception<crossweave::PluginNotFound>(m, "PluginNotFoundError", PyExc_RuntimeError);
  m.def("planarize_arrays", &planarizeArrays, py::arg("xy"), py::arg("edges"), py::arg("mode"),
        py::arg("grid"), py::arg("progress"), py::arg("interval"),
        "Planarizes float64 positions (n, 2) and uint32 edges (m, 2) in the mode 'snap', "
        "'exact' or 'compatible' (grid: the snap-rounding pixel size, 0 for doubles' own); "
        "answers the result's positions, edges, node origins, edge origins and whether a stop "
        "ended the run early.");
  m.def(
      "load_plugins",
      [](const std::vector<std::string> &folders) {
        crossweave::loadCrossweave(folders, howToPoint);
      },
      py::arg("folders"),
      "Loads the plug-ins of `folders` (none: the default folders) and checks that a Crossweave "
      "plug-in is registered.");
  m.def(
      "plugin_folders", [] { return crossweave::pluginFolders(); },
      "The folders searched for the plug-in when none is given.");
  m.def(
      "exact_mode_available",
      [] {
        crossweave::requireCrossweave({}, howToPoint);
        return crossweave::exactModeAvailable();
      },
      "Whether the Crossweave plug-in (loaded from the default folders if none is) has the exact "
      "mode.");
  m.def("plugin_loaded", &crossweave::crossweaveLoaded,
        "Whether a Crossweave plug-in is registered in this process.");
}
