/*
 * Serves the editor inside the UI process: copy_ holds a local copy of the bank and current
 * program that the editor reads and writes, and the plug-in instance is reached only through
 * ports. Parameter edits go out as float writes to the control ports, bracketed by touch calls;
 * requests such as panic, learn, bank import and recording save are forged into outgoing_ by send
 * and written to the atom control port. Answers arrive in portEvent: parameter port values update
 * copy_ directly, and notify-port atoms go to handleMessage, which updates copy_, the recorder
 * flags, the learn target and a queue of save results that the editor polls.
 */
#include "formats/lv2/ZelkLv2Ui.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cmath>
#include <cstring>
#include <new>

#include "core/ProgramChunk.h"
#include "driver/FmDriver.h"
#include "editor/kit/CFrame.h"
#include "editor/kit/CWindowBackend.h"
#include "formats/lv2/ControlPorts.h"
#include "formats/lv2/ZelkLv2.h"

namespace {
// Room for the largest message, a whole bank.
constexpr size_t kOutgoingSize = 16384;

const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features) {
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  }
  return nullptr;
}

}  // namespace

ZelkLv2Ui::ZelkLv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, LV2_URID_Map* map,
                     const LV2UI_Resize* resize, const LV2UI_Touch* touch)
    : write_(write),
      controller_(controller),
      scaleFactorKey_(map->map(map->handle, LV2_UI__scaleFactor)),
      floatType_(map->map(map->handle, LV2_ATOM__Float)),
      resize_(resize),
      touch_(touch),
      messages_(map),
      outgoing_(kOutgoingSize),
      editor_(this, this) {}

ZelkLv2Ui* ZelkLv2Ui::create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                             const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
  void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
  // The map, a parent window and the write function are required; resize and touch are optional
  // and stay null when absent.
  if (map == nullptr || parent == nullptr || write == nullptr) return nullptr;
  auto* ui = new (std::nothrow)
      ZelkLv2Ui(write, controller, map, static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)),
                static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch)));
  if (ui == nullptr) return nullptr;
  // The host's factor first: the window opens at it.
  ui->setOptions(static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options)));
  // Without a native window there is nothing to embed, so the instance is deleted again and its
  // destructor closes the editor.
  if (!ui->editor_.open(parent) || ui->editor_.getFrame() == nullptr ||
      !ui->editor_.getFrame()->hasWindow()) {
    delete ui;
    return nullptr;
  }
  *widget = ui->editor_.getFrame()->getWindow()->nativeHandle();
  const CPoint size = ui->editor_.windowSize();
  // Reported only when the host gave the resize feature.
  ui->requestWindowSize(size.x, size.y);
  // The plug-in answers with the current program, its tone and the bank.
  ui->send([ui] { return ui->messages_.writeBare(ui->messages_.urids().toneGet); });
  return ui;
}

uint32_t ZelkLv2Ui::setOptions(const LV2_Options_Option* options) {
  uint32_t status = LV2_OPTIONS_SUCCESS;
  // The options array ends with an entry whose key is 0 and value is null; an absent feature
  // (null) leaves the loop unentered and returns success.
  for (; options != nullptr && (options->key != 0 || options->value != nullptr); ++options) {
    if (options->key != scaleFactorKey_) {
      // Errors are ORed together and later options are still applied, so one call can report both
      // BAD_KEY and BAD_VALUE.
      status |= LV2_OPTIONS_ERR_BAD_KEY;
      continue;
    }
    float factor = 0.0f;
    if (options->type != floatType_ || options->size != sizeof factor || options->value == nullptr) {
      status |= LV2_OPTIONS_ERR_BAD_VALUE;
      continue;
    }
    std::memcpy(&factor, options->value, sizeof factor);
    // Zero, negative, infinite and NaN factors are rejected; 1.5 is applied.
    if (!std::isfinite(factor) || factor <= 0.0f) {
      status |= LV2_OPTIONS_ERR_BAD_VALUE;
      continue;
    }
    editor_.setScale(factor);
  }
  return status;
}

