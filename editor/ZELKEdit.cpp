/*
 * Runs the instrument editor. It keeps the background image and file chooser for its whole life,
 * and creates the CForm window in open and deletes it in close. The scale goes from EditorZoom
 * through applyScale into the form and, when the pixel size changes, to the host as a resize
 * request. Other threads only set atomics, which idle turns into redraws on the user-interface
 * thread. Control gestures arrive as tags, which the model maps to parameter indexes before they
 * are forwarded to it.
 */
#include "editor/ZELKEdit.h"

#include "editor/CAbout.h"
#include "editor/CForm.h"
#include "editor/EditorHost.h"
#include "editor/EditorIds.h"
#include "editor/EditorModel.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CControl.h"
#include "editor/kit/CFileChooser.h"
#include "editor/kit/COptionMenu.h"

ZELKEdit::ZELKEdit(EditorModel* model, EditorHost* host)
    : model_(model),
      host_(host),
      background_(new CBitmap(EditorIds::kBackgroundImage)),
      chooser_(createPlatformFileChooser()) {}

ZELKEdit::~ZELKEdit() {
  close();
  // Runs after close, so the form that was given this bitmap as its background is gone before the
  // editor's own reference is dropped.
  background_->forget();
}

CPoint ZELKEdit::windowSize() {
  // While closed, the scale is worked out for the default screen so the host can size the window
  // before open; an open window keeps its scale_.
  if (form_ == nullptr) applyScale(zoom_.factor(nullptr, true));
  const CScale scale{scale_};
  return CPoint{scale.x(background_->getWidth()), scale.y(background_->getHeight())};
}

void ZELKEdit::setFileChooser(std::unique_ptr<CFileChooser> chooser) {
  if (chooser_) chooser_->abort();
  chooser_ = std::move(chooser);
}

CFrame* ZELKEdit::getFrame() const {
  return form_;
}

void ZELKEdit::setScale(double factor) {
  zoom_.setHostFactor(factor);
  // While closed, only the stored host factor changes; the next open or windowSize picks it up.
  if (form_) applyScale(zoom_.factor(parent_, parent_ != nullptr));
}

void ZELKEdit::chooseZoom(int32_t percent) {
  // The new zoom reaches an open window at the next idle; a failed write leaves the window as it
  // is.
  if (EditorZoom::setUserChoice(percent) && form_) rescalePending_ = true;
}

