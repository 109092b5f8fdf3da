// SPDX-License-Identifier: MIT
// Symbol visibility for the host's core library and for plug-ins built against it.
#pragma once

#if defined(_WIN32)
#define BRM_API
#define BRM_PLUGIN_EXPORT __declspec(dllexport)
#else
/// Marks what the core library exports; everything else stays hidden.
#define BRM_API __attribute__((visibility("default")))
/// Marks what a plug-in library exports to the host.
#define BRM_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
