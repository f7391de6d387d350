// What the plug-in knows of one vexfx module: its name, kind and parameter table as the engine lists them,
// and how its OBS settings and properties are made from that table.
#pragma once

#include <obs-module.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

namespace vexfx::obs {

struct Parameter {
  std::string name;   // also the settings key
  std::string label;  // shown in the properties
  std::string description;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t defaultValue = 0;
  std::vector<int32_t> values;     // the values it takes, in order
  std::vector<std::string> names;  // a name for each value, or empty for a slider
  bool visible = true;

  bool accepts(int64_t value) const;
};

// One registered OBS type (a filter for an effect, a source for a generator); freed by libobs through
// free_type_data when it drops its type list.
struct ModuleType {
  std::string module;       // "edge": what vexfx_open is given
  std::string id;           // "vexfx_edge": the OBS type id
  std::string displayName;  // "vexfx Edge Effect"
  std::string description;
  vexfx_module_kind kind = VEXFX_KIND_EFFECT;
  bool nativeSize = false;
  bool newsFile = false;  // reads a file of news lines, which its settings name
  std::vector<Parameter> parameters;

  bool isNews() const { return newsFile; }
};

// Reads a module's info and parameter table from the engine; false (with a logged warning) when the
// engine cannot describe it.
bool describeModule(const char* name, ModuleType& type);

// The settings a node is run with, taken from OBS settings and checked against the table.
struct Settings {
  std::vector<int32_t> parameters;  // one per Parameter, in table order
  vexfx_fit fit = VEXFX_FIT_PAD;
  bool nativeSize = false;
  std::string newsFile;
};

// Fills `settings` from `data`; false with `problem` naming the key and value when a value has the wrong
// type or is out of range (a hand-edited scene collection can hold anything).
bool readSettings(const ModuleType& type, obs_data_t* data, Settings& settings, std::string& problem);

void setDefaults(const ModuleType& type, obs_data_t* data);
obs_properties_t* makeProperties(const ModuleType& type);

// Settings keys that are not parameters.
inline constexpr const char* kFitKey = "fit";
inline constexpr const char* kNativeSizeKey = "native_size";
inline constexpr const char* kNewsFileKey = "news_file";

}  // namespace vexfx::obs
