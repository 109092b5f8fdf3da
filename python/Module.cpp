// SPDX-License-Identifier: MIT
// The Python extension crossweave._crossweave: NumPy arrays in, the planarization library's run
// on a thread of its own, NumPy arrays out. The calling thread waits with the GIL released and
// looks every so often at Ctrl-C and the progress callback; either can end the run at once.
#include <crossweave/Planarization.h>
#include <crossweave/PluginSearch.h>
#include <crossweave/Version.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

const std::string howToPoint =
    "Set BRIMEL_PLUGIN_PATH to the folder that holds " CROSSWEAVE_PLUGIN_FILE
    ", or call crossweave.load_plugins(folder) before the first run.";

// --- the one boundary between Python's float64 positions and the library's -----------------

// The library's coordinate type. Python hands positions over as float64 and takes them back as
// float64; this conversion is the only place that knows what the library holds.
using Coordinate = std::remove_cv_t<std::remove_pointer_t<decltype(crossweave::DrawingView::xy)>>;

// Whether a finite float64 has a finite coordinate of the library's type nearest to it (for a
// float: below 2^128 - 2^103, the midpoint that ties to infinity).
template <typename T = Coordinate> bool fitsLibrary(double value) {
  if constexpr (std::is_same_v<T, double>) {
    return true;
  } else {
    return std::fabs(value) < 0x1.ffffffp+127;
  }
}

// A fitting float64 as the library's coordinate, rounded to nearest. A value beyond the largest
// float that rounds to it (as NumPy prints the float maximum, 3.4028235e38) is that float.
template <typename T = Coordinate> T toLibrary(double value) {
  if constexpr (std::is_same_v<T, double>) {
    return value;
  } else {
    if (std::fabs(value) > double(FLT_MAX))
      return value > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(value);
  }
}

// --- the run's progress, shared by the run's thread and the waiting thread ----------------

// Answers the plug-in's reports on the run's thread: it notes how far the run is and answers
// the state the waiting thread set. It never touches Python.
class SharedProgress final : public brm::PluginProgress {
public:
  explicit SharedProgress(std::uint64_t expectedUnits) : expected(expectedUnits) {}

  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override {
    // The plug-in's 32-bit step wraps on large drawings; between two reports it grows by a
    // hundred units, so a smaller step is a wrap.
    const std::uint32_t last = lastStep.load(std::memory_order_relaxed);
    if (step < last)
      wraps.fetch_add(1, std::memory_order_relaxed);
    lastStep.store(step, std::memory_order_relaxed);
    lastBound.store(bound, std::memory_order_relaxed);
    reported.store(true, std::memory_order_relaxed);
    return getState();
  }
  void setReporterFlag(bool) override {}
  brm::ProgressState getState() const override {
    return static_cast<brm::ProgressState>(state.load(std::memory_order_relaxed));
  }
  void setMessage(const std::string &) override {}

  void cancel() { state.store(brm::BRM_CANCEL, std::memory_order_relaxed); }
  bool hasReported() const { return reported.load(std::memory_order_relaxed); }
  std::uint64_t done() const {
    return wraps.load(std::memory_order_relaxed) << 32 | lastStep.load(std::memory_order_relaxed);
  }
  // The bound is the expected units plus what crossings add, less than 2^32 more.
  std::uint64_t total() const {
    const std::uint32_t bound = lastBound.load(std::memory_order_relaxed);
    if (bound == 0)
      return expected;
    return expected + static_cast<std::uint32_t>(bound - static_cast<std::uint32_t>(expected));
  }

private:
  std::uint64_t expected;
  std::atomic<std::uint32_t> lastStep{0}, lastBound{0};
  std::atomic<std::uint64_t> wraps{0};
  std::atomic<bool> reported{false};
  std::atomic<int> state{brm::BRM_CONTINUE};
};

// Everything a run needs, owned jointly by its thread and the caller: a caller that gives up on
// a run (Ctrl-C) leaves it to end on its own, at the plug-in's next report, and to free all this.
struct Run {
  Run(std::vector<Coordinate> &&xy, std::vector<std::uint32_t> &&edges, std::uint64_t expected)
      : xy(std::move(xy)), edges(std::move(edges)), progress(expected) {}

  std::vector<Coordinate> xy;
  std::vector<std::uint32_t> edges;
  crossweave::RunSettings settings;
  SharedProgress progress;
  crossweave::PlanarDrawing result;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
};

// Runs that callers gave up on and that have not ended yet: the interpreter's exit waits for
// them, so that none still runs in the plug-in while the process tears its libraries down.
std::mutex abandonedMutex;
std::condition_variable abandonedEnded;
std::size_t abandonedRuns = 0;

