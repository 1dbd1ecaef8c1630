#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CView.h"
#include "editor/kit/CWindowBackend.h"

class CFrameOwner;

// The editor window's content: its own child window of the host's window, a background image and
// the child views in insertion order (later ones on top), which it owns. It routes the mouse, keeps
// the focus view and the modal view, and repaints what is dirty at the host's idle, always from the
// background up. Views, the mouse and the repaint areas are in layout units; the canvas and the window
// have the pixels of the frame's scale (see CScale), which the window backends convert from.
class CFrame : public CView {
 public:
  // `editor` creates the window (see CFrameOwner::createWindow); with no editor there is none.
  CFrame(const CRect& size, void* parentWindow, CFrameOwner* editor);
  ~CFrame() override;

  bool hasWindow() const { return window_ != nullptr; }
  CWindowBackend* getWindow() const { return window_.get(); }
  CFrameOwner* getEditor() const { return editor_; }

  // Children. addView takes ownership; removeView deletes the view.
  bool addView(CView* view);
  bool removeView(CView* view);
  int32_t getNbViews() const { return static_cast<int32_t>(children_.size()); }
  CView* getView(int32_t index) const;
  // The topmost visible child under `where`, or null.
  CView* getViewAt(const CPoint& where) const;

  virtual bool setFocusView(CView* view);
  CView* getFocusView() const { return focusView_; }
  // A modal view takes every mouse press and is painted on top; it is not owned.
  bool setModalView(CView* view);
  CView* getModalView() const { return modalView_; }
  // Shows `view` (a menu) as the modal view, owned by the frame until closePopup; false when another
  // modal view is up.
  bool popup(std::unique_ptr<CView> view);
  // Takes the popup down; it is deleted at the next idle, so it may call this from its own handlers.
  void closePopup();
  CView* getPopup() const { return popup_.get(); }
  // What a right press on the background (where no view lies) does: `handler` gets its position.
  void setBackgroundPress(std::function<void(CPoint)> handler) { backgroundPress_ = std::move(handler); }

  // Draws at `factor` from now on (CScale::clamp applies): the canvas and the window take the scaled
  // size and everything is repainted at the next idle. Layout and hit tests are unchanged.
  void setScale(double factor);
  const CScale& getScale() const { return context_.scale(); }
  // The window's size in pixels at the frame's scale.
  CRect pixelBounds() const { return canvas_.bounds(); }
  // The unit under a window pixel: how the window backends pass the mouse on.
  CPoint toUnits(CPoint pixel) const { return getScale().toUnits(pixel); }

  // The pointer position in units (false while unknown) and the buttons and modifier keys of the last
  // mouse event.
  bool getCurrentMouseLocation(CPoint& where) const;
  int32_t getCurrentMouseButtons() const { return buttons_; }

  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, float distance, const int32_t& buttons) override;
  // Gives the key to the focus view.
  bool onKeyDown(CKeyCode& key) override;

  // Takes the window's input, then repaints what is dirty and shows it.
  void idle();
  // Paints the background and every child into `context`.
  void draw(CDrawContext* context) override;
  // Repaints `area` from the background up now and shows it.
  void drawRect(const CRect& area);
  // Asks for `area` of the canvas (pixels) to be shown again at the next idle (the system lost it).
  void invalidRect(const CRect& area) { pendingShow_ = pendingShow_.unite(area); }

  const CCanvas& getCanvas() const { return canvas_; }
  bool isTypeOf(const char* name) const override;

 private:
  void paint(const CRect& area);
  CRect unitBounds() const { return CRect{0, 0, size_.width(), size_.height()}; }

  CFrameOwner* editor_;
  std::unique_ptr<CWindowBackend> window_;
  CCanvas canvas_;
  CDrawContext context_;
  std::vector<CView*> children_;
  CView* focusView_ = nullptr;
  CView* modalView_ = nullptr;
  CView* mouseDownView_ = nullptr;
  CPoint pointer_;
  bool pointerKnown_ = false;
  int32_t buttons_ = 0;
  CRect pendingShow_;  // pixels
  std::unique_ptr<CView> popup_;
  std::unique_ptr<CView> retiredPopup_;
  std::function<void(CPoint)> backgroundPress_;
};
