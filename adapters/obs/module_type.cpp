/*
 * Turns what the engine reports about a module into an OBS type's identity, defaults, properties
 * and checked settings. describeModule fills a ModuleType from the engine's tables, and the other
 * functions work from that description without asking the engine again. setDefaults,
 * makeProperties and readSettings share the same keys under the same conditions, so a setting
 * added to one needs its counterpart in the others. Node takes the resulting Settings by index,
 * parameter i being entry i of the module's table. No state is kept between calls.
 */
#include "adapters/obs/module_type.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vexfx::obs {

namespace {

// One table serves both readSettings and the list in makeProperties, so a choice added here is
// offered and accepted together. The keys end up in saved scenes: renaming one makes readSettings
// refuse settings that hold the old name. The refusal text there spells the keys out by hand.
struct FitName {
  const char* key;  // stored in the settings
  const char* textKey;
  vexfx_fit fit;
};
constexpr FitName kFits[] = {{"stretch", "Fit.Stretch", VEXFX_FIT_STRETCH},
                             {"pad", "Fit.Pad", VEXFX_FIT_PAD},
                             {"crop", "Fit.Crop", VEXFX_FIT_CROP}};

// A translation of the engine's English text when the locale has one ("edge.level=..."), else the text.
std::string localised(const std::string& key, const std::string& fallback) {
  // obs_module_text would hand back the key itself when the locale lacks it; this call reports the
  // miss, so the engine's text can be used instead.
  const char* out = nullptr;
  if (obs_module_get_string(key.c_str(), &out) && out != nullptr) return out;
  return fallback;
}

// An owned item of `data` by name, null when absent.
struct Item {
  // Looking an item up takes a reference, which the destructor gives back on each of readSettings'
  // early returns. Copying is deleted because two copies would release the same reference twice.
  obs_data_item_t* item;
  Item(obs_data_t* data, const char* name) : item(obs_data_item_byname(data, name)) {}
  ~Item() { obs_data_item_release(&item); }
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
};

// Words a refused value for readSettings' problem text. Strings are quoted, so the text "3" can be
// told from the number 3; objects and arrays are named by type alone.
std::string describeValue(obs_data_item_t* item) {
  switch (obs_data_item_gettype(item)) {
    case OBS_DATA_STRING:
      return std::string("\"") + obs_data_item_get_string(item) + "\"";
    case OBS_DATA_NUMBER:
      if (obs_data_item_numtype(item) == OBS_DATA_NUM_INT) return std::to_string(obs_data_item_get_int(item));
      {
        char number[32];
        // %g drops trailing zeros: 2.5 reads "2.5", where std::to_string would give "2.500000".
        std::snprintf(number, sizeof number, "%g", obs_data_item_get_double(item));
        return number;
      }
    case OBS_DATA_BOOLEAN:
      return obs_data_item_get_bool(item) ? "true" : "false";
    case OBS_DATA_OBJECT:
      return "an object";
    case OBS_DATA_ARRAY:
      return "an array";
    default:
      return "nothing";
  }
}

// A whole number from an item, which may be stored as an integer or (hand-edited JSON, "3.0") a double.
bool wholeNumber(obs_data_item_t* item, int64_t& value) {
  if (obs_data_item_gettype(item) != OBS_DATA_NUMBER) return false;
  if (obs_data_item_numtype(item) == OBS_DATA_NUM_INT) {
    value = obs_data_item_get_int(item);
    return true;
  }
  const double number = obs_data_item_get_double(item);
  // NaN and infinities go first, then fractions such as 3.5. The bound keeps the cast below within
  // int64_t's range, since converting a larger double is undefined.
  if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e9) return false;
  value = static_cast<int64_t>(number);
  return true;
}

}  // namespace

// Takes 64 bits so that a stored integer is compared before it is narrowed: 4294967297 is refused
// here, while cut to 32 bits it would pass as 1.
bool Parameter::accepts(int64_t value) const { return std::find(values.begin(), values.end(), value) != values.end(); }

