/*
 * Implements the plug-in instance: it builds the FM emulation and the driver that plays it,
 * answers the host's program, chunk, parameter and naming calls, and turns incoming MIDI into
 * driver calls. Work that belongs to the audio thread, a program change for MIDI channel 0 and a
 * recording finish asked for from elsewhere, is queued in atomics and done by runPendingRequests
 * at the start of processReplacing and processEvents. processReplacing renders each block, counts
 * its frames for the recorder and runs the driver's tick at an interval derived from the host
 * rate. An open hardware link mutes the emulation, and a default bank file, when found, is loaded
 * during construction.
 */
#include "plugin/ZELK.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "driver/FmDriver.h"
#include "driver/ParameterTable.h"
#include "editor/ZELKEdit.h"
#include "engine/FmEngine.h"
#include "output/GmcInterface.h"
#include "output/Gmcc86.h"
#include "output/S98Logger.h"
#include "plugin/DefaultBank.h"
#include "plugin/ProgramChunk.h"

namespace {
constexpr int32_t kEngineReady = 2;
constexpr int32_t kWheelArg1 = fourCharCode('s', 't', 'C', 'A');
constexpr int32_t kWheelArg2 = fourCharCode('W', 'h', 'e', 'e');
// The content-scale call some Windows hosts send: opt is the scale factor of the editor's screen.
constexpr int32_t kContentScaleArg1 = fourCharCode('P', 'r', 'e', 'S');
constexpr int32_t kContentScaleArg2 = fourCharCode('A', 'e', 'C', 's');
static_assert(ProgramChunk::kBankSize <= ZELK::kChunkBufferSize);

// MIDI status bytes: the command in the high four bits, the channel in the low four.
constexpr uint8_t kCommandMask = 0xF0;
constexpr uint8_t kChannelMask = 0x0F;
constexpr uint8_t kDataMask = 0x7F;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr int32_t kBendCentre = 64;     // high data byte of a centred bend
constexpr int32_t kBendHighStep = 128;  // one step of the high data byte

// After the driver consumes this controller (chip AMS) the editor shows the changed tone.
constexpr int32_t kRefreshingController = 76;
// Recorder controllers that the driver leaves alone.
constexpr int32_t kLoopMarkController = 118;
constexpr int32_t kRecorderController = 119;
constexpr int32_t kRecorderStart = 127;
constexpr int32_t kRecorderFinish = 0;
constexpr double kControllerTop = 127.0;
// The float rates whose whole part the engine computes correctly (NaN fails both comparisons).
constexpr float kLowestRate = static_cast<float>(FmEngine::kLowestOutputRate);
constexpr float kAboveHighestRate = static_cast<float>(FmEngine::kHighestOutputRate + 1);

// snprintf with limit + 1 writes at most limit characters plus the NUL, so dst needs limit + 1
// bytes and longer text is cut.
void copyText(char* dst, const char* src, size_t limit) {
  std::snprintf(dst, limit + 1, "%s", src);
}
}  // namespace

ZELK::ZELK(HostCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
  engine = std::make_unique<FmEngine>();
  driver = std::make_unique<FmDriver>(engine.get());

  // setSampleRate rebuilds tables only while readyFlag is nonzero, so setting it here lets later
  // host rates take effect.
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

  // The editor does not exist yet, so the editor refresh inside setChunk does nothing here.
  loadDefaultBank();

  chunkBuffer = std::make_unique<uint8_t[]>(kChunkBufferSize);

  // Without an editor the instance still plays; every editor call checks for it.
  new (std::nothrow) ZELKEdit(this, hostEdits);

  // -1 marks a controller with no learned parameter.
  learnMap.fill(-1);
}

ZELK::~ZELK() {
  // The editor goes first, while everything it may still tell the host about exists.
  editor.reset();
  // A host that never closed the instance still gets its chip back.
  driver->realChip = nullptr;
  // The link is released only after the driver has stopped pointing at it.
  chipLink.reset();
  driver.reset();
  engine->readyFlag = 0;
  engine.reset();
  chunkBuffer.reset();
}

ZELKEdit* ZELK::zelkEditor() {
  return static_cast<ZELKEdit*>(getEditor());
}