// Waits for them at the interpreter's exit, saying so after half a second. A second Ctrl-C
// meanwhile ends the process at once, without the teardown that a running plug-in could meet.
void waitForAbandonedRuns() {
  for (int slices = 0;; ++slices) {
    {
      const py::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(abandonedMutex);
      if (abandonedEnded.wait_for(lock, std::chrono::milliseconds(100),
                                  [] { return abandonedRuns == 0; }))
        return;
    }
    if (slices == 5)
      py::module_::import("sys").attr("stderr").attr("write")(
          "crossweave: waiting for an interrupted run to end at its next progress report "
          "(Ctrl-C again to quit at once)\n");
    if (PyErr_CheckSignals() != 0) {
      PyErr_Clear();
      for (const char *stream : {"stdout", "stderr"}) {
        try {
          py::module_::import("sys").attr(stream).attr("flush")();
        } catch (const py::error_already_set &) {
        }
      }
      std::_Exit(130);
    }
  }
}

void runOnItsThread(const std::shared_ptr<Run> &run, const std::shared_ptr<bool> &abandoned) {
  try {
    const crossweave::DrawingView view{run->xy.data(), run->xy.size() / 2, run->edges.data(),
                                       run->edges.size() / 2};
    crossweave::RunSettings settings = run->settings;
    settings.progress = &run->progress;
    run->result = crossweave::planarize(view, settings);
  } catch (...) {
    run->error = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(run->mutex);
    run->over = true;
  }
  run->ended.notify_all();
  // The caller decides under the same lock whether it waits for the run or leaves it.
  const std::lock_guard<std::mutex> lock(abandonedMutex);
  if (*abandoned) {
    --abandonedRuns;
    abandonedEnded.notify_all();
  }
}

// A NumPy array over `values`, which it takes over without a copy.
template <typename T> py::array_t<T> toNumpy(std::vector<T> &&values, py::ssize_t columns) {
  auto *held = new std::vector<T>(std::move(values));
  const py::capsule owner(held, [](void *p) { delete static_cast<std::vector<T> *>(p); });
  const auto rows = static_cast<py::ssize_t>(held->size()) / columns;
  if (columns == 1)
    return py::array_t<T>({rows}, held->data(), owner);
  return py::array_t<T>({rows, columns}, held->data(), owner);
}

// The library's positions as float64; its own double values are handed over without a copy.
template <typename T = Coordinate> py::array_t<double> positionsToNumpy(std::vector<T> &&xy) {
  if constexpr (std::is_same_v<T, double>) {
    return toNumpy(std::move(xy), 2);
  } else {
    return toNumpy(std::vector<double>(xy.begin(), xy.end()), 2);
  }
}

py::array_t<std::int64_t> indicesToNumpy(const std::vector<std::uint32_t> &values,
                                         py::ssize_t columns) {
  return toNumpy(std::vector<std::int64_t>(values.begin(), values.end()), columns);
}

py::array_t<std::int64_t> indicesToNumpy(const std::vector<std::int32_t> &values) {
  return toNumpy(std::vector<std::int64_t>(values.begin(), values.end()), 1);
}

crossweave::Mode modeNamed(const std::string &name) {
  if (name == "snap")
    return crossweave::Mode::snap;
  if (name == "exact")
    return crossweave::Mode::exact;
  if (name == "compatible")
    return crossweave::Mode::compatible;
  throw py::value_error("mode must be 'snap', 'exact' or 'compatible', not '" + name + "'");
}

using PositionArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IndexArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

