/*
 * Connects host calls to the engine, the driver and the recorder. Other threads leave requests in
 * atomics: the chip link, the mute, channel 0's program and the learn target. beginCall carries
 * these out at the start of each audio call, in the order link, mute, panic, program, then a
 * pending recording finish. MIDI controllers go first to the driver, then to the recorder
 * controls, then to MIDI learn. render advances the engine, recorder and real chip, then runs the
 * driver's tick once per tickRate_ / 100 frames. A closed chip link is freed only through the
 * handshake over linkRequest_ and linkInUse_.
 */
#include "core/ZelkInstrument.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/DefaultBank.h"
#include "core/ProgramChunk.h"
#include "driver/FmDriver.h"
#include "driver/ParameterTable.h"
#include "driver/ToneFile.h"
#include "driver/ToneRipper.h"
#include "engine/FmEngine.h"
#include "output/GmcInterface.h"
#include "output/Gmcc86.h"
#include "output/LogReader.h"
#include "output/S98Writer.h"
#include "output/VgmWriter.h"

namespace {
// The value written to the engine's ready flag. setSampleRate rebuilds rates only while the flag
// is non-zero, and the destructor clears it.
constexpr int32_t kEngineReady = 2;
// A whole bank must fit a chunk buffer: 9,088 bytes against 32,768.
static_assert(ProgramChunk::kBankSize <= ZelkInstrument::kChunkBufferSize);
// The editor's tone byte indexes are the parameter table's.
static_assert(EditorModel::kCon == ParameterTable::kCon && EditorModel::kFl == ParameterTable::kFl &&
              EditorModel::kAms == ParameterTable::kAms && EditorModel::kPms == ParameterTable::kPms &&
              EditorModel::kNfrq == ParameterTable::kNfq && EditorModel::kNoise == ParameterTable::kNoiseEn &&
              EditorModel::kLfrq == ParameterTable::kSpd && EditorModel::kAmd == ParameterTable::kAmd &&
              EditorModel::kPmd == ParameterTable::kPmd);
// The editor's per-operator layout must match the table's, so the editor's offsets address the
// same tone bytes.
static_assert(EditorModel::kFirstOperator == ParameterTable::kFirstOperator &&
              EditorModel::kPerOperator == ParameterTable::kPerOperator &&
              EditorModel::kOperatorFields == ParameterTable::kOpAme &&
              EditorModel::kOpAmsEn == ParameterTable::kOpAme);
static_assert(EditorModel::kSlotBitFirst == ParameterTable::kSlotBitFirst &&
              EditorModel::kWaveFirst == ParameterTable::kWaveFirst &&
              EditorModel::kConFirst == ParameterTable::kConFirst);

// MIDI status bytes: the command in the high four bits, the channel in the low four.
constexpr uint8_t kCommandMask = 0xF0;
// Data bytes are masked to seven bits, so controller numbers always index the 128 entries of
// learnMap_.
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
// Controller 119 starts a recording at 127 and finishes it at 0; any other value is consumed and
// does nothing.
constexpr int32_t kRecorderController = 119;
constexpr int32_t kRecorderStart = 127;
constexpr int32_t kRecorderFinish = 0;
// Maps a controller value onto 0..1: 127 gives 1.0, and 64 gives about 0.504.
constexpr double kControllerTop = 127.0;
// The float rates whose whole part the engine computes correctly (NaN fails both comparisons).
constexpr float kLowestRate = static_cast<float>(FmEngine::kLowestOutputRate);
// One above the highest rate, so any float below it truncates to at most the highest rate.
constexpr float kAboveHighestRate = static_cast<float>(FmEngine::kHighestOutputRate + 1);
}  // namespace

// The recorder is attached before the first applyProgram, and the engine is flagged ready and
// given its tables before reset. tickRate_ starts equal to the engine's rate.
ZelkInstrument::ZelkInstrument()
    : engine_(std::make_unique<FmEngine>()),
      driver_(std::make_unique<FmDriver>(engine_.get())),
      recorder_(std::make_unique<RegisterRecorder>()) {
  driver_->setRecorder(recorder_.get());
  engine_->readyFlag = kEngineReady;
  engine_->outputRate = FmEngine::kDefaultOutputRate;
  engine_->rebuildTables();
  engine_->reset();
  driver_->setCurrentProgram(0);
  driver_->applyProgram(0, 0);
  tickRate_ = FmEngine::kDefaultOutputRate;
  // -1 marks every controller as not yet learned.
  learnMap_.fill(-1);
}

