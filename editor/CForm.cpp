#include "editor/CForm.h"

#include <cstdio>
#include <filesystem>

#include "driver/FmDriver.h"
#include "driver/ToneFile.h"
#include "driver/ToneRipper.h"
#include "editor/CDisp.h"
#include "editor/CDispSlider.h"
#include "editor/ZELKEdit.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CFileChooser.h"
#include "editor/kit/COnOffButton.h"
#include "editor/kit/CTextLabel.h"
#include "output/LogReader.h"
#include "plugin/ZELK.h"

namespace {
constexpr int32_t kSliderBodyImage = 102;
constexpr int32_t kSliderHandleImage = 103;
constexpr int32_t kButtonImage = 104;
constexpr int32_t kSwitchImage = 106;
constexpr CColor kSeeThrough = kWhiteCColor;

// Field maxima of the operator columns TL, AR, D1R, D1L, D2R, RR, KS, MUL, DT1, DT2.
constexpr int32_t kOperatorMaxima[CForm::kOperatorColumns] = {127, 31, 31, 15, 31, 15, 3, 15, 7, 3};
// Channel sliders FL, AMS, PMS, NFRQ (tags 1-4) and LFO sliders LFRQ, AMD, PMD (tags 6-8).
constexpr int32_t kChannelTags[4] = {1, 2, 3, 4};
constexpr int32_t kChannelMaxima[4] = {7, 3, 7, 31};
constexpr int32_t kChannelX[4] = {20, 62, 104, 146};
constexpr int32_t kChannelY = 220;
constexpr int32_t kLfoTags[3] = {6, 7, 8};
constexpr int32_t kLfoMaxima[3] = {255, 127, 127};
constexpr int32_t kLfoX[3] = {80, 112, 144};
constexpr int32_t kLfoY = 370;

constexpr CRect kDisplayRect{200, 20, 480, 120};
constexpr CRect kSwitchRect = CRect::ofSize(15, 42, 32, 16);
constexpr CRect kProgramLabelRect = CRect::ofSize(148, 90, 20, 16);
constexpr int32_t kSliderWidth = 24, kSliderHeight = 60;
constexpr int32_t kButtonWidth = 20, kButtonHeight = 13;

// Which tags, once written, repaint only the tone display (the envelope fields) and which the frame.
bool isEnvelopeTag(int32_t tag) {
  if (tag < CForm::kOperatorTagBase || tag >= CForm::kOperatorTagBase + 4 * CForm::kOperatorTagStride)
    return false;
  return (tag - CForm::kOperatorTagBase) % CForm::kOperatorTagStride < 6;
}
// The status panel: light text on a dark box with the panel's orange edge, readable over any part of
// the background.
constexpr CColor kStatusBack{24, 26, 30, 255};
constexpr CColor kStatusEdge{240, 150, 40, 255};

// How long the audio thread may take to end a recording before the S98 save gives up: it does so at
// the start of its next block, so only a host that has stopped processing takes this long.
constexpr std::chrono::seconds kRecordingEndWait{2};

// The file dialogs of the commands.
constexpr const char* kLogFilterDescription = "VGM/S98 Log {*.vgm;*.vgz;*.s98}";
constexpr const char* kLogFilterPattern = "*.vgm;*.vgz;*.s98;*.VGM;*.VGZ;*.S98";
CFileRequest toneFileRequest(CFileRequest::Kind kind) {
  CFileRequest r;
  r.kind = kind;
  r.title = kind == CFileRequest::Kind::kOpen ? "Import OPM Tone data by txt" : "Export OPM Tone data by txt";
  r.filterDescription = "OPM File {*.opm}";
  r.filterPattern = "*.opm";
  r.initialName = "*.opm";
  r.defaultExtension = "opm";
  // Import also takes the tones out of register logs.
  if (kind == CFileRequest::Kind::kOpen) r.moreFilters = {{kLogFilterDescription, kLogFilterPattern}};
  return r;
}
CFileRequest logFileRequest() {
  CFileRequest r;
  r.kind = CFileRequest::Kind::kSave;
  r.title = "Save S98 Log data";
  r.filterDescription = "S98 File {*.S98}";
  r.filterPattern = "*.S98";
  r.initialName = "*.S98";
  r.defaultExtension = "S98";
  return r;
}

// The text for a tone file result (0, or kind * 2^28 + line); empty when there is none to show.
// A tone file result is its kind in the high bits and the line number in these.
constexpr int32_t kLineBits = 0xFFFF;

std::string toneFileText(int32_t result, bool import) {
  const int32_t kind = result & ~kLineBits;
  const int32_t line = result & kLineBits;
  const char* format = nullptr;
  if (kind == 0) {
    format = import ? "Load Complite." : "Save Complite.";
  } else if (kind == ToneFile::result(ToneFile::kCannotOpen, 0)) {
    format = import ? "Load Err can't find File." : "Err can't find File.";
  } else if (kind == ToneFile::result(ToneFile::kSyntax, 0)) {
    format = import ? "Load Err Syntax in %d" : "Err Syntax in %d";
  } else if (kind == ToneFile::result(ToneFile::kTooFewParameters, 0)) {
    format = import ? "Load Err Less Parameter in %d" : "Err Less Parameter in %d";
  } else if (kind == ToneFile::result(ToneFile::kCannotWrite, 0)) {
    format = "Err can't write File.";
  } else if (kind == ToneFile::result(ToneFile::kNoTone, 0)) {
    format = "Load Err no tone found.";
  } else {
    format = import ? "Load ???" : "";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, line);
  return text;
}

// The text for the S98 save: written, or not written at all (kind 1 of the tone file texts), or
// written only in part.
std::string logSaveText(S98Logger::SaveResult result) {
  switch (result) {
    case S98Logger::SaveResult::kSaved:
      return "Save Complite.";
    case S98Logger::SaveResult::kWriteFailed:
      return "Err can't write File.";
    default:
      return "Err can't find File.";
  }
}

// Rips the tones of the register log at `path` into the bank from program `first` on, counting them in
// `stored`; the text says how many went where, or why none did.
std::string ripLog(const std::filesystem::path& path, ToneBank& bank, int32_t first, int32_t& stored) {
  ChipLog log;
  std::string fault;
  if (!LogReader::load(path, log, fault)) {
    if (fault.starts_with("cannot open")) return "Load Err can't find File.";
    return fault.find("truncated") != std::string::npos ? "Load Err Log truncated." : "Load Err bad Log.";
  }
  const ToneRipper::Result ripped = ToneRipper::rip(log);
  stored = ToneRipper::store(ripped.tones, bank, first);
  if (stored == 0) return ripped.distinct == 0 ? "No tone in the Log." : "No room for the tones.";
  char text[64];
  if (stored < ripped.distinct) {
    std::snprintf(text, sizeof text, "%d of %d tones: %03d-%03d.", stored, ripped.distinct, first + 1,
                  first + stored);
  } else {
    std::snprintf(text, sizeof text, "%d tone%s: %03d-%03d.", stored, stored == 1 ? "" : "s", first + 1,
                  first + stored);
  }
  return text;
}

bool isPlainFieldTag(int32_t tag) {
  if (tag >= 1 && tag <= 8) return true;
  if (tag >= CForm::kTagSlotM1 && tag < CForm::kTagSlotM1 + 4) return true;
  return tag >= CForm::kOperatorTagBase && tag < CForm::kOperatorTagBase + 4 * CForm::kOperatorTagStride &&
         !isEnvelopeTag(tag);
}
}  // namespace

