/*
 * Adapts VST 2.4 effect calls to the owned ZelkInstrument, checking ranges and text limits on the
 * way. A block's audio call is opened by beginCall in processEvents and closed by endCall in
 * processReplacing. The editor, when it could be made, is reached through the base's editor
 * pointer and also gets the wheel and content-scale vendor calls.
 */
#include "formats/vst2/ZELK.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "core/DefaultBank.h"
#include "editor/ZELKEdit.h"
#include "formats/vst2/LibraryLocation.h"
#include "formats/vst2/ZELKVstEditor.h"

namespace {
// The argument pair matched for the wheel call, whose opt is passed to the editor's onWheel.
constexpr int32_t kWheelArg1 = fourCharCode('s', 't', 'C', 'A');
constexpr int32_t kWheelArg2 = fourCharCode('W', 'h', 'e', 'e');
// The content-scale call some Windows hosts send: opt is the scale factor of the editor's screen.
constexpr int32_t kContentScaleArg1 = fourCharCode('P', 'r', 'e', 'S');
constexpr int32_t kContentScaleArg2 = fourCharCode('A', 'e', 'C', 's');

// Writes at most limit characters plus a NUL, so dst needs limit + 1 bytes: with limit 8, a longer
// name keeps its first 8 characters in 9 bytes.
void copyText(char* dst, const char* src, size_t limit) {
  std::snprintf(dst, limit + 1, "%s", src);
}
}  // namespace

ZELK::ZELK(HostCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
  instrument_.setEditorLink(this);
  instrument_.setHostLink(&hostEdits_);
  curProgram = 0;

  setNumInputs(0);
  setNumOutputs(2);
  canProcessReplacing();
  programsAreChunks();
  isSynth();
  setUniqueID(kUniqueId);

  // The bank file is looked up beside the directory the base reports.
  instrument_.loadDefaultBank(LibraryLocation::fileBeside(getDirectory(), DefaultBank::kFileName));

  // Without an editor the instance still plays; every editor call checks for it.
  new (std::nothrow) ZELKVstEditor(this, &instrument_);
}

ZELK::~ZELK() {
  // The editor goes first, while everything it may still tell the host about exists.
  editor.reset();
}

ZELKEdit* ZELK::zelkEditor() {
  // The static_cast holds because the constructor only creates a ZELKVstEditor for the base to
  // own.
  auto* e = static_cast<ZELKVstEditor*>(getEditor());
  return e != nullptr ? &e->editor() : nullptr;
}

void ZELK::refreshControls() {
  if (ZELKEdit* e = zelkEditor()) e->refreshControls();
}

void ZELK::open() {
  instrument_.openChipLink();
}

void ZELK::close() {
  instrument_.closeChipLink();
}

void ZELK::suspend() {
  instrument_.suspend();
}

void ZELK::resume() {
  // The constructor marks the effect as a synth, so events are asked for directly; otherwise only
  // when canDo accepts MIDI events, which it does.
  if ((cEffect.flags & kFlagIsSynth) == 0) {
    char what[] = "receiveVstMidiEvent";
    if (canDo(what) != 1) return;
  }
  wantEvents(1);
}

void ZELK::setSampleRate(float rate) {
  // A rate the instrument refuses leaves the base's previous rate in place.
  if (instrument_.setSampleRate(rate)) sampleRate = rate;
}

void ZELK::setProgram(int32_t program) {
  // A program outside 0..kNumPrograms-1 changes neither the instrument nor curProgram.
  if (program < 0 || program >= kNumPrograms) return;
  instrument_.setProgram(program);
  storeField(curProgram, program);
}

void ZELK::setProgramName(char* name) {
  instrument_.setProgramName(name);
}

void ZELK::getProgramName(char* name) {
  char stored[Tone::kNameSize];
  instrument_.getProgramName(stored);
  copyText(name, stored, kMaxProgNameLen);
}

bool ZELK::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
  if (index < 0 || index >= kNumPrograms) return false;
  char stored[Tone::kNameSize];
  instrument_.programNameAt(index, stored);
  copyText(text, stored, kMaxProgNameLen);
  return true;
}

