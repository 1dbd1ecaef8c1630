#include "editor/CForm.h"

#include <cstdio>
#include <filesystem>

#include "editor/CDisp.h"
#include "editor/CDispSlider.h"
#include "editor/EditorIds.h"
#include "editor/EditorModel.h"
#include "editor/ZELKEdit.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CFileChooser.h"
#include "editor/kit/COnOffButton.h"
#include "editor/kit/CTextLabel.h"

namespace {
using Ids = EditorIds;
using Model = EditorModel;
constexpr CColor kSeeThrough = kWhiteCColor;

// Channel sliders FL, AMS, PMS, NFRQ and LFO sliders LFRQ, AMD, PMD.
constexpr int32_t kChannelTags[4] = {Model::kFl, Model::kAms, Model::kPms, Model::kNfrq};
constexpr int32_t kChannelX[4] = {20, 62, 104, 146};
constexpr int32_t kChannelY = 220;
constexpr int32_t kLfoTags[3] = {Model::kLfrq, Model::kAmd, Model::kPmd};
constexpr int32_t kLfoX[3] = {80, 112, 144};
constexpr int32_t kLfoY = 370;

constexpr CRect kDisplayRect{200, 20, 480, 120};
constexpr CRect kSwitchRect = CRect::ofSize(15, 42, 32, 16);
constexpr CRect kProgramLabelRect = CRect::ofSize(148, 90, 20, 16);
constexpr int32_t kSliderWidth = 24, kSliderHeight = 60;
constexpr int32_t kButtonWidth = 20, kButtonHeight = 13;

// Which tags, once written, repaint only the tone display (the envelope fields) and which the frame.
bool isEnvelopeTag(int32_t tag) {
  if (tag < Model::kFirstOperator || tag >= Model::kFirstOperator + 4 * Model::kPerOperator) return false;
  return (tag - Model::kFirstOperator) % Model::kPerOperator < 6;
}
// The status panel: light text on a dark box with the panel's orange edge, readable over any part of
// the background.
constexpr CColor kStatusBack{24, 26, 30, 255};
constexpr CColor kStatusEdge{240, 150, 40, 255};

// How long the audio thread may take to end a recording before the log save gives up: it does so at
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
  // The name's extension picks the format.
  r.moreFilters = {{"VGM File {*.vgm}", "*.vgm"}, {"VGZ File {*.vgz}", "*.vgz"}};
  return r;
}

// The text for a tone file result; empty when there is none to show.
std::string toneFileText(EditorModel::ToneFileResult result, bool import) {
  using Kind = EditorModel::ToneFileResult::Kind;
  const char* format = nullptr;
  switch (result.kind) {
    case Kind::kDone:
      format = import ? "Load Complite." : "Save Complite.";
      break;
    case Kind::kCannotOpen:
      format = import ? "Load Err can't find File." : "Err can't find File.";
      break;
    case Kind::kSyntax:
      format = import ? "Load Err Syntax in %d" : "Err Syntax in %d";
      break;
    case Kind::kTooFewParameters:
      format = import ? "Load Err Less Parameter in %d" : "Err Less Parameter in %d";
      break;
    case Kind::kCannotWrite:
      format = "Err can't write File.";
      break;
    case Kind::kNoTone:
      format = "Load Err no tone found.";
      break;
    case Kind::kOther:
      format = import ? "Load ???" : "";
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, format, result.line);
  return text;
}

// The text for the log save: written, or not written at all (kind 1 of the tone file texts), or
// written only in part.
std::string logSaveText(EditorModel::LogSaveResult result) {
  switch (result) {
    case EditorModel::LogSaveResult::kSaved:
      return "Save Complite.";
    case EditorModel::LogSaveResult::kWriteFailed:
      return "Err can't write File.";
    default:
      return "Err can't find File.";
  }
}

