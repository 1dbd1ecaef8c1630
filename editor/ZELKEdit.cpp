#include "editor/ZELKEdit.h"

#include "driver/FmDriver.h"
#include "driver/ParameterTable.h"
#include "editor/CAbout.h"
#include "editor/CForm.h"
#include "editor/HostEdits.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CControl.h"
#include "editor/kit/CFileChooser.h"
#include "plugin/ZELK.h"

ZELKEdit::ZELKEdit(ZELK* plugin, HostEdits& edits)
    : AEffGUIEditor(plugin),
      plugin_(plugin),
      edits_(edits),
      driver_(plugin->driver.get()),
      background_(new CBitmap(kBackgroundImage)),
      chooser_(createPlatformFileChooser()) {
  rect = ERect{0, 0, static_cast<int16_t>(background_->getHeight()),
               static_cast<int16_t>(background_->getWidth())};
}

ZELKEdit::~ZELKEdit() {
  ZELKEdit::close();
  background_->forget();
}

void ZELKEdit::setFileChooser(std::unique_ptr<CFileChooser> chooser) {
  if (chooser_) chooser_->abort();
  chooser_ = std::move(chooser);
}

CForm* ZELKEdit::getForm() const {
  return static_cast<CForm*>(frame);
}

bool ZELKEdit::open(void* parent) {
  if (frame) close();
  auto* form = new CForm(CRect{rect.left, rect.top, rect.right, rect.bottom}, parent, this, driver_);
  if (!form->hasWindow()) {
    delete form;
    return false;
  }
  frame = form;
  systemWindow = parent;
  form->setBackground(background_);
  auto* picture = new CBitmap(CAbout::kPictureImage);
  form->addView(new CAbout(picture, driver_));
  picture->forget();
  form->draw(nullptr);
  form->invalid();
  reloadPending_.store(false);
  windowOpen_.store(true, std::memory_order_release);
  return true;
}

void ZELKEdit::close() {
  if (openGesture_ != -1) endEdit(openGesture_);
  windowOpen_.store(false, std::memory_order_release);
  reloadPending_.store(false);
  learnTag_.store(-1);
  takenTag_.store(-1);
  // A dialog still up belongs to the window going away: its answer has nowhere to go.
  if (chooser_) chooser_->abort();
  AEffGUIEditor::close();
}

void ZELKEdit::idle() {
  CForm* form = getForm();
  if (form == nullptr) return;
  if (reloadPending_.exchange(false, std::memory_order_acq_rel)) {
    form->draw(nullptr);
    form->invalid();
  }
  // The audio thread took the learn target: end the arming unless the user has touched another
  // control since.
  const int32_t taken = takenTag_.exchange(-1, std::memory_order_acq_rel);
  if (taken != -1 && learnTag_.load(std::memory_order_acquire) == -1) {
    CView* focus = form->getFocusView();
    if (focus && focus->isTypeOf("CControl") && static_cast<CControl*>(focus)->getTag() == taken) {
      form->setFocusView(nullptr);
    }
  }
  // The audio thread learned a controller mapping; the host hears of it from here, never from there.
  if (taken != -1) stateChanged();
  form->runCommands(std::chrono::steady_clock::now());
  AEffGUIEditor::idle();
}

void ZELKEdit::refreshControls() {
  refreshRequests_.fetch_add(1, std::memory_order_relaxed);
  if (windowOpen_.load(std::memory_order_acquire)) reloadPending_.store(true, std::memory_order_release);
}

int32_t ZELKEdit::takeLearnTarget() {
  if (!windowOpen_.load(std::memory_order_acquire)) return -1;
  const int32_t tag = learnTag_.exchange(-1, std::memory_order_acq_rel);
  if (tag != -1) takenTag_.store(tag, std::memory_order_release);
  return tag;
}

void ZELKEdit::beginEdit(int32_t tag) {
  const int32_t index = ParameterTable::parameterOf(tag);
  if (index == -1) return;
  openGesture_ = index;
  edits_.beginEdit(index);
}

void ZELKEdit::endEdit(int32_t tag) {
  const int32_t index = ParameterTable::parameterOf(tag);
  if (index == -1) return;
  if (openGesture_ == index) openGesture_ = -1;
  edits_.endEdit(index);
}

void ZELKEdit::parameterWritten(int32_t tag) {
  const int32_t index = ParameterTable::parameterOf(tag);
  if (index == -1) return;
  edits_.performEdit(index,
                     ParameterTable::getNormalized(driver_->bank[loadField(driver_->currentProgram)], index));
}

void ZELKEdit::stateChanged() {
  edits_.stateChanged();
}
