// SPDX-License-Identifier: MIT
// PluginProgress: how a running plug-in reports progress and learns of a stop or cancel.
#pragma once

#include <brimel/Export.h>

#include <cstdint>
#include <string>

namespace brm {

/// What the user wants of a running plug-in.
enum ProgressState { BRM_CONTINUE = 0, BRM_CANCEL = 1, BRM_STOP = 2 };

/// A progress display owned by the host.
class BRM_API PluginProgress {
public:
  virtual ~PluginProgress();
  /// Reports `step` units done out of `bound`; answers whether to go on.
  virtual ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) = 0;
  /// Whether the display may show the step and bound numerically.
  virtual void setReporterFlag(bool reporterFlag) = 0;
  /// The user's current wish.
  virtual ProgressState getState() const = 0;
  /// Posts a status text.
  virtual void setMessage(const std::string &message) = 0;
  /// Tells why a run could not be made; kept by the reporter for the host to show. Reporters
  /// that show no errors may leave it as it is: the default keeps nothing.
  virtual void setError(const std::string &message);
};

/// A progress reporter that shows nothing: it remembers the message and a state that the host
/// sets, and answers that state to every report.
class BRM_API SimplePluginProgress : public PluginProgress {
public:
  ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override;
  void setReporterFlag(bool reporterFlag) override;
  ProgressState getState() const override;
  void setMessage(const std::string &message) override;
  void setError(const std::string &message) override;

  /// Sets the state that reports answer from now on.
  void setState(ProgressState s) { state = s; }
  /// The flag last set with setReporterFlag.
  bool reporterFlag() const { return flag; }
  /// The last message posted.
  const std::string &message() const { return lastMessage; }
  /// The last error posted.
  const std::string &error() const { return lastError; }

private:
  ProgressState state = BRM_CONTINUE;
  bool flag = true;
  std::string lastMessage;
  std::string lastError;
};

} // namespace brm
