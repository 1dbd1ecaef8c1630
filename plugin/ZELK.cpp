#include "plugin/ZELK.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/FmDriver.h"
#include "editor/ZELKEdit.h"
#include "engine/FmEngine.h"

namespace {
constexpr int32_t kEngineReady = 2;
constexpr int32_t kWheelArg1 = fourCharCode('s', 't', 'C', 'A');
constexpr int32_t kWheelArg2 = fourCharCode('W', 'h', 'e', 'e');

void copyText(char* dst, const char* src, size_t limit) {
  std::snprintf(dst, limit + 1, "%s", src);
}
}  // namespace

ZELK::ZELK(HostCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
  engine = std::make_unique<FmEngine>();
  driver = std::make_unique<FmDriver>(engine.get());

  engine->readyFlag = kEngineReady;
  engine->outputRate = FmEngine::kDefaultOutputRate;
  engine->rebuildTables();
  engine->reset();

  driver->currentProgram = 0;
  driver->applyProgram(0, 0);
  curProgram = 0;

  setNumInputs(0);
  setNumOutputs(2);
  canProcessReplacing();
  programsAreChunks();
  isSynth();
  setUniqueID(kUniqueId);

  loadDefaultBank();

  chunkBuffer = std::make_unique<uint8_t[]>(kChunkBufferSize);

  // Without an editor the instance still plays; every editor call checks for it.
  new (std::nothrow) ZELKEdit(this);

  learnMap.fill(-1);
}

ZELK::~ZELK() {
  driver.reset();
  engine->readyFlag = 0;
  engine.reset();
  chunkBuffer.reset();
}

ZELKEdit* ZELK::zelkEditor() { return static_cast<ZELKEdit*>(getEditor()); }

void ZELK::loadDefaultBank() {
  tickSamples = 0;
  tickRate = FmEngine::kDefaultOutputRate;
}

void ZELK::open() {}

void ZELK::close() {}

void ZELK::suspend() {}

void ZELK::resume() {
  if ((cEffect.flags & kFlagIsSynth) == 0) {
    char what[] = "receiveVstMidiEvent";
    if (canDo(what) != 1) return;
  }
  wantEvents(1);
}

void ZELK::setSampleRate(float rate) {
  tickRate = static_cast<int32_t>(rate);
  sampleRate = rate;
  if (engine->readyFlag == 0) return;
  int32_t saved = engine->readyFlag;
  engine->readyFlag = 0;
  engine->outputRate = tickRate;
  engine->rebuildTables();
  engine->applyRates();
  engine->readyFlag = saved;
}

void ZELK::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
  if (outputs == nullptr || frames <= 0) return;
  engine->render(outputs[0], outputs[1], frames);
}

int32_t ZELK::processEvents(VstEvents* /*events*/) { return 1; }

bool ZELK::getOutputProperties(int32_t index, VstPinProperties* props) {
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
  ZELKEdit* e = zelkEditor();
  if (e != nullptr && lArg == kWheelArg1 && lArg2 == kWheelArg2) return e->onWheel(opt) ? 1 : 0;
  return 0;
}

int32_t ZELK::canDo(char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}