CForm::CForm(const CRect& size, void* parentWindow, ZELKEdit* editor, FmDriver* driver)
    : CFrame(size, parentWindow, editor),
      editor_(editor),
      driver_(driver),
      handleImage_(new CBitmap(kSliderHandleImage)),
      buttonImage_(new CBitmap(kButtonImage)),
      sliderImage_(new CBitmap(kSliderBodyImage)),
      switchImage_(new CBitmap(kSwitchImage)) {
  handleImage_->setTransparentColor(kSeeThrough);
  buttonImage_->setTransparentColor(kSeeThrough);

  // Children in stacking order (later on top).
  display_ = new CDisp(kDisplayRect, driver_);
  addView(display_);

  hexSwitch_ = new COnOffButton(kSwitchRect, this, kTagHexSwitch, switchImage_);
  addView(hexSwitch_);

  for (int32_t i = 0; i < 4; ++i) {
    channelSliders_[i] = addSlider(kChannelX[i], kChannelY, kChannelTags[i], kChannelMaxima[i]);
  }
  for (int32_t i = 0; i < 3; ++i) lfoSliders_[i] = addSlider(kLfoX[i], kLfoY, kLfoTags[i], kLfoMaxima[i]);
  for (int32_t i = 0; i < 4; ++i) wfButtons_[i] = addButton(20, 375 + 20 * i, kTagWaveSaw + i);
  for (int32_t k = 0; k < 8; ++k) conButtons_[k] = addButton(196 + 22 * k, 127, kTagCon0 + k);
  noiseButton_ = addButton(150, 180, kTagNoise);
  for (int32_t r = 0; r < 4; ++r) {
    const int32_t rowTag = kOperatorTagBase + kOperatorTagStride * r;
    for (int32_t c = 0; c < kOperatorColumns; ++c) {
      operatorSliders_[r * kOperatorColumns + c] =
          addSlider(240 + 46 * c, 207 + 70 * r, rowTag + c, kOperatorMaxima[c]);
    }
    amsEnButtons_[r] = addButton(84 + 22 * r, 156, rowTag + kAmsEnColumn);
  }
  for (int32_t i = 0; i < 4; ++i) slotButtons_[i] = addButton(84 + 22 * i, 136, kTagSlotM1 + i);
  importButton_ = addButton(15, 10, kTagImport);
  exportButton_ = addButton(15, 26, kTagExport);

  programLabel_ = new CTextLabel(kProgramLabelRect, "000");
  addView(programLabel_);

  status_ = new CTextLabel(kStatusRect);
  status_->setBackColor(kStatusBack);
  status_->setFrameColor(kStatusEdge);
  status_->setWrap(true);
  status_->setVisible(false);
  addView(status_);
  invalid();
}