void ZelkLv2Ui::requestWindowSize(int32_t width, int32_t height) {
  if (resize_ != nullptr) resize_->ui_resize(resize_->handle, width, height);
}

ZelkLv2Ui::~ZelkLv2Ui() {
  editor_.close();
}

template <typename Write>
void ZelkLv2Ui::send(Write&& write) {
  LV2_Atom_Forge& forge = messages_.forge();
  lv2_atom_forge_set_buffer(&forge, outgoing_.data(), outgoing_.size());
  if (!write()) return;
  const auto* atom = reinterpret_cast<const LV2_Atom*>(outgoing_.data());
  write_(controller_, ZelkLv2::kControlPort, static_cast<uint32_t>(lv2_atom_total_size(atom)),
         messages_.urids().eventTransfer, atom);
}

void ZelkLv2Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (buffer == nullptr) return;
  if (port >= ZelkLv2::kFirstControlPort && port < ZelkLv2::kControlPort) {
    // Parameter ports carry a single float with format 0; anything else is dropped.
    if (format != 0 || size != sizeof(float)) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    const auto index = static_cast<int32_t>(port - ZelkLv2::kFirstControlPort);
    copy_.setToneByte(index, ControlPorts::toneByte(index, value));
    editor_.refreshControls();
  } else if (port == ZelkLv2::kNotifyPort && format == messages_.urids().eventTransfer &&
             size >= sizeof(LV2_Atom)) {
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    // An atom whose header claims more bytes than the host delivered is ignored.
    if (lv2_atom_total_size(atom) <= size) handleMessage(atom);
  }
}

void ZelkLv2Ui::handleMessage(const LV2_Atom* message) {
  const Lv2Messages::Urids& u = messages_.urids();
  const LV2_URID type = messages_.typeOf(message);
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message);
  if (type == u.tone) {
    int32_t program = 0;
    // Each field is optional; an absent program or a record of the wrong size leaves copy_ as it
    // was.
    if (messages_.integer(object, u.program, program)) copy_.setProgram(program);
    const std::span<const uint8_t> record = messages_.chunk(object, u.record);
    if (record.size() == ProgramChunk::kRecordSize) copy_.setChunk(record.data(), record.size(), true);
    messages_.boolean(object, u.recording, recording_);
    messages_.boolean(object, u.canSave, canSave_);
    editor_.refreshControls();
  } else if (type == u.bank) {
    const std::span<const uint8_t> bank = messages_.chunk(object, u.bankChunk);
    if (bank.size() == ProgramChunk::kBankSize) copy_.setChunk(bank.data(), bank.size(), false);
    editor_.refreshControls();
  } else if (type == u.learn) {
    // A controller took the target in the plug-in: the editor gives up the control's focus.
    int32_t taken = -1;
    // -1 is ignored. The pending target is cleared only when it is the one taken, so a newer
    // target the user picked meanwhile survives.
    if (messages_.integer(object, u.index, taken) && taken != -1) {
      learnedTarget_ = taken;
      if (learnTarget_ == taken) learnTarget_ = -1;
    }
  } else if (type == u.logSaved) {
    int32_t result;
    constexpr auto kLast = static_cast<int32_t>(LogSaveResult::kWriteFailed);
    // Results outside the enum's range up to kWriteFailed are dropped; the queue lets several
    // results each reach the editor, oldest first.
    if (messages_.integer(object, u.result, result) && result >= 0 && result <= kLast)
      saveResults_.push_back(static_cast<LogSaveResult>(result));
  }
}

int ZelkLv2Ui::idle() {
  editor_.idle();
  // Returning 0 tells the host the UI is still open.
  return 0;
}

void ZelkLv2Ui::setLearnTarget(int32_t tag) {
  // Choosing the same target again sends nothing.
  if (tag == learnTarget_) return;
  learnTarget_ = tag;
  send([this, tag] { return messages_.writeLearn(tag); });
}

int32_t ZelkLv2Ui::takeLearnedTarget() {
  // Taking clears it, so each learned target reaches the editor once.
  const int32_t taken = learnedTarget_;
  learnedTarget_ = -1;
  return taken;
}

uint8_t ZelkLv2Ui::toneByte(int32_t index) const {
  return copy_.toneByte(index);
}