ZelkInstrument::~ZelkInstrument() {
  // An instance whose host never closed it still gives its chip back; no call runs any more.
  driver_->setRealChip(nullptr);
  chipLink_.reset();
  retiredLink_.reset();
  // The driver goes before the engine's flag is cleared; the engine itself is freed last, with the
  // members.
  driver_.reset();
  engine_->readyFlag = 0;
}

// A reference into the driver's bank, chosen by whatever the current program is at the moment of
// the call.
Tone& ZelkInstrument::currentTone() const {
  return driver_->bank()[driver_->currentProgram()];
}

void ZelkInstrument::refreshEditor() {
  if (editorLink_ != nullptr) editorLink_->refreshControls();
}

void ZelkInstrument::loadDefaultBank(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  // Only the bank's own bytes are read, however large the declared chunk; a short one is refused by
  // setChunk.
  std::vector<uint8_t> chunk;
  // The limit is the bank size, so a huge declared chunk costs at most 9,088 bytes.
  if (DefaultBank::readChunk(in, chunk, ProgramChunk::kBankSize) != DefaultBank::Read::kDone) return;
  setChunk(chunk.data(), chunk.size(), false);
}

bool ZelkInstrument::setSampleRate(float rate) {
  // Other rates overflow the engine's arithmetic or leave it silent; the instance keeps its rate.
  if (!(rate >= kLowestRate && rate < kAboveHighestRate)) return false;
  // Truncated: 48,000.5 becomes 48,000, and the tick interval derives from this whole value.
  tickRate_ = static_cast<int32_t>(rate);
  // Before the engine is ready, only the rate is kept, for the tick interval.
  if (engine_->readyFlag == 0) return true;
  engine_->changeRates(tickRate_, engine_->chipRate);
  return true;
}

void ZelkInstrument::openChipLink() {
  // A closed link that no call holds any more gives its chip back first, so this open can claim it.
  releaseRetiredLink();
  // A second open keeps the link it has.
  if (chipLink_ == nullptr) openChipLink(Gmcc86::openOpm());
}

void ZelkInstrument::openChipLink(std::unique_ptr<GmcInterface> link) {
  releaseRetiredLink();
  // A second open, or a null link, changes nothing; the link passed in is then destroyed with the
  // parameter.
  if (chipLink_ != nullptr || link == nullptr) return;
  chipLink_ = std::move(link);
  // The mute is requested before the link. beginCall reads the link first, then the mute.
  muteRequest_.store(kMute, std::memory_order_release);  // the real chip alone sounds
  linkRequest_.store(chipLink_.get());
}

void ZelkInstrument::closeChipLink() {
  if (chipLink_ != nullptr) {
    // The request is cleared first, so any takeUpChipLink from now on hands the driver no link.
    linkRequest_.store(nullptr);
    muteRequest_.store(kSound, std::memory_order_release);  // with the chip gone the emulation sounds again
    // A call holds at most one link: of this one and one closed earlier, the one it does not hold goes.
    if (retiredLink_ != nullptr && linkInUse_.load() == retiredLink_.get()) {
      chipLink_.reset();
    } else {
      retiredLink_ = std::move(chipLink_);
    }
  }
  releaseRetiredLink();
}

// Also run by openChipLink, closeChipLink and suspend, so a retired link outlives its last call
// only until the next of these.
void ZelkInstrument::releaseRetiredLink() {
  // Sequentially consistent with takeUpChipLink: once the request no longer names the link, a call
  // that announces it afterwards reads the request again and lets it go.
  if (retiredLink_ != nullptr && linkInUse_.load() != retiredLink_.get()) retiredLink_.reset();
}