CForm::~CForm() {
  // The controls keep their own references; the frame lets go of its own here.
  handleImage_->forget();
  buttonImage_->forget();
  sliderImage_->forget();
  switchImage_->forget();
}

CDispSlider* CForm::addSlider(int32_t x, int32_t y, int32_t tag, int32_t maximum) {
  auto* s = new CDispSlider(CRect::ofSize(x, y, kSliderWidth, kSliderHeight), this, tag, maximum,
                            sliderImage_, handleImage_);
  addView(s);
  return s;
}

COnOffButton* CForm::addButton(int32_t x, int32_t y, int32_t tag) {
  auto* b = new COnOffButton(CRect::ofSize(x, y, kButtonWidth, kButtonHeight), this, tag, buttonImage_);
  b->setTransparency(true);
  addView(b);
  return b;
}

CControl* CForm::findControl(int32_t tag) const {
  for (int32_t i = 0; i < getNbViews(); ++i) {
    CView* v = getView(i);
    if (v->isTypeOf("CControl") && static_cast<CControl*>(v)->getTag() == tag && v != programLabel_) {
      return static_cast<CControl*>(v);
    }
  }
  return nullptr;
}

void CForm::reload() {
  auto load = [this](CControl* c) { c->setValue(static_cast<float>(driver_->getToneByte(c->getTag()))); };
  for (COnOffButton* b : conButtons_) load(b);
  for (CDispSlider* s : channelSliders_) load(s);
  for (CDispSlider* s : lfoSliders_) load(s);
  for (COnOffButton* b : wfButtons_) load(b);
  load(noiseButton_);
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < kOperatorColumns; ++c) load(operatorSliders_[r * kOperatorColumns + c]);
    load(amsEnButtons_[r]);
  }
  for (COnOffButton* b : slotButtons_) load(b);
  char text[16];
  std::snprintf(text, sizeof text, "%03d", loadField(driver_->currentProgram) + 1);
  programLabel_->setText(text);
  programLabel_->setFontColor(kWhiteCColor);
  programLabel_->setFont(CFont::kNormalFont);
}