py::tuple planarizeArrays(const PositionArray &xy, const IndexArray &edges, const std::string &mode,
                          double grid, unsigned threads, const py::object &callback,
                          double interval) {
  if (xy.ndim() != 2 || xy.shape(1) != 2)
    throw py::value_error("positions must be an array of shape (n, 2)");
  if (edges.ndim() != 2 || edges.shape(1) != 2)
    throw py::value_error("edges must be an array of shape (m, 2)");
  const auto nodeCount = static_cast<std::size_t>(xy.shape(0));
  const auto edgeCount = static_cast<std::size_t>(edges.shape(0));
  // The run works on its own copies, taken once here: the caller's arrays may change meanwhile.
  std::vector<Coordinate> positions(2 * nodeCount);
  const double *given = xy.data();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (!std::isfinite(given[i]))
      throw py::value_error("node " + std::to_string(i / 2) +
                            " has a position that is not a finite number");
    if (!fitsLibrary(given[i]))
      throw py::value_error("node " + std::to_string(i / 2) +
                            " has a position too large for the library's coordinates");
    positions[i] = toLibrary(given[i]);
  }
  std::vector<std::uint32_t> ends(2 * edgeCount);
  const std::int64_t *named = edges.data();
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (named[i] < 0 || std::uint64_t(named[i]) >= nodeCount)
      throw py::value_error("edge " + std::to_string(i / 2) + " names node " +
                            std::to_string(named[i]) + " of " + std::to_string(nodeCount));
    ends[i] = static_cast<std::uint32_t>(named[i]);
  }
  crossweave::requireCrossweave({}, howToPoint);

  // The compatible mode counts edge pairs, whose 32-bit count wraps; the other modes count
  // their own work, whose bound is read as it is.
  const crossweave::Mode runMode = modeNamed(mode);
  auto run = std::make_shared<Run>(
      std::move(positions), std::move(ends),
      runMode == crossweave::Mode::compatible ? std::uint64_t(edgeCount) * edgeCount : 0);
  run->settings.mode = runMode;
  run->settings.grid = grid;
  run->settings.threads = threads;
  auto abandoned = std::make_shared<bool>(false);
  std::thread worker(runOnItsThread, run, abandoned);

  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(interval));
  std::unique_ptr<py::error_already_set> stopping;
  for (;;) {
    bool over = false;
    {
      const py::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(run->mutex);
      over = run->ended.wait_for(lock, wait, [&] { return run->over; });
    }
    if (over)
      break;
    try {
      if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
      if (!callback.is_none() && run->progress.hasReported())
        callback(run->progress.done(), run->progress.total());
    } catch (py::error_already_set &e) {
      stopping = std::make_unique<py::error_already_set>(std::move(e));
      run->progress.cancel();
      break;
    }
  }

  if (stopping) {
    // Leave the run to end at its next report rather than make the caller wait for it.
    bool over = false;
    {
      const std::lock_guard<std::mutex> runLock(run->mutex);
      const std::lock_guard<std::mutex> lock(abandonedMutex);
      over = run->over;
      if (!over) {
        *abandoned = true;
        ++abandonedRuns;
      }
    }
    if (over)
      worker.join();
    else
      worker.detach();
    stopping->restore();
    throw py::error_already_set();
  }
  worker.join();
  if (run->error)
    std::rethrow_exception(run->error);
  if (!callback.is_none()) {
    const std::uint64_t total = run->progress.hasReported()
                                    ? std::max(run->progress.total(), run->progress.done())
                                    : run->progress.total();
    callback(total, total);
  }
  crossweave::PlanarDrawing &result = run->result;
  return py::make_tuple(positionsToNumpy(std::move(result.xy)), indicesToNumpy(result.edges, 2),
                        indicesToNumpy(result.nodeOrigin), indicesToNumpy(result.edgeOrigin),
                        result.stopped);
}

} // namespace

PYBIND11_MODULE(_crossweave, m) {
  m.doc() = "The Crossweave planarization run on arrays, through the Brimel host's registry.";
  m.attr("__version__") = crossweave::version;
  // What the library holds positions in, and the largest magnitude that rounds to a finite one.
  m.attr("coordinate_type") = std::is_same_v<Coordinate, double> ? "float64" : "float32";
  m.attr("largest_position") =
      std::is_same_v<Coordinate, double> ? DBL_MAX : std::nextafter(0x1.ffffffp+127, 0.0);
  py::register_exception<crossweave::PluginNotFound>(m, "PluginNotFoundError", PyExc_RuntimeError);
  m.def("planarize_arrays", &planarizeArrays, py::arg("xy"), py::arg("edges"), py::arg("mode"),
        py::arg("grid"), py::arg("threads"), py::arg("progress"), py::arg("interval"),
        "Planarizes float64 positions (n, 2) and int64 edges (m, 2) in the mode 'snap', 'exact' "
        "or 'compatible' (grid: the snap-rounding pixel size, 0 for doubles' own; threads: 0 for "
        "one per core); answers the result's float64 positions, int64 edges, node origins and "
        "edge origins, and whether a stop ended the run early.");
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
      "mode_available",
      [](const std::string &mode) {
        const crossweave::Mode asked = modeNamed(mode);
        crossweave::requireCrossweave({}, howToPoint);
        return crossweave::modeAvailable(asked);
      },
      py::arg("mode"),
      "Whether the Crossweave plug-in (loaded from the default folders if none is) has the mode "
      "named.");
  m.def("plugin_loaded", &crossweave::crossweaveLoaded,
        "Whether a Crossweave plug-in is registered in this process.");
  // Runs given up on end at their next report; the process waits for that before it exits.
  py::module_::import("atexit").attr("register")(py::cpp_function(&waitForAbandonedRuns));
}
