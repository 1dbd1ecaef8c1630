#pragma once
#include "formats/vst2/AudioEffect.h"

// The VST 2.x extensions: MIDI events, identity strings, pins, can-do, vendor calls, and the opcode
// dispatcher. Every opcode a 2.4 instrument receives goes to one small handler; the defaults are the
// interface's published ones.
class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) override;

  virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
  virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
  virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
  virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
  virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*props*/) { return false; }
  virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*props*/) { return false; }
  virtual int32_t getPlugCategory();
  virtual bool setBypass(bool /*on*/) { return false; }
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  virtual VstIntPtr vendorSpecific(int32_t /*lArg*/, VstIntPtr /*lArg2*/, void* /*ptr*/, float /*opt*/) { return 0; }
  // 1 yes, -1 no, 0 don't know.
  virtual int32_t canDo(char* /*text*/) { return 0; }
  virtual int32_t getGetTailSize() { return 0; }
  virtual int32_t getVstVersion() { return kVstVersion; }
  virtual int32_t startProcess() { return 0; }
  virtual int32_t stopProcess() { return 0; }

  // The deprecated request for MIDI events.
  void wantEvents(int32_t filter = 1);
};