void ZelkInstrument::takeUpChipLink() {
  GmcInterface* link = linkRequest_.load();
  // Announce, then re-read. If the control thread changed the request in between, the loop
  // announces the new link instead. Either closeChipLink or releaseRetiredLink then sees the
  // announced pointer and keeps that link, or this thread sees the new request.
  for (;;) {
    linkInUse_.store(link);
    GmcInterface* const again = linkRequest_.load();
    if (again == link) break;
    link = again;
  }
  // Run at every call, so the driver may be handed null when no link is open.
  driver_->setRealChip(link);
}

void ZelkInstrument::suspend() {
  finishRecording();
  releaseRetiredLink();
}

void ZelkInstrument::beginCall() {
  takeUpChipLink();
  // The engine's mute belongs to the audio thread, which also sets it by controller 122.
  const int32_t mute = muteRequest_.exchange(kNoRequest, std::memory_order_acquire);
  if (mute != kNoRequest) engine_->mute = mute == kMute;
  driver_->runPendingPanic();
  // -1 means no request. The exchange leaves -1 behind, so a program is applied once, and only the
  // latest request survives.
  const int32_t program = programRequest_.exchange(-1, std::memory_order_acquire);
  if (program >= 0) driver_->applyProgram(0, program);
  recorder_->runPendingFinish(FmDriver::clockHertz(driver_->clockSelect()));
}

void ZelkInstrument::processEvents(std::span<const MidiMessage> events) {
  beginCall();
  for (const MidiMessage& event : events) handleMidi(event);
}

void ZelkInstrument::handleMidi(const MidiMessage& event) {
  // Set before each message, so the driver and recorder work at that message's frame in the block.
  driver_->setEventTime(event.frame);
  const int32_t channel = event.status & kChannelMask;
  const int32_t d1 = event.data1 & kDataMask;
  const int32_t d2 = event.data2 & kDataMask;
  switch (event.status & kCommandMask) {
    case kNoteOff:
      driver_->noteOff(channel, d1);
      break;
    case kNoteOn:
      // A note-on with velocity 0 is a note-off, as MIDI defines it.
      if (d2 == 0) {
        driver_->noteOff(channel, d1);
      } else {
        driver_->noteOn(channel, d1, d2);
      }
      break;
    case kControlChange:
      handleControlChange(channel, d1, d2);
      break;
    case kProgramChange:
      driver_->applyProgram(channel, d1);
      break;
    case kPitchBend:
      // A 14-bit bend centred on zero: 64/0 gives 0, 127/127 gives 8,191, and 0/0 gives -8,192.
      driver_->setBend(channel, (d2 - kBendCentre) * kBendHighStep + d1);
      break;
    default:
      break;
  }
}

void ZelkInstrument::handleControlChange(int32_t channel, int32_t controller, int32_t value) {
  // The driver answers true when it consumed the controller; only unconsumed ones go on.
  if (driver_->controlChange(channel, controller, value)) {
    if (controller == kRefreshingController) refreshEditor();
    return;
  }
  if (handleRecorderControl(controller, value)) return;
  learnOrMap(controller, value);
}

bool ZelkInstrument::handleRecorderControl(int32_t controller, int32_t value) {
  if (controller == kLoopMarkController) {
    recorder_->markLoop(driver_->eventTime());
    return true;
  }
  if (controller != kRecorderController) return false;
  if (value == kRecorderStart) startRecording();
  if (value == kRecorderFinish)
    recorder_->finish(driver_->eventTime(), FmDriver::clockHertz(driver_->clockSelect()));
  return true;
}

void ZelkInstrument::learnOrMap(int32_t controller, int32_t value) {
  if (editorLink_ == nullptr) return;
  // Taking the target ends the editor's arming, so one touch of a control learns one controller.
  const int32_t target = takeLearnTarget();
  // The index is 0..127 thanks to the data mask.
  int32_t index = learnMap_[controller];
  if (target != -1) {
    learnMap_[controller] = target;
    index = target;
  }
  // When nothing is learned, index is -1 and is passed on as it is.
  editorLink_->setLearnedParameter(index, static_cast<float>(value / kControllerTop));
  editorLink_->refreshControls();
}