// The text for tones ripped out of a register log: how many went where, or why none did.
std::string logImportText(const EditorModel::LogImportResult& result) {
  using Kind = EditorModel::LogImportResult::Kind;
  switch (result.kind) {
    case Kind::kCannotOpen:
      return "Load Err can't find File.";
    case Kind::kTruncated:
      return "Load Err Log truncated.";
    case Kind::kBadLog:
      return "Load Err bad Log.";
    case Kind::kRead:
      break;
  }
  if (result.stored == 0) return result.distinct == 0 ? "No tone in the Log." : "No room for the tones.";
  char text[64];
  const int32_t first = result.first + 1;
  const int32_t last = result.first + result.stored;
  if (result.stored < result.distinct) {
    std::snprintf(text, sizeof text, "%d of %d tones: %03d-%03d.", result.stored, result.distinct, first,
                  last);
  } else {
    std::snprintf(text, sizeof text, "%d tone%s: %03d-%03d.", result.stored, result.stored == 1 ? "" : "s",
                  first, last);
  }
  return text;
}

bool isPlainFieldTag(int32_t tag) {
  if (tag >= Model::kFl && tag <= Model::kPmd) return true;
  if (tag >= Model::kSlotBitFirst && tag < Model::kSlotBitFirst + 4) return true;
  return tag >= Model::kFirstOperator && tag < Model::kFirstOperator + 4 * Model::kPerOperator &&
         !isEnvelopeTag(tag);
}
}  // namespace

CForm::CForm(const CRect& size, void* parentWindow, ZELKEdit* editor, EditorModel* model)
    : CFrame(size, parentWindow, editor),
      editor_(editor),
      model_(model),
      handleImage_(new CBitmap(Ids::kSliderHandleImage)),
      buttonImage_(new CBitmap(Ids::kButtonImage)),
      sliderImage_(new CBitmap(Ids::kSliderBodyImage)),
      switchImage_(new CBitmap(Ids::kSwitchImage)) {
  handleImage_->setTransparentColor(kSeeThrough);
  buttonImage_->setTransparentColor(kSeeThrough);

  // Children in stacking order (later on top).
  display_ = new CDisp(kDisplayRect, model_);
  addView(display_);

  hexSwitch_ = new COnOffButton(kSwitchRect, this, Ids::kHexSwitch, switchImage_);
  addView(hexSwitch_);

  for (int32_t i = 0; i < 4; ++i) {
    channelSliders_[i] = addSlider(kChannelX[i], kChannelY, kChannelTags[i]);
  }
  for (int32_t i = 0; i < 3; ++i) lfoSliders_[i] = addSlider(kLfoX[i], kLfoY, kLfoTags[i]);
  for (int32_t i = 0; i < 4; ++i) wfButtons_[i] = addButton(20, 375 + 20 * i, Model::kWaveFirst + i);
  for (int32_t k = 0; k < 8; ++k) conButtons_[k] = addButton(196 + 22 * k, 127, Model::kConFirst + k);
  noiseButton_ = addButton(150, 180, Model::kNoise);
  for (int32_t r = 0; r < 4; ++r) {
    const int32_t rowTag = Model::kFirstOperator + Model::kPerOperator * r;
    for (int32_t c = 0; c < Model::kOperatorFields; ++c) {
      operatorSliders_[r * Model::kOperatorFields + c] = addSlider(240 + 46 * c, 207 + 70 * r, rowTag + c);
    }
    amsEnButtons_[r] = addButton(84 + 22 * r, 156, rowTag + Model::kOpAmsEn);
  }
  for (int32_t i = 0; i < 4; ++i) slotButtons_[i] = addButton(84 + 22 * i, 136, Model::kSlotBitFirst + i);
  importButton_ = addButton(15, 10, Ids::kImport);
  exportButton_ = addButton(15, 26, Ids::kExport);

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

CDispSlider* CForm::addSlider(int32_t x, int32_t y, int32_t tag) {
  auto* s = new CDispSlider(CRect::ofSize(x, y, kSliderWidth, kSliderHeight), this, tag,
                            model_->toneByteTop(tag), sliderImage_, handleImage_);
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
  auto load = [this](CControl* c) { c->setValue(static_cast<float>(model_->toneByte(c->getTag()))); };
  for (COnOffButton* b : conButtons_) load(b);
  for (CDispSlider* s : channelSliders_) load(s);
  for (CDispSlider* s : lfoSliders_) load(s);
  for (COnOffButton* b : wfButtons_) load(b);
  load(noiseButton_);
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < Model::kOperatorFields; ++c)
      load(operatorSliders_[r * Model::kOperatorFields + c]);
    load(amsEnButtons_[r]);
  }
  for (COnOffButton* b : slotButtons_) load(b);
  char text[16];
  std::snprintf(text, sizeof text, "%03d", model_->currentProgram() + 1);
  programLabel_->setText(text);
  programLabel_->setFontColor(kWhiteCColor);
  programLabel_->setFont(CFont::kNormalFont);
}