// Expects a fresh `type`, because parameters are appended to it. On false it may be partly filled
// and is not fit for use.
bool describeModule(const char* name, ModuleType& type) {
  vexfx_module_info info;
  if (vexfx_module_info_get(name, &info) != VEXFX_OK) {
    blog(LOG_WARNING, "[vexfx-obs] module %s is left out: %s", name, vexfx_last_error());
    return false;
  }
  type.module = info.name;
  // Saved scenes refer to a source by this id, so changing the prefix would cut them off from
  // their type.
  type.id = std::string("vexfx_") + info.name;
  type.displayName = localised(std::string(info.name) + ".name", std::string("vexfx ") + info.display_name);
  type.description = info.description;
  type.kind = info.kind;
  type.nativeSize = info.native_size != 0;
  int32_t readsNewsFile = 0;
  type.newsFile = vexfx_module_reads_news_file(info.name, &readsNewsFile) == VEXFX_OK && readsNewsFile != 0;
  for (int32_t index = 0; index < info.parameter_count; ++index) {
    vexfx_parameter_info table;
    if (vexfx_module_parameter(info.name, index, &table) != VEXFX_OK) {
      blog(LOG_WARNING, "[vexfx-obs] module %s is left out: %s", name, vexfx_last_error());
      return false;
    }
    Parameter parameter;
    parameter.name = table.name;
    const std::string key = type.module + "." + parameter.name;
    parameter.label = localised(key, table.label);
    parameter.description = localised(key + ".description", table.description);
    parameter.minimum = table.minimum;
    parameter.maximum = table.maximum;
    parameter.defaultValue = table.default_value;
    parameter.visible = table.visible != 0;
    for (int32_t i = 0; i < table.value_count; ++i) {
      // Without a value table the values count up from the minimum: minimum 1 and a count of 3
      // give 1, 2, 3.
      parameter.values.push_back(table.values != nullptr ? table.values[i] : table.minimum + i);
      if (table.value_names != nullptr) {
        // The translation key ends in the value, not its position: value 4 of "edge.level" is
        // looked up as "edge.level.4". `names` is thus either empty or as long as `values`.
        parameter.names.push_back(localised(key + "." + std::to_string(parameter.values.back()), table.value_names[i]));
      }
    }
    // Parameters and the plug-in's own settings share one flat set of keys, so a clash would have
    // two settings reading and writing the same item.
    if (parameter.name == kFitKey || parameter.name == kNativeSizeKey || parameter.name == kNewsFileKey) {
      blog(LOG_WARNING, "[vexfx-obs] module %s: parameter '%s' clashes with a setting of the plug-in", name,
           parameter.name.c_str());
      return false;
    }
    type.parameters.push_back(std::move(parameter));
  }
  return true;
}

// On false `settings` is left half filled, so a caller should pass a scratch object, as
// Node::update does, and keep its previous settings.
bool readSettings(const ModuleType& type, obs_data_t* data, Settings& settings, std::string& problem) {
  settings.parameters.clear();
  for (const Parameter& parameter : type.parameters) {
    Item item(data, parameter.name.c_str());
    int64_t value = parameter.defaultValue;
    if (item.item != nullptr && (!wholeNumber(item.item, value) || !parameter.accepts(value))) {
      problem = "setting '" + parameter.name + "' is " + describeValue(item.item);
      // As many values as the range is wide means no gaps, and the bounds say it all. With 1, 2,
      // 3, 4, 6, 8, 10 there are 7 values in a range of 10, so they are listed.
      if (parameter.values.size() == static_cast<size_t>(parameter.maximum - parameter.minimum) + 1) {
        problem += ", not a whole number from " + std::to_string(parameter.minimum) + " to " +
                   std::to_string(parameter.maximum);
      } else {
        problem += ", not one of ";
        for (size_t i = 0; i < parameter.values.size(); ++i) {
          problem += (i > 0 ? ", " : "") + std::to_string(parameter.values[i]);
        }
      }
      return false;
    }
    // An absent item takes the table's default, so there is one entry per parameter and the
    // indexes stay in step with type.parameters. The cast loses nothing: a stored value has
    // matched an int32_t by now.
    settings.parameters.push_back(static_cast<int32_t>(value));
  }
  if (type.kind == VEXFX_KIND_EFFECT) {
    Item fit(data, kFitKey);
    // The fallback has to agree with the "pad" in setDefaults.
    settings.fit = VEXFX_FIT_PAD;
    if (fit.item != nullptr) {
      const char* name = obs_data_item_gettype(fit.item) == OBS_DATA_STRING ? obs_data_item_get_string(fit.item) : "";
      const auto found = std::find_if(std::begin(kFits), std::end(kFits),
                                      [&](const FitName& f) { return std::strcmp(f.key, name) == 0; });
      if (found == std::end(kFits)) {
        problem = std::string("setting '") + kFitKey + "' is " + describeValue(fit.item) +
                  ", not \"stretch\", \"pad\" or \"crop\"";
        return false;
      }
      settings.fit = found->fit;
    }
  }
  settings.nativeSize = false;
  if (type.nativeSize) {
    Item native(data, kNativeSizeKey);
    if (native.item != nullptr) {
      if (obs_data_item_gettype(native.item) != OBS_DATA_BOOLEAN) {
        problem =
            std::string("setting '") + kNativeSizeKey + "' is " + describeValue(native.item) + ", not true or false";
        return false;
      }
      settings.nativeSize = obs_data_item_get_bool(native.item);
    }
  }
  // With no item the name stays empty, and Node::open then waits for a choice without opening an
  // instance.
  settings.newsFile.clear();
  if (type.isNews()) {
    Item file(data, kNewsFileKey);
    if (file.item != nullptr) {
      if (obs_data_item_gettype(file.item) != OBS_DATA_STRING) {
        problem = std::string("setting '") + kNewsFileKey + "' is " + describeValue(file.item) + ", not a file name";
        return false;
      }
      settings.newsFile = obs_data_item_get_string(file.item);
    }
  }
  return true;
}