void ZelkInstrument::render(float* left, float* right, int32_t frames) {
  beginCall();
  // beginCall runs even for an empty block, so requests do not wait for a block with frames.
  if (left == nullptr || right == nullptr || frames <= 0) return;
  engine_->render(left, right, frames);
  recorder_->advance(frames);
  if (driver_->realChip() != nullptr) driver_->realChip()->endBlock();
  // At least one frame, so a host rate below 100 Hz cannot stall the loop.
  const int32_t interval = std::max(tickRate_ / kTicksPerSecond, 1);
  tickSamples_ += frames;
  // The comparison is strict. With 256-frame blocks the count goes 256, then 512, which ticks and
  // leaves 71, then 327. A count exactly equal to the interval waits for more frames.
  while (tickSamples_ > interval) {
    tickSamples_ -= interval;
    driver_->tick();
  }
}

void ZelkInstrument::endCall() {
  // Between calls the audio thread holds no link: a close may free it now.
  linkInUse_.store(nullptr);
}

void ZelkInstrument::setParameter(int32_t index, float value) {
  ParameterTable::setNormalized(currentTone(), index, value);
}

float ZelkInstrument::getParameter(int32_t index) const {
  return ParameterTable::getNormalized(currentTone(), index);
}

void ZelkInstrument::parameterLabel(int32_t index, char* text) const {
  ParameterTable::label(index, text);
}

void ZelkInstrument::parameterDisplay(int32_t index, char* text) const {
  ParameterTable::display(currentTone(), index, text);
}

void ZelkInstrument::parameterName(int32_t index, char* text) const {
  ParameterTable::name(index, text);
}

void ZelkInstrument::setProgram(int32_t program) {
  if (program < 0 || program >= kNumPrograms) return;
  // The current program changes at once for parameters and names; the channel's program waits for
  // beginCall.
  driver_->setCurrentProgram(program);
  // MIDI channel 0's program and settings belong to the audio thread, which may be rendering now.
  programRequest_.store(program, std::memory_order_release);
  refreshEditor();
}

void ZelkInstrument::followProgram(int32_t program) {
  if (program < 0 || program >= kNumPrograms) return;
  driver_->setCurrentProgram(program);
  refreshEditor();
}

int32_t ZelkInstrument::program() const {
  return driver_->currentProgram();
}

void ZelkInstrument::setProgramName(const char* name) {
  // The lock serialises writers of the driver's one name copy across host threads.
  const std::lock_guard<std::mutex> hold(hostCallLock_);
  Tone& tone = currentTone();
  storeName(tone, name);
  char stored[Tone::kNameSize];
  // The name is read back, so the driver's copy shows the stored form of at most 15 characters.
  loadName(tone, stored);
  driver_->setCurrentName(stored);
}

void ZelkInstrument::getProgramName(char (&name)[Tone::kNameSize]) {
  const std::lock_guard<std::mutex> hold(hostCallLock_);
  loadName(currentTone(), name);
  driver_->setCurrentName(name);
}

void ZelkInstrument::programNameAt(int32_t index, char (&name)[Tone::kNameSize]) const {
  loadName(driver_->bank()[index], name);
}

uint8_t ZelkInstrument::getToneByte(int32_t index) const {
  return driver_->getToneByte(index);
}

void ZelkInstrument::setToneByte(int32_t index, uint8_t value) {
  driver_->setToneByte(index, value);
}

int32_t ZelkInstrument::toneByteTop(int32_t index) const {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  // Answers 0 for an index with no table entry.
  return e != nullptr ? e->top : 0;
}

uint8_t* ZelkInstrument::chunkBufferOfThisThread() {
  const std::lock_guard<std::mutex> hold(hostCallLock_);
  const std::thread::id caller = std::this_thread::get_id();
  // Unused slots have lastUse 0, so they win the least-use comparison. With lastUse {5, 3, 0, ...}
  // and a new caller, slot 2 is chosen. Once all eight are used, the least recent owner's bytes
  // are overwritten.
  ChunkSlot* slot = &chunkSlots_[0];
  for (ChunkSlot& s : chunkSlots_) {
    if (s.lastUse != 0 && s.owner == caller) {
      slot = &s;
      break;
    }
    if (s.lastUse < slot->lastUse) slot = &s;
  }
  slot->owner = caller;
  // The counter rises on each call, so the latest user holds the largest value.
  slot->lastUse = ++chunkCalls_;
  // Each buffer is made at first use and kept for the instance's life.
  if (slot->buffer == nullptr) slot->buffer = std::make_unique<uint8_t[]>(kChunkBufferSize);
  return slot->buffer.get();
}

