/*
 * Routes host opcodes through a compile-time table of small handler functions indexed by opcode
 * number. dispatcher bounds-checks the opcode, packs the remaining arguments into an Args record
 * and calls the handler. The handler checks the pointers its opcode needs, converts argument types
 * and calls the matching virtual on AudioEffectX, AudioEffect or the attached editor. Any opcode
 * without a table entry answers 0, including close, which the entry function in AudioEffect.cpp
 * handles before dispatch.
 */
#include "formats/vst2/AudioEffectX.h"

#include <array>

#include "formats/vst2/AEffEditor.h"

namespace {
// The host's arguments apart from the opcode, passed by reference so every handler shares one
// signature and the table can hold plain function pointers.
struct Args {
  int32_t index;
  VstIntPtr value;
  void* ptr;
  float opt;
};
using Handler = VstIntPtr (*)(AudioEffectX&, const Args&);

// Reinterprets ptr as a character buffer; no size travels with it, so callees must keep within the
// interface's string limits.
char* text(const Args& a) { return static_cast<char*>(a.ptr); }

// The comma operator runs the void call and then yields 0.
VstIntPtr onOpen(AudioEffectX& fx, const Args&) { return fx.open(), 0; }
VstIntPtr onSetProgram(AudioEffectX& fx, const Args& a) {
  // Program numbers outside 0 to numPrograms-1 are ignored; e.g. with 128 programs, a value of 128
  // or -1 leaves the current program unchanged.
  if (a.value >= 0 && a.value < fx.getAeffect()->numPrograms) fx.setProgram(static_cast<int32_t>(a.value));
  return 0;
}
VstIntPtr onGetProgram(AudioEffectX& fx, const Args&) { return fx.getProgram(); }
VstIntPtr onSetProgramName(AudioEffectX& fx, const Args& a) {
  if (a.ptr) fx.setProgramName(text(a));
  return 0;
}
VstIntPtr onGetProgramName(AudioEffectX& fx, const Args& a) {
  if (a.ptr) fx.getProgramName(text(a));
  return 0;
}
VstIntPtr onGetParamLabel(AudioEffectX& fx, const Args& a) {
  if (a.ptr) fx.getParameterLabel(a.index, text(a));
  return 0;
}
VstIntPtr onGetParamDisplay(AudioEffectX& fx, const Args& a) {
  if (a.ptr) fx.getParameterDisplay(a.index, text(a));
  return 0;
}
VstIntPtr onGetParamName(AudioEffectX& fx, const Args& a) {
  if (a.ptr) fx.getParameterName(a.index, text(a));
  return 0;
}
VstIntPtr onSetSampleRate(AudioEffectX& fx, const Args& a) { return fx.setSampleRate(a.opt), 0; }
VstIntPtr onSetBlockSize(AudioEffectX& fx, const Args& a) {
  return fx.setBlockSize(static_cast<int32_t>(a.value)), 0;
}
VstIntPtr onMainsChanged(AudioEffectX& fx, const Args& a) {
  // A nonzero value turns processing on (resume); zero turns it off (suspend).
  if (a.value != 0) {
    fx.resume();
  } else {
    fx.suspend();
  }
  return 0;
}
VstIntPtr onEditGetRect(AudioEffectX& fx, const Args& a) {
  AEffEditor* e = fx.getEditor();
  // Answers 1 only when an editor exists and it stored its rectangle pointer through ptr; the
  // rectangle stays owned by the editor.
  return e && e->getRect(static_cast<ERect**>(a.ptr)) ? 1 : 0;
}
VstIntPtr onEditOpen(AudioEffectX& fx, const Args& a) {
  AEffEditor* e = fx.getEditor();
  return e && e->open(a.ptr) ? 1 : 0;
}
VstIntPtr onEditClose(AudioEffectX& fx, const Args&) {
  if (AEffEditor* e = fx.getEditor()) e->close();
  return 0;
}
VstIntPtr onEditIdle(AudioEffectX& fx, const Args&) {
  if (AEffEditor* e = fx.getEditor()) e->idle();
  return 0;
}
VstIntPtr onIdentify(AudioEffectX&, const Args&) { return fourCharCode('N', 'v', 'E', 'f'); }
VstIntPtr onGetChunk(AudioEffectX& fx, const Args& a) {
  // A nonzero index asks for one program, zero for the whole bank; the callee stores its data
  // pointer through ptr and returns the byte count.
  return a.ptr ? fx.getChunk(static_cast<void**>(a.ptr), a.index != 0) : 0;
}
VstIntPtr onSetChunk(AudioEffectX& fx, const Args& a) {
  // value carries the chunk's byte size and index carries the one-program flag, as for getChunk.
  return fx.setChunk(a.ptr, static_cast<int32_t>(a.value), a.index != 0);
}
VstIntPtr onProcessEvents(AudioEffectX& fx, const Args& a) {
  return a.ptr ? fx.processEvents(static_cast<VstEvents*>(a.ptr)) : 0;
}
VstIntPtr onCanBeAutomated(AudioEffectX& fx, const Args& a) { return fx.canParameterBeAutomated(a.index); }
VstIntPtr onString2Parameter(AudioEffectX& fx, const Args& a) { return fx.string2parameter(a.index, text(a)); }
VstIntPtr onGetProgramNameIndexed(AudioEffectX& fx, const Args& a) {
  // The opcode carries the category in value and the program in index, so the two swap places in
  // the call.
  return a.ptr ? fx.getProgramNameIndexed(static_cast<int32_t>(a.value), a.index, text(a)) : 0;
}
VstIntPtr onGetInputProperties(AudioEffectX& fx, const Args& a) {
  return a.ptr ? fx.getInputProperties(a.index, static_cast<VstPinProperties*>(a.ptr)) : 0;
}
VstIntPtr onGetOutputProperties(AudioEffectX& fx, const Args& a) {
  return a.ptr ? fx.getOutputProperties(a.index, static_cast<VstPinProperties*>(a.ptr)) : 0;
}
VstIntPtr onGetPlugCategory(AudioEffectX& fx, const Args&) { return fx.getPlugCategory(); }
VstIntPtr onSetBypass(AudioEffectX& fx, const Args& a) { return fx.setBypass(a.value != 0); }
VstIntPtr onGetEffectName(AudioEffectX& fx, const Args& a) { return a.ptr ? fx.getEffectName(text(a)) : 0; }
VstIntPtr onGetVendorString(AudioEffectX& fx, const Args& a) { return a.ptr ? fx.getVendorString(text(a)) : 0; }
VstIntPtr onGetProductString(AudioEffectX& fx, const Args& a) {
  return a.ptr ? fx.getProductString(text(a)) : 0;
}
VstIntPtr onGetVendorVersion(AudioEffectX& fx, const Args&) { return fx.getVendorVersion(); }
VstIntPtr onVendorSpecific(AudioEffectX& fx, const Args& a) {
  return fx.vendorSpecific(a.index, a.value, a.ptr, a.opt);
}
VstIntPtr onCanDo(AudioEffectX& fx, const Args& a) { return a.ptr ? fx.canDo(text(a)) : 0; }
VstIntPtr onGetTailSize(AudioEffectX& fx, const Args&) { return fx.getGetTailSize(); }
VstIntPtr onGetVstVersion(AudioEffectX& fx, const Args&) { return fx.getVstVersion(); }
VstKeyCode keyOf(const Args& a) {
  // Opcodes 59 and 60 carry the character in index, the virtual key in value and the modifier bits
  // in opt; the casts keep the low 8 bits of value and truncate opt towards zero, e.g. opt 9.0
  // gives modifier 9, which is shift plus control.
  return VstKeyCode{a.index, static_cast<uint8_t>(a.value), static_cast<uint8_t>(a.opt)};
}
VstIntPtr onEditKeyDown(AudioEffectX& fx, const Args& a) {
  VstKeyCode key = keyOf(a);
  AEffEditor* e = fx.getEditor();
  // A key the editor does not take answers 0, which leaves it to the host.
  return e && e->onKeyDown(key) ? 1 : 0;
}
VstIntPtr onEditKeyUp(AudioEffectX& fx, const Args& a) {
  VstKeyCode key = keyOf(a);
  AEffEditor* e = fx.getEditor();
  return e && e->onKeyUp(key) ? 1 : 0;
}
VstIntPtr onStartProcess(AudioEffectX& fx, const Args&) { return fx.startProcess(); }
VstIntPtr onStopProcess(AudioEffectX& fx, const Args&) { return fx.stopProcess(); }

// Opcodes without a handler (deprecated, offline, speaker arrangements, MIDI program names, ...)
// answer 0, which the interface defines as "not supported".
constexpr int kOpcodeCount = 80;
// Built at compile time: value-initialised entries are null, and each opcode value indexes its own
// handler, so the largest handled opcode, 72, must stay below kOpcodeCount.
constexpr std::array<Handler, kOpcodeCount> makeTable() {
  std::array<Handler, kOpcodeCount> t{};
  t[kOpOpen] = onOpen;
  t[kOpSetProgram] = onSetProgram;
  t[kOpGetProgram] = onGetProgram;
  t[kOpSetProgramName] = onSetProgramName;
  t[kOpGetProgramName] = onGetProgramName;
  t[kOpGetParamLabel] = onGetParamLabel;
  t[kOpGetParamDisplay] = onGetParamDisplay;
  t[kOpGetParamName] = onGetParamName;
  t[kOpSetSampleRate] = onSetSampleRate;
  t[kOpSetBlockSize] = onSetBlockSize;
  t[kOpMainsChanged] = onMainsChanged;
  t[kOpEditGetRect] = onEditGetRect;
  t[kOpEditOpen] = onEditOpen;
  t[kOpEditClose] = onEditClose;
  t[kOpEditIdle] = onEditIdle;
  t[kOpIdentify] = onIdentify;
  t[kOpGetChunk] = onGetChunk;
  t[kOpSetChunk] = onSetChunk;
  t[kOpProcessEvents] = onProcessEvents;
  t[kOpCanBeAutomated] = onCanBeAutomated;
  t[kOpString2Parameter] = onString2Parameter;
  t[kOpGetProgramNameIndexed] = onGetProgramNameIndexed;
  t[kOpGetInputProperties] = onGetInputProperties;
  t[kOpGetOutputProperties] = onGetOutputProperties;
  t[kOpGetPlugCategory] = onGetPlugCategory;
  t[kOpSetBypass] = onSetBypass;
  t[kOpGetEffectName] = onGetEffectName;
  t[kOpGetVendorString] = onGetVendorString;
  t[kOpGetProductString] = onGetProductString;
  t[kOpGetVendorVersion] = onGetVendorVersion;
  t[kOpVendorSpecific] = onVendorSpecific;
  t[kOpCanDo] = onCanDo;
  t[kOpGetTailSize] = onGetTailSize;
  t[kOpGetVstVersion] = onGetVstVersion;
  t[kOpEditKeyDown] = onEditKeyDown;
  t[kOpEditKeyUp] = onEditKeyUp;
  t[kOpStartProcess] = onStartProcess;
  t[kOpStopProcess] = onStopProcess;
  return t;
}
constexpr std::array<Handler, kOpcodeCount> kHandlers = makeTable();
}  // namespace

VstIntPtr AudioEffectX::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  // Negative, too large or unhandled opcodes answer 0 without touching the object's state.
  if (opcode < 0 || opcode >= kOpcodeCount || kHandlers[opcode] == nullptr) return 0;
  return kHandlers[opcode](*this, Args{index, value, ptr, opt});
}

int32_t AudioEffectX::getPlugCategory() {
  // Derived from the synth flag alone: after isSynth(true) the answer is the synth category,
  // otherwise unknown.
  return (cEffect.flags & kFlagIsSynth) != 0 ? kCategorySynth : kCategoryUnknown;
}

// Sends the host's want-MIDI request with filter as its value; the host's answer is dropped.
void AudioEffectX::wantEvents(int32_t filter) { callHost(kHostWantMidi, 0, filter); }
