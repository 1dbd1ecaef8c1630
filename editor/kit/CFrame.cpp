/*
 * Runs the editor window's view tree: owned children stacked in insertion order, presses routed to
 * the modal view or the topmost child that accepts the hit, and moves and release sent to the view
 * that took the press. idle pumps window events, deletes a retired popup, repaints what is dirty
 * from the background up and presents it.
 */
#include "editor/kit/CFrame.h"

#include <algorithm>
#include <cstring>

#include "editor/kit/CBitmap.h"
#include "editor/kit/CFrameOwner.h"

CFrame::CFrame(const CRect& size, void* parentWindow, CFrameOwner* editor)
    : CView(size),
      editor_(editor),
      window_(editor ? editor->createWindow(parentWindow, size) : nullptr),
      canvas_(size.width(), size.height()),
      context_(canvas_, CScale{}, size.width(), size.height()) {
  frame_ = this;
  // The whole frame starts dirty so the first idle paints everything.
  dirty_ = true;
}

CFrame::~CFrame() {
  modalView_ = nullptr;
  focusView_ = nullptr;
  mouseDownView_ = nullptr;
  // Later children first, so none outlives a view it refers to.
  while (!children_.empty()) {
    CView* v = children_.back();
    children_.pop_back();
    v->removed(this);
    delete v;
  }
}

bool CFrame::addView(CView* view) {
  if (view == nullptr) return false;
  children_.push_back(view);
  view->attached(this);
  view->invalid();
  return true;
}

bool CFrame::removeView(CView* view) {
  auto it = std::find(children_.begin(), children_.end(), view);
  if (it == children_.end()) return false;
  // Clears the focus and press targets that would otherwise point at the view deleted below.
  if (focusView_ == view) focusView_ = nullptr;
  if (mouseDownView_ == view) mouseDownView_ = nullptr;
  children_.erase(it);
  view->removed(this);
  delete view;
  invalid();
  return true;
}

CView* CFrame::getView(int32_t index) const {
  return index >= 0 && index < getNbViews() ? children_[static_cast<size_t>(index)] : nullptr;
}

CView* CFrame::getViewAt(const CPoint& where) const {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if ((*it)->isVisible() && (*it)->getViewSize().pointInside(where)) return *it;
  }
  return nullptr;
}

bool CFrame::setFocusView(CView* view) {
  focusView_ = view;
  return true;
}

bool CFrame::setModalView(CView* view) {
  // One modal view at a time: setting one while another is up fails, while null always clears it.
  if (view != nullptr && modalView_ != nullptr) return false;
  if (modalView_) modalView_->removed(this);
  modalView_ = view;
  if (modalView_) {
    modalView_->attached(this);
    modalView_->invalid();
  }
  // The press in progress is forgotten, so its later moves and release go to no view.
  mouseDownView_ = nullptr;
  invalid();
  return true;
}

void CFrame::setScale(double factor) {
  const CScale scale{CScale::clamp(factor)};
  // The same scale after clamping does nothing: setScale(5) twice gives 3.0 and rebuilds the
  // canvas once.
  if (scale == getScale()) return;
  canvas_ = CCanvas(scale.x(size_.width()), scale.y(size_.height()));
  context_.rescale(scale);
  if (window_) window_->resize(canvas_.width(), canvas_.height());
  // Pending window repairs are dropped, being in pixels of the old canvas.
  pendingShow_ = CRect{};
  invalid();
}

bool CFrame::popup(std::unique_ptr<CView> view) {
  if (view == nullptr || modalView_ != nullptr) return false;
  popup_ = std::move(view);
  return setModalView(popup_.get());
}