void CForm::draw(CDrawContext* context) {
  reload();
  if (context) CFrame::draw(context);
}

bool CForm::onKeyDown(CKeyCode& key) {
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
  // The control in focus is the target of MIDI learn.
  model_->setLearnTarget(control ? static_cast<CControl*>(view)->getTag() : -1);
  return true;
}

void CForm::valueChanged(CControl* control) {
  const int32_t tag = control->getTag();
  const auto byte = static_cast<uint8_t>(static_cast<int32_t>(control->getValue()));
  if (isEnvelopeTag(tag)) {
    model_->setToneByte(tag, byte);
    editor_->parameterWritten(tag);
    display_->invalid();
  } else if (isPlainFieldTag(tag)) {
    model_->setToneByte(tag, byte);
    editor_->parameterWritten(tag);
    invalid();
  } else if (tag >= Model::kWaveFirst && tag < Model::kWaveFirst + 4) {
    for (COnOffButton* b : wfButtons_) {
      b->setValue(b == control ? 1.0f : 0.0f);
      b->invalid();
    }
    model_->setToneByte(tag, 1);
    editor_->parameterWritten(tag);
    invalid();
  } else if (tag >= Model::kConFirst && tag < Model::kConFirst + 8) {
    for (COnOffButton* b : conButtons_) b->setValue(b == control ? 1.0f : 0.0f);
    model_->setToneByte(tag, 1);
    editor_->parameterWritten(tag);
    display_->invalid();
  } else if (tag == Ids::kHexSwitch) {
    const bool hex = control->getValue() == 1.0f;
    for (int32_t i = 0; i < getNbViews(); ++i) {
      CView* v = getView(i);
      if (v->isTypeOf("CDispSlider")) {
        static_cast<CDispSlider*>(v)->setHexMode(hex);
        v->invalid();
      }
    }
    control->invalid();
  } else if (tag == Ids::kImport || tag == Ids::kExport) {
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
  } else if (model_->isRecording()) {
    // Only the audio thread ends a recording; the dialog opens once it has.
    model_->requestRecordingFinish();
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
  if (!model_->canSaveRecording()) {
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
  EditorModel::LogSaveResult saved;
  if (logSavesPending_ > 0 && model_->takeLogSaveResult(saved)) {
    --logSavesPending_;
    showStatus(logSaveText(saved));
  }
  if (pending_ == Command::kAwaitRecordingEnd) {
    if (!model_->isRecording()) {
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
  if (command == Command::kImport && model_->isRegisterLog(path)) {
    const EditorModel::LogImportResult result = model_->importRegisterLog(path);
    showStatus(logImportText(result));
    reload();
    if (result.stored > 0) editor_->stateChanged();
  } else if (command == Command::kImport) {
    const EditorModel::ToneFileResult result = model_->importToneFile(path);
    showStatus(toneFileText(result, true));
    // The controls show the imported tone at once, not only after the next refresh.
    reload();
    // An import changes the bank only when the whole file reads.
    if (result.kind == EditorModel::ToneFileResult::Kind::kDone) editor_->stateChanged();
  } else if (command == Command::kExport) {
    showStatus(toneFileText(model_->exportToneFile(path), false));
  } else {
    // The recording may have been started again (controller 119) while the dialog was up.
    const bool saveable = !chosen.empty() && !model_->isRecording() && model_->canSaveRecording();
    const EditorModel::LogSaveResult result =
        saveable ? model_->saveRecording(path) : EditorModel::LogSaveResult::kRecording;
    if (result == EditorModel::LogSaveResult::kPending) {
      ++logSavesPending_;
    } else {
      showStatus(logSaveText(result));
    }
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