void ZelkLv2Ui::setToneByte(int32_t index, uint8_t value) {
  copy_.setToneByte(index, value);
}

int32_t ZelkLv2Ui::toneByteTop(int32_t index) const {
  return copy_.toneByteTop(index);
}

int32_t ZelkLv2Ui::parameterOf(int32_t index) const {
  return copy_.parameterOf(index);
}

float ZelkLv2Ui::getParameter(int32_t index) const {
  return copy_.getParameter(index);
}

const Tone& ZelkLv2Ui::currentTone() {
  return copy_.driver().bank()[copy_.currentProgram()];
}

void ZelkLv2Ui::beginEdit(int32_t index) {
  // Indexes outside the parameter ports have no port to touch.
  if (touch_ != nullptr && index >= 0 && index < ControlPorts::kCount) {
    touch_->touch(touch_->handle, ZelkLv2::kFirstControlPort + static_cast<uint32_t>(index), true);
  }
}

void ZelkLv2Ui::performEdit(int32_t index, float /*normalised*/) {
  if (index < 0 || index >= ControlPorts::kCount) return;
  // The port carries the field in its own units, taken from the tone the control just wrote.
  const auto value = static_cast<float>(ControlPorts::portValue(currentTone(), index));
  // Format 0 is a plain float write to the parameter's own port, which the plug-in reads in its
  // next run.
  write_(controller_, ZelkLv2::kFirstControlPort + static_cast<uint32_t>(index), sizeof value, 0, &value);
}

void ZelkLv2Ui::endEdit(int32_t index) {
  if (touch_ != nullptr && index >= 0 && index < ControlPorts::kCount) {
    touch_->touch(touch_->handle, ZelkLv2::kFirstControlPort + static_cast<uint32_t>(index), false);
  }
}

void ZelkLv2Ui::stateChanged() {
  // The bank went to the plug-in with the change itself (importToneFile); its state holds it.
}

void ZelkLv2Ui::programName(char (&name)[kNameSize]) const {
  copy_.programName(name);
}

void ZelkLv2Ui::sendBank() {
  const std::span<const uint8_t> bank = copy_.getChunk(false);
  // The whole bank goes to the plug-in, which accepts it only at exactly kBankSize bytes.
  send([this, bank] { return messages_.writeBank(bank); });
}

EditorModel::ToneFileResult ZelkLv2Ui::importToneFile(const std::filesystem::path& path) {
  const ToneFileResult result = copy_.importToneFile(path);
  // Only a completed import is sent; a failed one leaves the plug-in's bank untouched.
  if (result.kind == ToneFileResult::Kind::kDone) sendBank();
  return result;
}

EditorModel::ToneFileResult ZelkLv2Ui::exportToneFile(const std::filesystem::path& path) {
  return copy_.exportToneFile(path);
}

EditorModel::LogImportResult ZelkLv2Ui::importRegisterLog(const std::filesystem::path& path) {
  const LogImportResult result = copy_.importRegisterLog(path);
  // Sent only when at least one tone was stored.
  if (result.stored > 0) sendBank();
  return result;
}

void ZelkLv2Ui::requestPanic() {
  send([this] { return messages_.writeBare(messages_.urids().panic); });
}

void ZelkLv2Ui::requestRecordingFinish() {
  send([this] { return messages_.writeBare(messages_.urids().recordingFinish); });
}

EditorModel::LogSaveResult ZelkLv2Ui::saveRecording(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  // The UTF-8 bytes travel as plain chars; the plug-in's work rebuilds a u8string from them.
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  bool sent = false;
  send([this, text, &sent] { return sent = messages_.writeSaveLog(text); });
  // kPending means the real result arrives later as a logSaved message, read through
  // takeLogSaveResult; a request that could not be forged fails at once.
  return sent ? LogSaveResult::kPending : LogSaveResult::kCannotCreate;
}

bool ZelkLv2Ui::takeLogSaveResult(LogSaveResult& result) {
  if (saveResults_.empty()) return false;
  result = saveResults_.front();
  saveResults_.pop_front();
  return true;
}
