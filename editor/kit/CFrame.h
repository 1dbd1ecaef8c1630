#pragma once
#include <memory>
#include <vector>

#include "editor/kit/CDrawContext.h"
#include "editor/kit/CView.h"
#include "editor/kit/CWindowBackend.h"

class AEffGUIEditor;

// The editor window's content: its own child window of the host's window, a background image and
// the child views in insertion order (later ones on top), which it owns. It routes the mouse, keeps
// the focus view and the modal view, and repaints what is dirty at the host's idle, always from the
// background up.
class CFrame : public CView {
 public:
  // `editor` creates the window (see AEffGUIEditor::createWindow); with no editor there is none.
  CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor);
  ~CFrame() override;

  bool hasWindow() const { return window_ != nullptr; }
  CWindowBackend* getWindow() const { return window_.get(); }
  AEffGUIEditor* getEditor() const { return editor_; }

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

  // The pointer position in window pixels (false while unknown) and the buttons and modifier keys of
  // the last mouse event.
  bool getCurrentMouseLocation(CPoint& where) const;
  int32_t getCurrentMouseButtons() const { return buttons_; }

  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, float distance, const int32_t& buttons) override;
  // Gives the key to the focus view.
  bool onKeyDown(VstKeyCode& key) override;

  // Takes the window's input, then repaints what is dirty and shows it.
  void idle();
  // Paints the background and every child into `context`.
  void draw(CDrawContext* context) override;
  // Repaints `area` from the background up now and shows it.
  void drawRect(const CRect& area);
  // Asks for `area` of the canvas to be shown again at the next idle (the system lost it).
  void invalidRect(const CRect& area) { pendingShow_ = pendingShow_.unite(area); }

  const CCanvas& getCanvas() const { return canvas_; }
  bool isTypeOf(const char* name) const override;

 private:
  void paint(const CRect& area);

  AEffGUIEditor* editor_;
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
  CRect pendingShow_;
};
