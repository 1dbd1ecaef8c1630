#pragma once
#include "editor/EditorIds.h"
#include "editor/kit/CSplashScreen.h"

class EditorModel;

// The invisible click area over the logo: a left click silences the synthesizer and shows the about
// picture with the version text; a left click on the picture closes it again.
class CAbout : public CSplashScreen {
 public:
  static constexpr int32_t kTag = EditorIds::kAbout;
  static constexpr int32_t kPictureImage = EditorIds::kAboutImage;
  static constexpr CRect kClickArea{510, 25, 680, 70};
  static constexpr CRect kPictureRect{100, 50, 390, 190};
  // Where the version text starts, relative to the picture's top left corner.
  static constexpr CPoint kTextOffset{40, 60};
  static constexpr int32_t kTextHeight = 15;
  static constexpr const char* kVersionText = "Version 0.17(2008.04.19)";

  // Keeps its own reference to `picture` (image 101).
  CAbout(CBitmap* picture, EditorModel* model);

  // The area itself shows nothing: the logo of the background shows through.
  void draw(CDrawContext* context) override;
  // The version text, on top of the picture while it is shown.
  void drawOverPicture(CDrawContext* context) override;
  // Left button only (the kit's hit test): asks the audio thread for a panic, then opens the picture.
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  bool isTypeOf(const char* name) const override;

  // Window rectangle of the version text.
  static constexpr CRect textRect() {
    return CRect{kPictureRect.left + kTextOffset.x, kPictureRect.top + kTextOffset.y,
                 kPictureRect.left + kTextOffset.x + kClickArea.width(),
                 kPictureRect.top + kTextOffset.y + kTextHeight};
  }

 private:
  EditorModel* model_;
};
