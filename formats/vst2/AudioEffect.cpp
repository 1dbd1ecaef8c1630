/*
 * Connects the host-visible AEffect record to the C++ object. The free entry functions recover the
 * instance from the record's object field and forward each call, and the constructor fills the
 * record with those entries and its defaults. The host wrappers turn requests into host opcodes,
 * and answer 0 when no callback was given.
 */
#include "formats/vst2/AudioEffect.h"

#include "formats/vst2/AEffEditor.h"

namespace {
AudioEffect* self(AEffect* e) {
  return AudioEffect::fromAeffect(e);
}

VstIntPtr ZELK_VST_CALL dispatchEntry(AEffect* e, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                      float opt) {
  AudioEffect* fx = self(e);
  if (fx == nullptr) return 0;
  // Close bypasses the virtual dispatcher so the instance can run its close hook and then be
  // deleted without any of its member code running afterwards.
  if (opcode == kOpClose) {
    // The instance frees itself on close; nothing may touch it afterwards.
    fx->close();
    delete fx;
    return 1;
  }
  return fx->dispatcher(opcode, index, value, ptr, opt);
}

void ZELK_VST_CALL processEntry(AEffect* e, float** in, float** out, int32_t frames) {
  if (AudioEffect* fx = self(e)) fx->process(in, out, frames);
}

void ZELK_VST_CALL processReplacingEntry(AEffect* e, float** in, float** out, int32_t frames) {
  if (AudioEffect* fx = self(e)) fx->processReplacing(in, out, frames);
}

void ZELK_VST_CALL processDoubleEntry(AEffect* e, double** in, double** out, int32_t frames) {
  if (AudioEffect* fx = self(e)) fx->processDoubleReplacing(in, out, frames);
}

void ZELK_VST_CALL setParameterEntry(AEffect* e, int32_t index, float value) {
  if (AudioEffect* fx = self(e)) fx->setParameter(index, value);
}

float ZELK_VST_CALL getParameterEntry(AEffect* e, int32_t index) {
  AudioEffect* fx = self(e);
  return fx ? fx->getParameter(index) : 0.0f;
}
}  // namespace

AudioEffect::AudioEffect(HostCallback host, int32_t programs, int32_t params)
    : audioMaster(host), numPrograms(programs), numParams(params) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEntry;
  cEffect.process = processEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  // Only replacing is announced; the double entry is installed but stays unannounced until
  // canDoubleReplacing sets its flag.
  cEffect.flags = kFlagCanReplacing;
  cEffect.ioRatio = 1.0f;
  // Lets every entry function find this instance; the record lives inside the instance, so it is
  // valid exactly as long as the instance is.
  cEffect.object = this;
  cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.processDoubleReplacing = processDoubleEntry;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::setEditor(AEffEditor* e) {
  // Destroys any earlier editor; a null argument clears both the editor and the has-editor flag.
  editor.reset(e);
  setFlag(kFlagHasEditor, e != nullptr);
}

VstIntPtr AudioEffect::callHost(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

int32_t AudioEffect::getMasterVersion() {
  VstIntPtr v = callHost(kHostVersion);
  // A zero answer counts as version 1.
  return v != 0 ? static_cast<int32_t>(v) : 1;
}

const char* AudioEffect::getDirectory() {
  return reinterpret_cast<const char*>(callHost(kHostGetDirectory));
}

bool AudioEffect::beginEdit(int32_t index) {
  return callHost(kHostBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(int32_t index) {
  return callHost(kHostEndEdit, index) != 0;
}

void AudioEffect::automate(int32_t index, float value) {
  callHost(kHostAutomate, index, 0, nullptr, value);
}

bool AudioEffect::updateDisplay() {
  return callHost(kHostUpdateDisplay) != 0;
}