int32_t ZelkInstrument::chunkBufferCount() {
  const std::lock_guard<std::mutex> hold(hostCallLock_);
  return static_cast<int32_t>(std::count_if(chunkSlots_.begin(), chunkSlots_.end(),
                                            [](const ChunkSlot& s) { return s.buffer != nullptr; }));
}

std::span<const uint8_t> ZelkInstrument::getChunk(bool preset) {
  // The host reads the bytes after the call returns: only this thread writes this buffer.
  uint8_t* const buffer = chunkBufferOfThisThread();
  if (preset) {
    ProgramChunk::writeRecord(currentTone(), buffer);
    return {buffer, ProgramChunk::kRecordSize};
  }
  ProgramChunk::writeBank(driver_->bank(), buffer);
  return {buffer, ProgramChunk::kBankSize};
}

bool ZelkInstrument::setChunk(const uint8_t* data, size_t size, bool preset) {
  if (data == nullptr || size == 0) return false;
  // A preset reads into the current tone only, and a bank reads all 128 tones; either refuses
  // short data.
  const bool read = preset ? ProgramChunk::readProgram(currentTone(), data, size)
                           : ProgramChunk::readBank(driver_->bank(), data, size);
  if (!read) return false;
  refreshEditor();
  return true;
}

void ZelkInstrument::requestPanic() {
  driver_->requestPanic();
}

void ZelkInstrument::startRecording() {
  recorder_->start(engine_->outputRate);  // refused only while a save reads the log
}

void ZelkInstrument::finishRecording() {
  // Ends at frame 0 with the chip clock of the current clock selection.
  recorder_->finish(0, FmDriver::clockHertz(driver_->clockSelect()));
}

void ZelkInstrument::requestRecordingFinish() {
  recorder_->requestFinish();
}

bool ZelkInstrument::isRecording() const {
  return recorder_->isRecording();
}

bool ZelkInstrument::canSaveRecording() const {
  return recorder_->canSave();
}

RegisterRecorder::SaveResult ZelkInstrument::saveLog(const std::filesystem::path& path) {
  // Any name that is not a VGM name is saved as S98.
  if (!VgmWriter::isVgmName(path)) return saveLog(path, S98Writer());
  char name[Tone::kNameSize];
  programNameAt(0, name);
  // Program 0's name and the current date go into the track information; the file name decides
  // compression.
  return saveLog(path, VgmWriter({name, VgmWriter::today()}, VgmWriter::isCompressedName(path)));
}

RegisterRecorder::SaveResult ZelkInstrument::saveLog(const std::filesystem::path& path,
                                                     const LogWriter& writer) {
  return recorder_->save(path, writer);
}

void ZelkInstrument::beginEdit(int32_t index) {
  if (hostLink_ != nullptr) hostLink_->beginEdit(index);
}

void ZelkInstrument::endEdit(int32_t index) {
  if (hostLink_ != nullptr) hostLink_->endEdit(index);
}

int32_t ZelkInstrument::parameterOf(int32_t index) const {
  return ParameterTable::parameterOf(index);
}

void ZelkInstrument::performEdit(int32_t index, float normalised) {
  if (hostLink_ != nullptr) hostLink_->performEdit(index, normalised);
}

void ZelkInstrument::stateChanged() {
  if (hostLink_ != nullptr) hostLink_->stateChanged();
}

void ZelkInstrument::programName(char (&name)[kNameSize]) const {
  loadName(currentTone(), name);
}