void ZELK::refreshEditor() {
  if (ZELKEdit* e = zelkEditor()) e->refreshControls();
}

Tone& ZELK::hostTone() {
  // hostTone follows curProgram and currentTone the driver's current program; setProgram sets both
  // to the same number.
  return driver->bank[loadField(curProgram)];
}

Tone& ZELK::currentTone() {
  return driver->bank[loadField(driver->currentProgram)];
}

void ZELK::loadDefaultBank() {
  // Tick counting restarts at the default rate until setSampleRate supplies the host's.
  tickSamples = 0;
  tickRate = FmEngine::kDefaultOutputRate;
  std::filesystem::path path = DefaultBank::path(getDirectory());
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  // Only the bank's own bytes are read, however large the declared chunk; a short one is refused by
  // setChunk.
  std::vector<uint8_t> chunk;
  if (DefaultBank::readChunk(in, chunk, ProgramChunk::kBankSize) != DefaultBank::Read::kDone) return;
  setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false);
}

void ZELK::open() {
  if (chipLink != nullptr) return;  // a second open keeps the link it has
  chipLink = Gmcc86::openOpm();
  if (chipLink == nullptr) return;
  driver->realChip = chipLink.get();
  engine->mute = true;  // the real chip alone sounds
}

void ZELK::close() {
  if (chipLink == nullptr) return;
  driver->realChip = nullptr;
  chipLink.reset();
  engine->mute = false;  // with the chip gone the emulation sounds again
}

void ZELK::suspend() {
  finishRecording();
}

void ZELK::startRecording() {
  if (!driver->logger->start()) return;  // a save is copying the log this very moment
  // The recorder's own tick rate, with sampleCount restarted so that stamps count from the start
  // of the recording.
  driver->ticksPerSecond = S98Logger::kTicksPerSecond;
  driver->sampleCount = 0;
  driver->running = true;
}

void ZELK::finishRecording() {
  finishRecordingAt(driver->sampleCount);
}

void ZELK::finishRecordingAt(uint32_t frames) {
  if (!driver->running) return;
  // The clock in use when the recording ends is kept here for saveRecording to pass on with the
  // log.
  recordedClock.store(FmDriver::clockHertz(driver->clockSelect), std::memory_order_relaxed);
  // The frame count becomes a stamp in the recorder's ticks, measured at the engine's output rate.
  driver->logger->finish(S98Logger::timeStamp(frames, driver->ticksPerSecond, engine->outputRate));
  driver->running = false;
}

void ZELK::requestRecordingFinish() {
  // Only raises the flag; the audio thread finishes the recording at its next runPendingRequests.
  finishRequested.store(true, std::memory_order_release);
}

bool ZELK::isRecording() const {
  return driver->logger->isRecording();
}

bool ZELK::canSaveRecording() const {
  return driver->logger->canSave();
}

S98Logger::SaveResult ZELK::saveRecording(const std::filesystem::path& path) {
  return driver->logger->save(path, recordedClock.load(std::memory_order_relaxed));
}

void ZELK::runPendingRequests() {
  driver->runPendingPanic();
  // exchange takes the request and clears it in one step, so a program asked for once is applied
  // once; -1 means none.
  const int32_t program = programRequest.exchange(-1, std::memory_order_acquire);
  if (program >= 0) driver->applyProgram(0, program);
  if (finishRequested.exchange(false, std::memory_order_acquire)) finishRecording();
}

void ZELK::resume() {
  // An instance not flagged as a synth asks for events only when its canDo accepts MIDI events,
  // which it does.
  if ((cEffect.flags & kFlagIsSynth) == 0) {
    char what[] = "receiveVstMidiEvent";
    if (canDo(what) != 1) return;
  }
  wantEvents(1);
}

void ZELK::setSampleRate(float rate) {
  // Other rates overflow the engine's arithmetic or leave it silent; the instance keeps its rate.
  if (!(rate >= kLowestRate && rate < kAboveHighestRate)) return;
  // The rate is truncated: 44,100.5 gives a tickRate of 44,100.
  tickRate = static_cast<int32_t>(rate);
  sampleRate = rate;
  if (engine->readyFlag == 0) return;
  // readyFlag is held at 0 while the tables are rebuilt and then restored to its earlier value.
  int32_t saved = engine->readyFlag;
  engine->readyFlag = 0;
  engine->outputRate = tickRate;
  engine->rebuildTables();
  engine->applyRates();
  engine->readyFlag = saved;
}

