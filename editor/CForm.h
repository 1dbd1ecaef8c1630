#pragma once
#include <array>
#include <chrono>
#include <string>

#include "editor/EditorModel.h"
#include "editor/kit/CControlListener.h"
#include "editor/kit/CFrame.h"

class CBitmap;
class CDisp;
class CDispSlider;
class CFileChooser;
class COnOffButton;
class CTextLabel;
class ZELKEdit;

// The editor window's content: owns every control (through the frame's child list), listens to them,
// writes their values into the current tone by tag and reloads them from it.
class CForm : public CFrame, public CControlListener {
 public:
  // Controls carry as tags the tone byte index they edit (EditorModel) or an EditorIds tag.
  static constexpr int32_t kSliderCount = 47;
  // How long the result of a file command stays on the panel.
  static constexpr std::chrono::seconds kStatusShown{4};
  // Three lines of text below the logo, where the panel is empty.
  static constexpr CRect kStatusRect{486, 80, 694, 124};

  CForm(const CRect& size, void* parentWindow, ZELKEdit* editor, EditorModel* model);
  ~CForm() override;

  // Reloads every control from the current tone; with a context, also paints the whole frame into it.
  void draw(CDrawContext* context) override;
  // Hands the key to the view under the pointer and never reports it used, so the host may act on it.
  bool onKeyDown(CKeyCode& key) override;
  // Clears the learn highlight of a slider losing the focus and keeps the learn target in step.
  bool setFocusView(CView* view) override;
  void valueChanged(CControl* control) override;

  // From the host's idle: applies the answer of a file dialog once the user has given it, opens the
  // log dialog once the audio thread has ended the recording, and hides an old status text.
  void runCommands(std::chrono::steady_clock::time_point now);
  // Whether a file command waits for the user or for the recording to end.
  bool commandPending() const { return pending_ != Command::kNone; }
  // The result of the last file command while it is shown, else empty.
  std::string getStatusText() const;

  CDisp* getDisplay() const { return display_; }
  CTextLabel* getProgramLabel() const { return programLabel_; }
  CTextLabel* getStatusLabel() const { return status_; }
  // The control with `tag`, or null.
  CControl* findControl(int32_t tag) const;

 private:
  void reload();
  // The slider's maximum is its tone byte's top.
  CDispSlider* addSlider(int32_t x, int32_t y, int32_t tag);
  COnOffButton* addButton(int32_t x, int32_t y, int32_t tag);

  enum class Command { kNone, kImport, kExport, kAwaitRecordingEnd, kSaveLog };
  void fileCommand(COnOffButton* button);
  void startDialog(Command command);
  void openLogDialog();
  void finishCommand(Command command, const std::string& path);
  // The button of a command that has ended goes back to off.
  void endCommand();
  void showStatus(const std::string& text);
  CFileChooser* chooser() const;

  ZELKEdit* editor_;
  EditorModel* model_;
  CBitmap* handleImage_;
  CBitmap* buttonImage_;
  CBitmap* sliderImage_;
  CBitmap* switchImage_;
  CDisp* display_ = nullptr;
  std::array<CDispSlider*, 4 * EditorModel::kOperatorFields> operatorSliders_{};
  std::array<CDispSlider*, 4> channelSliders_{};
  std::array<CDispSlider*, 3> lfoSliders_{};
  std::array<COnOffButton*, 4> slotButtons_{};
  std::array<COnOffButton*, 4> amsEnButtons_{};
  COnOffButton* importButton_ = nullptr;
  COnOffButton* exportButton_ = nullptr;
  std::array<COnOffButton*, 8> conButtons_{};
  std::array<COnOffButton*, 4> wfButtons_{};
  COnOffButton* noiseButton_ = nullptr;
  COnOffButton* hexSwitch_ = nullptr;
  CTextLabel* programLabel_ = nullptr;
  CTextLabel* status_ = nullptr;
  Command pending_ = Command::kNone;
  COnOffButton* pendingButton_ = nullptr;
  std::chrono::steady_clock::time_point waitingSince_;
  std::chrono::steady_clock::time_point statusUntil_;
  int32_t logSavesPending_ = 0;  // saves whose result the model has yet to give
};