void CFrame::closePopup() {
  if (popup_ == nullptr) return;
  if (modalView_ == popup_.get()) setModalView(nullptr);
  // Moved rather than deleted, because the popup may be calling this from its own handler; idle
  // deletes it.
  retiredPopup_ = std::move(popup_);
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
  // The window's live pointer is in pixels and is converted to units; without it the last mouse
  // event's position is used.
  if (window_ && window_->pointerPosition(where)) {
    where = toUnits(where);
    return true;
  }
  where = pointer_;
  return pointerKnown_;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const int32_t& buttons) {
  pointer_ = where;
  pointerKnown_ = true;
  buttons_ = buttons;
  mouseDownView_ = nullptr;
  setFocusView(nullptr);
  CView* target = modalView_;
  if (target == nullptr) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      CView* v = *it;
      if (v->isVisible() && v->getMouseEnabled() && v->hitTest(where, buttons)) {
        target = v;
        break;
      }
    }
  }
  if (target == nullptr) {
    // The background handler runs only for a right press that no view takes and that lies outside
    // every visible child: a right press on a visible but mouse-disabled control is not handled.
    if ((buttons & kRButton) == 0 || !backgroundPress_ || getViewAt(where) != nullptr)
      return kMouseEventNotHandled;
    backgroundPress_(where);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  CMouseEventResult result = target->onMouseDown(where, buttons);
  // Only a plain handled result makes the view the target of the following moves and release.
  if (result == kMouseEventHandled) mouseDownView_ = target;
  return result;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const int32_t& buttons) {
  pointer_ = where;
  pointerKnown_ = true;
  buttons_ = buttons;
  CView* target = mouseDownView_;
  mouseDownView_ = nullptr;
  return target ? target->onMouseUp(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const int32_t& buttons) {
  pointer_ = where;
  pointerKnown_ = true;
  buttons_ = buttons;
  return mouseDownView_ ? mouseDownView_->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

bool CFrame::onWheel(const CPoint& where, float distance, const int32_t& buttons) {
  pointer_ = where;
  pointerKnown_ = true;
  if (modalView_) return false;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    CView* v = *it;
    if (v->isVisible() && v->getMouseEnabled() && v->getViewSize().pointInside(where)) {
      if (v->onWheel(where, distance, buttons)) return true;
    }
  }
  return false;
}

bool CFrame::onKeyDown(CKeyCode& key) {
  return focusView_ ? focusView_->onKeyDown(key) : false;
}

void CFrame::idle() {
  if (window_) window_->dispatchEvents(*this);
  // The popup retired while dispatching events is deleted here, after dispatch has returned.
  retiredPopup_.reset();
  if (isDirty()) {
    // A dirty frame is repainted whole; otherwise only dirty visible children and a dirty modal
    // view are, each over its full rectangle from the background up.
    drawRect(unitBounds());
  } else {
    for (CView* v : children_) {
      if (v->isVisible() && v->isDirty()) drawRect(v->getViewSize());
    }
    if (modalView_ && modalView_->isDirty()) drawRect(modalView_->getViewSize());
  }
  if (!pendingShow_.isEmpty() && window_) window_->present(canvas_, pendingShow_);
  pendingShow_ = CRect{};
}

void CFrame::paint(const CRect& area) {
  context_.setClipRect(area);
  if (background_) background_->draw(&context_, area, CPoint{area.left, area.top});
  for (CView* v : children_) {
    if (v->isVisible() && v->getViewSize().intersects(area)) v->draw(&context_);
  }
  if (modalView_ && modalView_->getViewSize().intersects(area)) modalView_->draw(&context_);
  context_.resetClipRect();
}

void CFrame::draw(CDrawContext* context) {
  // Drawing into its own context just paints; any other context gets the painted canvas copied in
  // at pixel origin, clipped to that context's pixel clip.
  if (context == &context_) {
    paint(unitBounds());
  } else if (context) {
    paint(unitBounds());
    context->canvas().blit(canvas_, CPoint{}, canvas_.bounds(), context->getPixelClip());
  }
  dirty_ = false;
}

void CFrame::drawRect(const CRect& area) {
  CRect r = area.intersection(unitBounds());
  if (r.isEmpty()) return;
  paint(r);
  // Only a repaint of the whole frame clears its dirty flag.
  if (r == unitBounds()) dirty_ = false;
  if (window_) window_->present(canvas_, getScale().toPixels(r));
}

bool CFrame::isTypeOf(const char* name) const {
  return std::strcmp(name, "CFrame") == 0 || std::strcmp(name, "CViewContainer") == 0 ||
         CView::isTypeOf(name);
}
