#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "editor/EditorZoom.h"
#include "editor/kit/CFrameOwner.h"
#include "editor/kit/CKeyCode.h"
#include "editor/kit/CRect.h"

class CBitmap;
class CFileChooser;
class CFrame;
class CForm;
class EditorHost;
class EditorModel;

// The instrument's editor: one 700 x 500 panel showing and editing the current tone through an
// EditorModel, drawn at a scale factor (its window is 700 x 500 times the factor in pixels; see
// EditorZoom for where the factor comes from). A right click on the panel's background offers the
// zooms. Exists as long as the instrument; the window content (a CForm) exists only between open and
// close. The control in focus is the model's MIDI-learn target; once a controller took it, the next
// idle gives up the focus, so one touch captures one controller. A plug-in format wraps it in its own
// editor type, which is its EditorHost.
//
// Threads: the host's user-interface thread for everything but refreshControls and refreshRequests,
// which the audio thread (and host threads) call; those only touch atomics that the user-interface
// thread honours at its next idle.
class ZELKEdit : public CFrameOwner {
 public:
  // `host` (may be null: no window requests) outlives the editor.
  explicit ZELKEdit(EditorModel* model, EditorHost* host = nullptr);
  ~ZELKEdit() override;
  ZELKEdit(const ZELKEdit&) = delete;
  ZELKEdit& operator=(const ZELKEdit&) = delete;

  // Builds the window as a child of the host's `parent`; a null parent builds it offscreen (no
  // window: tests and snapshots).
  bool open(void* parent);
  // Destroys the window with all its views.
  void close();
  bool isOpen() const { return form_ != nullptr; }
  // Carries out a pending reload and the end of a taken learn arming, moves the file commands on, then
  // repaints what is dirty.
  void idle();
  // True only when the window used the key.
  bool onKeyDown(CKeyCode& key);

  // Any thread: when the window is open, asks it to reload every control from the current tone at
  // its next idle.
  void refreshControls();
  // Any thread: how many refreshes were asked for since construction.
  int32_t refreshRequests() const { return refreshRequests_.load(std::memory_order_relaxed); }

  // User-interface thread. The window's size in pixels: the open window's, or while closed the one the
  // next open makes (the host's factor, else the user's zoom, else the default screen's), which the
  // host learns before it opens the editor.
  CPoint windowSize();
  // The host's scale factor (1 = 700 x 500 pixels, brought into the kit's range), which wins over the
  // user's zoom and the screen; 0 forgets it. An open window is redrawn at once at the new size, and
  // the host is asked for that size.
  void setScale(double factor);
  // The factor the open window is drawn at, or the last one used.
  double getScale() const { return scale_; }
  // User-interface thread: the user's zoom in percent (one of EditorZoom::kChoices; 0: the screen's),
  // remembered for every later editor; an open window takes it at the next idle.
  void chooseZoom(int32_t percent);

  // A control's gesture: the host hears it as a gesture on the parameter the control edits (none for
  // the editor's own controls: file commands, the DEC/HEX switch).
  void beginEdit(int32_t tag) override;
  void endEdit(int32_t tag) override;
  // The control with `tag` has written its field of the current tone: the host hears the parameter's
  // new value.
  void parameterWritten(int32_t tag);
  // Tone state beyond single parameters changed (an import): the host re-reads it.
  void stateChanged();

  CForm* getForm() const { return form_; }
  CFrame* getFrame() const;
  EditorModel* getModel() const { return model_; }
  // The file dialogs of the file commands: the platform's, or another one (tests).
  CFileChooser* getFileChooser() const { return chooser_.get(); }
  void setFileChooser(std::unique_ptr<CFileChooser> chooser);

 private:
  // Draws at `factor` from now on; an open window changes size and the host is asked for it.
  void applyScale(double factor);
  void showZoomMenu(CPoint where);

  EditorModel* model_;
  EditorHost* host_;
  CBitmap* background_;
  CForm* form_ = nullptr;
  std::unique_ptr<CFileChooser> chooser_;
  EditorZoom zoom_;
  double scale_ = 1.0;
  bool rescalePending_ = false;
  void* parent_ = nullptr;  // the host's window the open window is a child of
  std::atomic<bool> windowOpen_{false};
  std::atomic<bool> reloadPending_{false};
  std::atomic<int32_t> refreshRequests_{0};
  // The parameter of a gesture that has begun and not ended, or -1; a window closed in the middle of
  // a drag still ends it.
  int32_t openGesture_ = -1;
};
