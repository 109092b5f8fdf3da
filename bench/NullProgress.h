// SPDX-License-Identifier: MIT
// A progress reporter that shows nothing and always answers to go on, defined in a file of its
// own so that calls to it stay virtual calls into another object, as a host's reporter is.
#pragma once

#include <brimel/PluginProgress.h>

#include <memory>

namespace crossweave_bench {

/// A new reporter that does nothing and answers BRM_CONTINUE.
std::unique_ptr<brm::PluginProgress> makeNullProgress();
/// A new reporter that counts its reports and answers BRM_CONTINUE.
std::unique_ptr<brm::PluginProgress> makeCountingProgress();

} // namespace crossweave_bench