void ZELK::setProgram(int32_t program) {
  if (program < 0 || program >= kNumPrograms) return;
  // Stored right away so the name and chunk calls see the new program before the audio thread
  // applies it.
  storeField(driver->currentProgram, program);
  // MIDI channel 0's program and settings belong to the audio thread, which may be rendering now.
  programRequest.store(program, std::memory_order_release);
  storeField(curProgram, program);
  refreshEditor();
}

void ZELK::setProgramName(char* name) {
  Tone& tone = currentTone();
  storeName(tone, name);
  char stored[Tone::kNameSize];
  loadName(tone, stored);
  // Read back after storing, so currentName holds the name as the tone keeps it, not as the host
  // sent it.
  copyText(driver->currentName, stored, sizeof driver->currentName - 1);
}

void ZELK::getProgramName(char* name) {
  char stored[Tone::kNameSize];
  loadName(currentTone(), stored);
  copyText(driver->currentName, stored, sizeof driver->currentName - 1);
  copyText(name, stored, kMaxProgNameLen);
}

bool ZELK::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
  if (index < 0 || index >= kNumPrograms) return false;
  char stored[Tone::kNameSize];
  loadName(driver->bank[index], stored);
  copyText(text, stored, kMaxProgNameLen);
  return true;
}

// The buffer is at least kBankSize bytes, as the static_assert checks, so both forms fit; the host
// gets a pointer into it that the next getChunk overwrites.
int32_t ZELK::getChunk(void** data, bool isPreset) {
  if (data == nullptr) return 0;
  *data = chunkBuffer.get();
  if (isPreset) {
    ProgramChunk::writeRecord(currentTone(), chunkBuffer.get());
    return static_cast<int32_t>(ProgramChunk::kRecordSize);
  }
  ProgramChunk::writeBank(driver->bank, chunkBuffer.get());
  return static_cast<int32_t>(ProgramChunk::kBankSize);
}

int32_t ZELK::setChunk(void* data, int32_t byteSize, bool isPreset) {
  // Returns 0 for a chunk the reader refuses and 1 after a successful read, which also redraws the
  // editor.
  if (data == nullptr || byteSize <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  auto size = static_cast<size_t>(byteSize);
  bool read = isPreset ? ProgramChunk::readProgram(currentTone(), bytes, size)
                       : ProgramChunk::readBank(driver->bank, bytes, size);
  if (!read) return 0;
  refreshEditor();
  return 1;
}

uint8_t ZELK::getToneByte(int32_t index) {
  return driver->getToneByte(index);
}

void ZELK::setToneByte(int32_t index, uint8_t value) {
  driver->setToneByte(index, value);
}

void ZELK::setParameter(int32_t index, float value) {
  ParameterTable::setNormalized(hostTone(), index, value);
}

float ZELK::getParameter(int32_t index) {
  return ParameterTable::getNormalized(hostTone(), index);
}

void ZELK::getParameterLabel(int32_t index, char* label) {
  ParameterTable::label(index, label);
}

void ZELK::getParameterDisplay(int32_t index, char* text) {
  ParameterTable::display(hostTone(), index, text);
}

void ZELK::getParameterName(int32_t index, char* text) {
  ParameterTable::name(index, text);
}

void ZELK::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
  runPendingRequests();
  if (outputs == nullptr || frames <= 0) return;
  engine->render(outputs[0], outputs[1], frames);
  // sampleCount counts every rendered frame and is the time base of the recorder's stamps.
  driver->sampleCount += static_cast<uint32_t>(frames);
  if (driver->realChip != nullptr) driver->realChip->endBlock();
  // At least one frame, so a host rate below 100 Hz cannot stall the loop.
  const int32_t interval = std::max(tickRate / kTicksPerSecond, 1);
  tickSamples += frames;
  // Leftover frames carry over to the next block: with an interval of 480, a 512-frame block ticks
  // once and keeps 32.
  while (tickSamples > interval) {
    tickSamples -= interval;
    driver->tick();
  }
}