namespace {
// A tone file result (0, or kind * 2^28 + line) in the editor's terms.
EditorModel::ToneFileResult toneFileResult(int32_t result) {
  using Kind = EditorModel::ToneFileResult::Kind;
  constexpr int32_t kLineBits = 0xFFFF;
  // The kind is everything above the low 16 bits, and the line is the low 16 bits.
  const int32_t kind = result & ~kLineBits;
  const int32_t line = result & kLineBits;
  if (kind == 0) return {Kind::kDone, line};
  if (kind == ToneFile::result(ToneFile::kCannotOpen, 0)) return {Kind::kCannotOpen, line};
  if (kind == ToneFile::result(ToneFile::kSyntax, 0)) return {Kind::kSyntax, line};
  if (kind == ToneFile::result(ToneFile::kTooFewParameters, 0)) return {Kind::kTooFewParameters, line};
  if (kind == ToneFile::result(ToneFile::kCannotWrite, 0)) return {Kind::kCannotWrite, line};
  if (kind == ToneFile::result(ToneFile::kNoTone, 0)) return {Kind::kNoTone, line};
  // A kind not listed here keeps its line but reports kOther.
  return {Kind::kOther, line};
}
}  // namespace

void ZelkInstrument::setLearnTarget(int32_t tag) {
  learnTarget_.store(tag, std::memory_order_release);
}

int32_t ZelkInstrument::learnTarget() const {
  return learnTarget_.load(std::memory_order_acquire);
}

int32_t ZelkInstrument::takeLearnedTarget() {
  // The exchange clears the value, so the editor hears each learned target once.
  return learnedTarget_.exchange(-1, std::memory_order_acq_rel);
}

int32_t ZelkInstrument::takeLearnTarget() {
  // Clearing the target ends the arming. The release store publishes the taken target to
  // takeLearnedTarget.
  const int32_t tag = learnTarget_.exchange(-1, std::memory_order_acq_rel);
  if (tag != -1) learnedTarget_.store(tag, std::memory_order_release);
  return tag;
}

EditorModel::ToneFileResult ZelkInstrument::importToneFile(const std::filesystem::path& path) {
  return toneFileResult(ToneFile::importToneFile(driver_->bank(), path));
}

EditorModel::ToneFileResult ZelkInstrument::exportToneFile(const std::filesystem::path& path) {
  return toneFileResult(ToneFile::exportToneFile(driver_->bank(), path));
}

bool ZelkInstrument::isRegisterLog(const std::filesystem::path& path) const {
  return LogReader::knownName(path);
}

EditorModel::LogImportResult ZelkInstrument::importRegisterLog(const std::filesystem::path& path) {
  using Kind = LogImportResult::Kind;
  ChipLog log;
  std::string fault;
  if (!LogReader::load(path, log, fault)) {
    // The fault text is classed by content: an opening "cannot open", else any "truncated", else a
    // bad log.
    if (fault.starts_with("cannot open")) return {Kind::kCannotOpen};
    return {fault.find("truncated") != std::string::npos ? Kind::kTruncated : Kind::kBadLog};
  }
  const ToneRipper::Result ripped = ToneRipper::rip(log);
  LogImportResult result{Kind::kRead};
  // The ripped tones are stored from the current program on, and store reports how many it placed.
  result.first = program();
  result.stored = ToneRipper::store(ripped.tones, driver_->bank(), result.first);
  result.distinct = ripped.distinct;
  return result;
}

EditorModel::LogSaveResult ZelkInstrument::saveRecording(const std::filesystem::path& path) {
  switch (saveLog(path)) {
    case RegisterRecorder::SaveResult::kSaved:
      return LogSaveResult::kSaved;
    case RegisterRecorder::SaveResult::kRecording:
      return LogSaveResult::kRecording;
    case RegisterRecorder::SaveResult::kNothingRecorded:
      return LogSaveResult::kNothingRecorded;
    case RegisterRecorder::SaveResult::kBusy:
      return LogSaveResult::kBusy;
    case RegisterRecorder::SaveResult::kCannotCreate:
      return LogSaveResult::kCannotCreate;
    case RegisterRecorder::SaveResult::kWriteFailed:
      return LogSaveResult::kWriteFailed;
  }
  // Reached only for a value outside the listed enumerators.
  return LogSaveResult::kWriteFailed;
}