int32_t ZELK::getChunk(void** data, bool isPreset) {
  // The host receives a pointer to the instrument's own bytes.
  if (data == nullptr) return 0;
  const std::span<const uint8_t> chunk = instrument_.getChunk(isPreset);
  // The host only reads the bytes.
  *data = const_cast<uint8_t*>(chunk.data());
  return static_cast<int32_t>(chunk.size());
}

int32_t ZELK::setChunk(void* data, int32_t byteSize, bool isPreset) {
  // Rejecting non-positive sizes before the size_t cast keeps a negative count from becoming a
  // huge length.
  if (data == nullptr || byteSize <= 0) return 0;
  return instrument_.setChunk(static_cast<const uint8_t*>(data), static_cast<size_t>(byteSize), isPreset) ? 1
                                                                                                          : 0;
}

void ZELK::setParameter(int32_t index, float value) {
  instrument_.setParameter(index, value);
}

float ZELK::getParameter(int32_t index) {
  return instrument_.getParameter(index);
}

void ZELK::getParameterLabel(int32_t index, char* label) {
  instrument_.parameterLabel(index, label);
}

void ZELK::getParameterDisplay(int32_t index, char* text) {
  instrument_.parameterDisplay(index, text);
}

void ZELK::getParameterName(int32_t index, char* text) {
  instrument_.parameterName(index, text);
}

void ZELK::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
  // The block's call began with its events (processEvents) and ends here.
  if (outputs == nullptr) {
    // Without output buffers the instrument still runs the block with null channels, so the call
    // still ends.
    instrument_.render(nullptr, nullptr, frames);
  } else {
    instrument_.render(outputs[0], outputs[1], frames);
  }
  instrument_.endCall();
}

int32_t ZELK::processEvents(VstEvents* events) {
  // Called before the null check, so a null list still opens the call that endCall closes.
  instrument_.beginCall();
  if (events == nullptr) return 1;
  // A delta frame outside the coming block (a faulty host sends up to 2^31) would hold back every
  // later write for as long: it is taken at the block's last frame, a negative one at frame 0.
  const int32_t last = std::max(getBlockSize() - 1, 0);
  VstEvent* const* list = events->events;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = list[i];
    // Null entries and non-MIDI events are skipped.
    if (event == nullptr || event->type != kEventMidi) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    instrument_.handleMidi(
        MidiMessage{std::clamp(midi->deltaFrames, 0, last), static_cast<uint8_t>(midi->midiData[0]),
                    static_cast<uint8_t>(midi->midiData[1]), static_cast<uint8_t>(midi->midiData[2])});
  }
  return 1;
}

bool ZELK::getOutputProperties(int32_t index, VstPinProperties* props) {
  // Only outputs 0 and 1 exist; labels count from 1, so index 1 gives "ZELK 2".
  if (index < 0 || index > 1) return false;
  std::snprintf(props->label, sizeof props->label, "ZELK %1d", index + 1);
  props->flags = kPinIsActive | kPinIsStereo;
  return true;
}

bool ZELK::getEffectName(char* name) {
  copyText(name, "RIROre", kMaxEffectNameLen);
  return true;
}

bool ZELK::getVendorString(char* text) {
  copyText(text, "Kiv", kMaxVendorStrLen);
  return true;
}

bool ZELK::getProductString(char* text) {
  copyText(text, "ZELK FM ", kMaxProductStrLen);
  return true;
}

VstIntPtr ZELK::vendorSpecific(int32_t lArg, VstIntPtr lArg2, void* /*ptr*/, float opt) {
  AEffEditor* e = getEditor();
  // Answers 1 only when the editor used the wheel.
  if (e != nullptr && lArg == kWheelArg1 && lArg2 == kWheelArg2) return e->onWheel(opt) ? 1 : 0;
  ZELKEdit* zelk = zelkEditor();
  // The content-scale call needs the ZELKEdit itself; any other vendor call answers 0.
  if (zelk != nullptr && lArg == kContentScaleArg1 && lArg2 == kContentScaleArg2) {
    zelk->setScale(opt);
    return 1;
  }
  return 0;
}

int32_t ZELK::canDo(char* text) {
  // Every capability other than these two answers -1.
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}
