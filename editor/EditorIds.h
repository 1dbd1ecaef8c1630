#pragma once
#include <cstdint>

// The editor's ids beyond the tone bytes (EditorModel), each written once: the tags of the controls that
// edit no tone byte, and the images, which resources/make_images.py draws as image<id>.png and the build
// embeds under these ids (resources/ZELK.rc on Windows).
struct EditorIds {
  // Control tags.
  static constexpr int32_t kImport = 60;
  static constexpr int32_t kExport = 61;
  static constexpr int32_t kHexSwitch = 74;
  static constexpr int32_t kAbout = 99;

  // Images.
  static constexpr int32_t kBackgroundImage = 100;
  static constexpr int32_t kAboutImage = 101;
  static constexpr int32_t kSliderBodyImage = 102;
  static constexpr int32_t kSliderHandleImage = 103;
  static constexpr int32_t kButtonImage = 104;
  static constexpr int32_t kAlgorithmImage = 105;
  static constexpr int32_t kSwitchImage = 106;
};