void ZELKEdit::applyScale(double factor) {
  const CScale before{scale_};
  const CScale scale{CScale::clamp(factor)};
  scale_ = scale.factor;
  if (form_ == nullptr) return;
  form_->setScale(scale_);
  const int32_t width = scale.x(background_->getWidth());
  const int32_t height = scale.y(background_->getHeight());
  // Compares the pixel sizes under the old and new scale, so a factor change that leaves the size
  // the same sends no request.
  if (host_ && (width != before.x(background_->getWidth()) || height != before.y(background_->getHeight()))) {
    host_->requestWindowSize(width, height);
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
  // With no stored choice the last entry is marked; e.g. a stored 150 marks index 2.
  if (choice == 0) marked = static_cast<int32_t>(items.size());
  items.emplace_back("Screen's zoom");
  auto menu = std::make_unique<COptionMenu>(std::move(items), marked, [this](int32_t index) {
    constexpr auto kSteps = static_cast<int32_t>(std::size(EditorZoom::kChoices));
    // Indexes past the zoom list, that is the last entry, choose 0: the screen's zoom.
    chooseZoom(index < kSteps ? EditorZoom::kChoices[index] : 0);
  });
  menu->placeAt(where, CRect{0, 0, background_->getWidth(), background_->getHeight()});
  form_->popup(std::move(menu));
}

bool ZELKEdit::open(void* parent) {
  if (form_) close();
  auto* form =
      new CForm(CRect{0, 0, background_->getWidth(), background_->getHeight()}, parent, this, model_);
  // Without a window the form is discarded and the editor stays closed.
  if (!form->hasWindow()) {
    delete form;
    return false;
  }
  form_ = form;
  parent_ = parent;
  // A zoom chosen for an earlier window is dropped, since applyScale below reads the current
  // choice anyway.
  rescalePending_ = false;
  // The window was made at 100 %: it takes the scale for its screen. The host learnt the size from
  // windowSize, and is asked for another one should that screen differ.
  applyScale(zoom_.factor(parent, parent != nullptr));
  form->setBackgroundPress([this](CPoint where) { showZoomMenu(where); });
  form->setBackground(background_);
  auto* picture = new CBitmap(CAbout::kPictureImage);
  form->addView(new CAbout(picture, model_));
  picture->forget();
  form->draw(nullptr);
  form->invalid();
  // Drops reload requests made before the window existed, then publishes the open state, so
  // refreshControls starts asking for reloads only once the form is built.
  reloadPending_.store(false);
  windowOpen_.store(true, std::memory_order_release);
  return true;
}

void ZELKEdit::close() {
  // A gesture still open when the window closes, such as a drag, is ended so the host gets its
  // matching end.
  if (openGesture_ != -1) endEdit(openGesture_);
  windowOpen_.store(false, std::memory_order_release);
  reloadPending_.store(false);
  // Clears the learn target and discards any learned result, so learning armed from this window
  // does not outlive it.
  model_->setLearnTarget(-1);
  (void)model_->takeLearnedTarget();
  // A dialog still up belongs to the window going away: its answer has nowhere to go.
  if (chooser_) chooser_->abort();
  delete form_;
  form_ = nullptr;
}

void ZELKEdit::idle() {
  CForm* form = form_;
  if (form == nullptr) return;
  if (rescalePending_) {
    rescalePending_ = false;
    applyScale(zoom_.factor(parent_, parent_ != nullptr));
  }
  // exchange clears the flag in the same step it reads it, so a request made during the redraw
  // stays set for the next idle.
  if (reloadPending_.exchange(false, std::memory_order_acq_rel)) {
    form->draw(nullptr);
    form->invalid();
  }
  // The audio thread took the learn target: end the arming unless the user has touched another
  // control since.
  const int32_t taken = model_->takeLearnedTarget();
  // The focus is dropped only when no new target has been armed and the focused control's tag is
  // the one taken; e.g. a taken 12 with control 12 in focus clears the focus.
  if (taken != -1 && model_->learnTarget() == -1) {
    CView* focus = form->getFocusView();
    if (focus && focus->isTypeOf("CControl") && static_cast<CControl*>(focus)->getTag() == taken) {
      form->setFocusView(nullptr);
    }
  }
  // The audio thread learned a controller mapping; the host hears of it from here, never from there.
  if (taken != -1) stateChanged();
  form->runCommands(std::chrono::steady_clock::now());
  form->idle();
}

bool ZELKEdit::onKeyDown(CKeyCode& key) {
  return form_ ? form_->onKeyDown(key) : false;
}

void ZELKEdit::refreshControls() {
  // Counted even while closed; a reload is asked for only when a window is open, because open
  // draws every control itself.
  refreshRequests_.fetch_add(1, std::memory_order_relaxed);
  if (windowOpen_.load(std::memory_order_acquire)) reloadPending_.store(true, std::memory_order_release);
}

void ZELKEdit::beginEdit(int32_t tag) {
  // Tags without a parameter, returned as -1, are not reported.
  const int32_t index = model_->parameterOf(tag);
  if (index == -1) return;
  openGesture_ = index;
  model_->beginEdit(index);
}

void ZELKEdit::endEdit(int32_t tag) {
  const int32_t index = model_->parameterOf(tag);
  if (index == -1) return;
  // Only a matching open gesture is forgotten.
  if (openGesture_ == index) openGesture_ = -1;
  model_->endEdit(index);
}

void ZELKEdit::parameterWritten(int32_t tag) {
  const int32_t index = model_->parameterOf(tag);
  if (index == -1) return;
  // Reports the value the model now holds for the parameter.
  model_->performEdit(index, model_->getParameter(index));
}

void ZELKEdit::stateChanged() {
  model_->stateChanged();
}
