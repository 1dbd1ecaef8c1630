// The library's one export, lv2_descriptor, and the C entry points that reach the instance.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>

#include "formats/lv2/Lv2Uris.h"
#include "formats/lv2/ZelkLv2.h"

namespace {
// The handle is the pointer ZelkLv2::create returned from instantiate, cast back.
ZelkLv2* self(LV2_Handle handle) {
  return static_cast<ZelkLv2*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
  return ZelkLv2::create(rate, bundlePath, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  self(handle)->connect(port, data);
}

// Activation needs nothing; deactivation is passed on to the instance.
void activate(LV2_Handle /*handle*/) {}

void run(LV2_Handle handle, uint32_t frames) {
  self(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
  self(handle)->deactivate();
}

// Frees the instance the host received from instantiate; the host makes no further call with this
// handle.
void cleanup(LV2_Handle handle) {
  delete self(handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  return self(handle)->save(store, state);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  return self(handle)->restore(retrieve, state);
}

// Fields in LV2_State_Interface order: save, then restore.
const LV2_State_Interface kStateInterface = {save, restore};

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  return self(handle)->work(respond, respondHandle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* body) {
  return self(handle)->workResponse(size, body);
}

// The third field, end_run, is null: no call is wanted at the end of each run.
const LV2_Worker_Interface kWorkerInterface = {work, workResponse, nullptr};

// Whole URIs are compared; any other extension gets null, which the host reads as not provided.
const void* extensionData(const char* uri) {
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &kWorkerInterface;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {Lv2Uris::kPlugin, instantiate, connectPort,  activate, run,
                                    deactivate,       cleanup,     extensionData};
}  // namespace

// The library holds one plug-in; a host asks for indices from 0 until it gets null.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