void CForm::draw(CDrawContext* context) {
  reload();
  if (context) CFrame::draw(context);
}

bool CForm::onKeyDown(VstKeyCode& key) {
  CPoint where;
  if (getCurrentMouseLocation(where)) {
    if (CView* v = getViewAt(where)) v->onKeyDown(key);
  }
  return false;
}

bool CForm::setFocusView(CView* view) {
  CView* old = getFocusView();
  if (old && old->isTypeOf("CDispSlider")) {
    auto* slider = static_cast<CDispSlider*>(old);
    if (slider->getLearnHighlight()) {
      slider->setLearnHighlight(false);
      slider->invalid();
    }
  }
  CFrame::setFocusView(view);
  const bool control = view != nullptr && view->isTypeOf("CControl");
  editor_->setLearnTag(control ? static_cast<CControl*>(view)->getTag() : -1);
  return true;
}

void CForm::valueChanged(CControl* control) {
  const int32_t tag = control->getTag();
  const auto byte = static_cast<uint8_t>(static_cast<int32_t>(control->getValue()));
  if (isEnvelopeTag(tag)) {
    driver_->setToneByte(tag, byte);
    editor_->parameterWritten(tag);
    display_->invalid();
  } else if (isPlainFieldTag(tag)) {
    driver_->setToneByte(tag, byte);
    editor_->parameterWritten(tag);
    invalid();
  } else if (tag >= kTagWaveSaw && tag < kTagWaveSaw + 4) {
    for (COnOffButton* b : wfButtons_) {
      b->setValue(b == control ? 1.0f : 0.0f);
      b->invalid();
    }
    driver_->setToneByte(tag, 1);
    editor_->parameterWritten(tag);
    invalid();
  } else if (tag >= kTagCon0 && tag < kTagCon0 + 8) {
    for (COnOffButton* b : conButtons_) b->setValue(b == control ? 1.0f : 0.0f);
    driver_->setToneByte(tag, 1);
    editor_->parameterWritten(tag);
    display_->invalid();
  } else if (tag == kTagHexSwitch) {
    const bool hex = control->getValue() == 1.0f;
    for (int32_t i = 0; i < getNbViews(); ++i) {
      CView* v = getView(i);
      if (v->isTypeOf("CDispSlider")) {
        static_cast<CDispSlider*>(v)->setHexMode(hex);
        v->invalid();
      }
    }
    control->invalid();
  } else if (tag == kTagImport || tag == kTagExport) {
    fileCommand(static_cast<COnOffButton*>(control));
  }
}

// The file commands. Their buttons stay on while the command waits (for the user's answer in the
// dialog, or for the audio thread to end a recording) and go off when it ends.
void CForm::fileCommand(COnOffButton* button) {
  if (pending_ != Command::kNone) {
    button->setValue(button == pendingButton_ ? 1.0f : 0.0f);
    button->invalid();
    showStatus("A file dialog is already open.");
    return;
  }
  pendingButton_ = button;
  if (button == importButton_) {
    startDialog(Command::kImport);
  } else if ((getCurrentMouseButtons() & kAlt) == 0) {
    startDialog(Command::kExport);
  } else if (editor_->getPlugin()->isRecording()) {
    // Only the audio thread ends a recording; the dialog opens once it has.
    editor_->getPlugin()->requestRecordingFinish();
    pending_ = Command::kAwaitRecordingEnd;
    waitingSince_ = std::chrono::steady_clock::now();
  } else {
    openLogDialog();
  }
}

