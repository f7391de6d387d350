// The constant answers of every module, as a host reads them. Every test over all modules runs over this
// table, and a test of its own (ModuleTable) fails when it and the build disagree, so a module missing
// from the build cannot quietly shrink those tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace vexfx::test {

struct ModuleFacts {
  const char* file;
  const char* displayName;
  uint32_t nameLength;
  int32_t type;
  int32_t capability;
  bool glCheck;  // CheckDll runs the binding and needs WindowScreen
  int32_t streamOutPlayResult;
  size_t surfaces;  // the surfaces a created module holds: its WorkSurface, the sphere's ScaledSurface
};

inline const std::vector<ModuleFacts>& allModules() {
  static const std::vector<ModuleFacts> facts = {
      {"raster_scroll", "RasterScroll Effect", 20, 2, 3, false, 1, 1},
      {"converge", "Converge Effect", 16, 2, 3, false, 1, 1},
      {"delay", "Delay Effect", 13, 2, 3, false, 1, 1},
      {"edge", "Edge Effect", 12, 2, 3, false, 1, 0},
      {"emboss", "Emboss Effect", 14, 2, 3, false, 1, 0},
      {"smooth", "Smooth Effect", 14, 2, 3, false, 1, 0},
      {"glass", "Glass Effect", 13, 2, 3, false, 1, 0},
      {"gl_tunnel", "GL Tunnel Effect", 17, 2, 1, true, 0, 1},
      {"gl_flat_wave", "GL Flat Wave Effect", 20, 2, 1, true, 0, 1},
      {"gl_wire_circle", "GL Wire Circle Effect", 22, 2, 1, true, 0, 1},
      {"gl_sphere_rotation", "GL Sphere Rotation Effect", 26, 2, 1, true, 0, 2},
      {"time_generator", "Time Generator", 15, 3, 3, false, 1, 1},
      {"news_generator", "News Generator", 15, 3, 3, false, 1, 0},
  };
  return facts;
}

inline void PrintTo(const ModuleFacts& facts, std::ostream* out) { *out << facts.file; }

// The module files in the build's modules/ folder, by name without ".so", sorted.
inline std::vector<std::string> moduleFilesBuilt() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(moduleDirectory())) {
    if (entry.path().extension() == ".so") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The table's names, sorted.
inline std::vector<std::string> moduleNamesListed() {
  std::vector<std::string> names;
  for (const auto& m : allModules()) names.emplace_back(m.file);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vexfx::test