void setDefaults(const ModuleType& type, obs_data_t* data) {
  for (const Parameter& parameter : type.parameters) {
    obs_data_set_default_int(data, parameter.name.c_str(), parameter.defaultValue);
  }
  if (type.kind == VEXFX_KIND_EFFECT) obs_data_set_default_string(data, kFitKey, "pad");
  if (type.nativeSize) obs_data_set_default_bool(data, kNativeSizeKey, false);
  if (type.isNews()) obs_data_set_default_string(data, kNewsFileKey, "");
}

// The caller owns the returned properties.
obs_properties_t* makeProperties(const ModuleType& type) {
  obs_properties_t* properties = obs_properties_create();
  if (type.isNews()) {
    obs_properties_add_path(properties, kNewsFileKey, obs_module_text("NewsFile"), OBS_PATH_FILE,
                            obs_module_text("NewsFileFilter"), nullptr);
  }
  for (const Parameter& parameter : type.parameters) {
    // A hidden parameter still has its default and is still read by readSettings, which keeps the
    // indexes aligned.
    if (!parameter.visible) continue;  // changes nothing in the picture
    obs_property_t* property;
    if (!parameter.names.empty()) {
      property = obs_properties_add_list(properties, parameter.name.c_str(), parameter.label.c_str(),
                                         OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
      for (size_t i = 0; i < parameter.values.size(); ++i) {
        obs_property_list_add_int(property, parameter.names[i].c_str(), parameter.values[i]);
      }
    } else if (static_cast<int64_t>(parameter.values.size()) !=
               static_cast<int64_t>(parameter.maximum) - parameter.minimum + 1) {
      // Values with gaps (1, 2, 3, 4, 6, 8, 10): a slider would offer values the keys never reach.
      property = obs_properties_add_list(properties, parameter.name.c_str(), parameter.label.c_str(),
                                         OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
      for (int32_t value : parameter.values) {
        obs_property_list_add_int(property, std::to_string(value).c_str(), value);
      }
    } else {
      // No gaps here, so each stop of the slider is a value that Parameter::accepts takes.
      property = obs_properties_add_int_slider(properties, parameter.name.c_str(), parameter.label.c_str(),
                                               parameter.minimum, parameter.maximum, 1);
    }
    obs_property_set_long_description(property, parameter.description.c_str());
  }
  if (type.kind == VEXFX_KIND_EFFECT) {
    obs_property_t* fit = obs_properties_add_list(properties, kFitKey, obs_module_text("Fit"), OBS_COMBO_TYPE_LIST,
                                                  OBS_COMBO_FORMAT_STRING);
    for (const FitName& name : kFits) obs_property_list_add_string(fit, obs_module_text(name.textKey), name.key);
    obs_property_set_long_description(fit, obs_module_text("Fit.Description"));
  }
  if (type.nativeSize) {
    obs_property_t* native = obs_properties_add_bool(properties, kNativeSizeKey, obs_module_text("NativeSize"));
    obs_property_set_long_description(native, obs_module_text("NativeSize.Description"));
  }
  return properties;
}

}  // namespace vexfx::obs