void CForm::startDialog(Command command) {
  CFileRequest request = command == Command::kSaveLog
                             ? logFileRequest()
                             : toneFileRequest(command == Command::kImport ? CFileRequest::Kind::kOpen
                                                                           : CFileRequest::Kind::kSave);
  request.owner = hasWindow() ? getWindow()->dialogOwner() : nullptr;
  CFileChooser* dialogs = chooser();
  if (dialogs == nullptr || !dialogs->start(request)) {
    showStatus(dialogs ? dialogs->failure() : std::string("No file dialog."));
    endCommand();
    return;
  }
  pending_ = command;
}

void CForm::openLogDialog() {
  if (!editor_->getPlugin()->canSaveRecording()) {
    // Nothing was recorded, or the recording logged no write: there is nothing to offer.
    showStatus("Nothing recorded.");
    endCommand();
    return;
  }
  startDialog(Command::kSaveLog);
}

void CForm::runCommands(std::chrono::steady_clock::time_point now) {
  if (status_->isVisible() && now >= statusUntil_) {
    status_->setVisible(false);
    status_->redraw();
  }
  if (pending_ == Command::kAwaitRecordingEnd) {
    if (!editor_->getPlugin()->isRecording()) {
      pending_ = Command::kNone;
      openLogDialog();
    } else if (now - waitingSince_ >= kRecordingEndWait) {
      pending_ = Command::kNone;
      showStatus("Err can't find File.");
      endCommand();
    }
  } else if (pending_ != Command::kNone) {
    std::string path;
    const CFileChooser::State state = chooser() ? chooser()->poll(path) : CFileChooser::State::kIdle;
    if (state != CFileChooser::State::kRunning) {
      const Command command = pending_;
      pending_ = Command::kNone;
      if (state == CFileChooser::State::kChosen) {
        finishCommand(command, path);
      } else if (state == CFileChooser::State::kFailed) {
        showStatus(chooser()->failure());
      }
      endCommand();
    }
  }
}

void CForm::finishCommand(Command command, const std::string& chosen) {
  invalid();
  // Dialogs answer in UTF-8; Windows opens files by their UTF-16 names.
  const std::filesystem::path path(std::u8string(chosen.begin(), chosen.end()));
  if (command == Command::kImport && LogReader::knownName(path)) {
    int32_t stored = 0;
    showStatus(ripLog(path, driver_->bank, loadField(driver_->currentProgram), stored));
    reload();
    if (stored > 0) editor_->stateChanged();
  } else if (command == Command::kImport) {
    const int32_t result = ToneFile::importToneFile(driver_->bank, path);
    showStatus(toneFileText(result, true));
    // The controls show the imported tone at once, not only after the next refresh.
    reload();
    // An import changes the bank only when the whole file reads.
    if (result == 0) editor_->stateChanged();
  } else if (command == Command::kExport) {
    showStatus(toneFileText(ToneFile::exportToneFile(driver_->bank, path), false));
  } else {
    ZELK* plugin = editor_->getPlugin();
    // The recording may have been started again (controller 119) while the dialog was up.
    const bool saveable = !chosen.empty() && !plugin->isRecording() && plugin->canSaveRecording();
    showStatus(saveable ? logSaveText(plugin->saveRecording(path))
                        : logSaveText(S98Logger::SaveResult::kRecording));
  }
}

void CForm::endCommand() {
  if (pendingButton_) {
    pendingButton_->setValue(0.0f);
    pendingButton_->invalid();
  }
  pendingButton_ = nullptr;
  invalid();
}

void CForm::showStatus(const std::string& text) {
  if (text.empty()) return;
  status_->setText(text.c_str());
  status_->setVisible(true);
  status_->invalid();
  statusUntil_ = std::chrono::steady_clock::now() + kStatusShown;
}

CFileChooser* CForm::chooser() const {
  return editor_->getFileChooser();
}

std::string CForm::getStatusText() const {
  return status_->isVisible() ? status_->getText() : std::string();
}
