#include "editor/ZELKEdit.h"

#include "driver/FmDriver.h"
#include "driver/ParameterTable.h"
#include "editor/CAbout.h"
#include "editor/CForm.h"
#include "editor/HostEdits.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CControl.h"
#include "editor/kit/CFileChooser.h"
#include "editor/kit/COptionMenu.h"
#include "plugin/ZELK.h"

ZELKEdit::ZELKEdit(ZELK* plugin, HostEdits& edits)
    : AEffGUIEditor(plugin),
      plugin_(plugin),
      edits_(edits),
      driver_(plugin->driver.get()),
      background_(new CBitmap(kBackgroundImage)),
      chooser_(createPlatformFileChooser()) {
  applyScale(1.0);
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

bool ZELKEdit::getRect(ERect** out) {
  if (frame == nullptr) applyScale(zoom_.factor(nullptr, true));
  return AEffGUIEditor::getRect(out);
}

void ZELKEdit::setScale(double factor) {
  zoom_.setHostFactor(factor);
  if (frame) applyScale(zoom_.factor(systemWindow, systemWindow != nullptr));
}

void ZELKEdit::chooseZoom(int32_t percent) {
  if (EditorZoom::setUserChoice(percent) && frame) rescalePending_ = true;
}

void ZELKEdit::applyScale(double factor) {
  const CScale scale{CScale::clamp(factor)};
  scale_ = scale.factor;
  const ERect before = rect;
  rect = ERect{0, 0, static_cast<int16_t>(scale.y(background_->getHeight())),
               static_cast<int16_t>(scale.x(background_->getWidth()))};
  if (frame == nullptr) return;
  frame->setScale(scale_);
  if (rect.right != before.right || rect.bottom != before.bottom) {
    effect->callHost(kHostSizeWindow, rect.right, rect.bottom);
  }
}

void ZELKEdit::showZoomMenu(CPoint where) {
  std::vector<std::string> items;
  int32_t marked = -1;
  const int32_t choice = EditorZoom::userChoice();
  for (int32_t percent : EditorZoom::kChoices) {
    if (percent == choice) marked = static_cast<int32_t>(items.size());
    items.push_back("Zoom " + std::to_string(percent) + " %");
  }
  if (choice == 0) marked = static_cast<int32_t>(items.size());
  items.emplace_back("Screen's zoom");
  auto menu = std::make_unique<COptionMenu>(std::move(items), marked, [this](int32_t index) {
    constexpr auto kSteps = static_cast<int32_t>(std::size(EditorZoom::kChoices));
    chooseZoom(index < kSteps ? EditorZoom::kChoices[index] : 0);
  });
  menu->placeAt(where, CRect{0, 0, background_->getWidth(), background_->getHeight()});
  frame->popup(std::move(menu));
}

bool ZELKEdit::open(void* parent) {
  if (frame) close();
  auto* form =
      new CForm(CRect{0, 0, background_->getWidth(), background_->getHeight()}, parent, this, driver_);
  if (!form->hasWindow()) {
    delete form;
    return false;
  }
  frame = form;
  rescalePending_ = false;
  // The window was made at 100 %: it takes the scale for its screen. The host learnt the size from
  // getRect, and is asked for another one should that screen differ.
  applyScale(zoom_.factor(parent, parent != nullptr));
  form->setBackgroundPress([this](CPoint where) { showZoomMenu(where); });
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
  if (rescalePending_) {
    rescalePending_ = false;
    applyScale(zoom_.factor(systemWindow, systemWindow != nullptr));
  }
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
