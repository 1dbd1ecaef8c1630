// The UI library's one export, lv2ui_descriptor, and the C entry points that reach the editor.
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>

#include "formats/lv2/Lv2Uris.h"
#include "formats/lv2/ZelkLv2Ui.h"

namespace {
ZelkLv2Ui* self(LV2UI_Handle handle) {
  return static_cast<ZelkLv2Ui*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundle*/, LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  // The host may offer this UI for another plug-in's URI; a null handle refuses it, as does a null
  // from create when required features are missing.
  if (pluginUri == nullptr || std::strcmp(pluginUri, Lv2Uris::kPlugin) != 0) return nullptr;
  return ZelkLv2Ui::create(write, controller, widget, features);
}

void cleanup(LV2UI_Handle handle) {
  // The only place the UI object is destroyed; its destructor closes the editor.
  delete self(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
  return self(handle)->idle();
}

// A static table, so the address handed out by extensionData stays valid for every instance.
const LV2UI_Idle_Interface kIdle = {idle};

// The UI reports no option values; it takes the host's scale factor.
uint32_t getOptions(LV2_Handle, LV2_Options_Option*) {
  return LV2_OPTIONS_ERR_BAD_KEY;
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
  return self(handle)->setOptions(options);
}

const LV2_Options_Interface kOptions = {getOptions, setOptions};

const void* extensionData(const char* uri) {
  // extensionData receives no handle, so both interfaces are shared tables that reach each
  // instance through the handle passed to their functions.
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {Lv2Uris::kUi, instantiate, cleanup, portEvent, extensionData};
}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  // Index 0 is the only UI; any other index yields null, which ends the host's enumeration.
  return index == 0 ? &kDescriptor : nullptr;
}