int32_t ZELK::processEvents(VstEvents* events) {
  runPendingRequests();
  if (events == nullptr) return 1;
  VstEvent* const* list = events->events;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = list[i];
    // Only MIDI events are handled; other kinds and null entries are skipped.
    if (event == nullptr || event->type != kEventMidi) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    handleMidi(midi->deltaFrames, static_cast<uint8_t>(midi->midiData[0]),
               static_cast<uint8_t>(midi->midiData[1]), static_cast<uint8_t>(midi->midiData[2]));
  }
  return 1;
}

void ZELK::handleMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
  // The event's offset in the block goes to the driver, and a recorder finish uses it to stamp the
  // exact frame.
  driver->eventTime = deltaFrames;
  const int32_t channel = status & kChannelMask;
  const int32_t d1 = data1 & kDataMask;
  const int32_t d2 = data2 & kDataMask;
  switch (status & kCommandMask) {
    case kNoteOff:
      driver->noteOff(channel, d1);
      break;
    case kNoteOn:
      // A note on with velocity 0 counts as a note off.
      if (d2 == 0) {
        driver->noteOff(channel, d1);
      } else {
        driver->noteOn(channel, d1, d2);
      }
      break;
    case kControlChange:
      handleControlChange(channel, d1, d2);
      break;
    case kProgramChange:
      driver->applyProgram(channel, d1);
      break;
    case kPitchBend:
      // Joins the two 7-bit bytes around the centre: high 64 and low 0 give 0, high 0 and low 0
      // give -8192, high 127 and low 127 give 8191.
      driver->setBend(channel, (d2 - kBendCentre) * kBendHighStep + d1);
      break;
    default:
      break;
  }
}

void ZELK::handleControlChange(int32_t channel, int32_t controller, int32_t value) {
  // The driver sees each controller first; only the ones it does not consume go on to the recorder
  // and then to learning.
  if (driver->controlChange(channel, controller, value)) {
    if (controller == kRefreshingController) refreshEditor();
    return;
  }
  if (handleRecorderControl(controller, value)) return;
  learnOrMap(controller, value);
}

bool ZELK::handleRecorderControl(int32_t controller, int32_t value) {
  if (controller == kLoopMarkController) {
    if (driver->running) driver->logger->markLoop();
    return true;
  }
  if (controller != kRecorderController) return false;
  if (value == kRecorderStart) startRecording();
  // The finish is stamped at the event's own frame within the block rather than at the block's
  // start.
  if (value == kRecorderFinish)
    finishRecordingAt(driver->sampleCount + static_cast<uint32_t>(driver->eventTime));
  return true;
}

void ZELK::learnOrMap(int32_t controller, int32_t value) {
  ZELKEdit* e = zelkEditor();
  if (e == nullptr) return;
  // Asking for the target takes the focus away, so one touch of a control learns one controller.
  const int32_t target = e->takeLearnTarget();
  int32_t index = learnMap[controller];
  // A pending target from the editor rebinds this controller; otherwise the value goes to the
  // parameter it was bound to before.
  if (target != -1) {
    learnMap[controller] = target;
    index = target;
  }
  // Scales the 7-bit value to 0..1; e.g. 64 gives 64 / 127, about 0.504.
  setParameter(index, static_cast<float>(value / kControllerTop));
  e->refreshControls();
}

bool ZELK::getOutputProperties(int32_t index, VstPinProperties* props) {
  // Two outputs, index 0 and 1, labelled with the numbers 1 and 2.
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
  // A vendor call is matched on both of its codes; without an editor, both known calls are
  // answered with 0.
  if (e != nullptr && lArg == kWheelArg1 && lArg2 == kWheelArg2) return e->onWheel(opt) ? 1 : 0;
  if (e != nullptr && lArg == kContentScaleArg1 && lArg2 == kContentScaleArg2) {
    e->setScale(opt);
    return 1;
  }
  return 0;
}

int32_t ZELK::canDo(char* text) {
  // Only the two event capabilities are claimed; every other query gets -1.
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}
