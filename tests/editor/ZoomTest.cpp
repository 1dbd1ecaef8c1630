// The editor's scale: the zoom menu on the panel's background, the remembered choice, the host's
// content-scale call that wins over it, and the size the host is asked for.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/kit/COptionMenu.h"
#include "tests/editor/EditorFixture.h"

namespace {

// The content-scale call of the host: vendor-specific opcode with these two four-character codes.
constexpr int32_t kScaleArg1 = fourCharCode('P', 'r', 'e', 'S');
constexpr int32_t kScaleArg2 = fourCharCode('A', 'e', 'C', 's');
// A place on the panel's background where no control lies.
constexpr CPoint kBackground{550, 150};
// Menu items in order: 100, 125, 150, 175, 200 %, then the screen's zoom.
constexpr int32_t kItem150 = 2, kItem200 = 4, kItemScreen = 5;

class Zoom : public EditorFixture {
 protected:
  // Picks menu item `item` after a right click on the background; answers whether a menu came up.
  bool chooseFromMenu(int32_t item) {
    press(kBackground.x, kBackground.y, kRButton);
    auto* menu = dynamic_cast<COptionMenu*>(form->getPopup());
    if (menu == nullptr) return false;
    const CRect r = menu->itemRect(item);
    click(r.left + r.width() / 2, r.top + r.height() / 2);
    editor->idle();
    form = editor->getForm();
    return true;
  }
  static std::pair<int32_t, int32_t> rectOf(AEffEditor* e) {
    ERect* r = nullptr;
    EXPECT_TRUE(e->getRect(&r));
    return {r->right - r->left, r->bottom - r->top};
  }
  VstIntPtr hostScale(ZELK& p, float factor) {
    return p.dispatcher(kOpVendorSpecific, kScaleArg1, kScaleArg2, nullptr, factor);
  }
  std::string settingsText() const {
    std::ifstream in(settingsFolder.editorSettings());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(Zoom, ChoosingAZoomRedrawsAtItAsksTheHostAndTheNextEditorOpensAtIt) {
  ASSERT_EQ(form->getCanvas().width(), 700);
  ASSERT_TRUE(chooseFromMenu(kItem150));
  EXPECT_EQ(form->getCanvas().width(), 1050);
  EXPECT_EQ(form->getCanvas().height(), 750);
  EXPECT_EQ(editor->getScale(), 1.5);
  EXPECT_EQ(sizeRequests, (std::vector<std::pair<int32_t, int32_t>>{{1050, 750}}));
  EXPECT_EQ(rectOf(plugin->getEditor()), (std::pair<int32_t, int32_t>{1050, 750}));
  EXPECT_EQ(settingsText(), "zoom=150\n");
  // Layout and hit tests are unchanged: a click on the M1 TL slider (units) still sets it.
  clickControl(11, 33);
  EXPECT_EQ(tone().op[0].TL, 76);

  // Another instance, as a host opens one later: its first rectangle and window are at 150 %, and the
  // host, told by that rectangle, is not asked again.
  editor->close();
  requests.clear();
  ZELK other(&host);
  other.getAeffect()->user = this;
  ZELKEdit* next = other.zelkEditor();
  EXPECT_EQ(rectOf(other.getEditor()), (std::pair<int32_t, int32_t>{1050, 750}));
  ASSERT_TRUE(next->open(nullptr));
  next->idle();
  EXPECT_EQ(next->getFrame()->getCanvas().width(), 1050);
  EXPECT_EQ(sizeRequests.size(), 1u);
  next->close();
}

TEST_F(Zoom, TheMenuMarksTheChoiceAndTheScreensZoomForgetsIt) {
  ASSERT_TRUE(chooseFromMenu(kItem200));
  EXPECT_EQ(form->getCanvas().width(), 1400);
  ASSERT_TRUE(chooseFromMenu(kItemScreen));
  // Offscreen there is no screen: 100 %.
  EXPECT_EQ(form->getCanvas().width(), 700);
  EXPECT_EQ(settingsText(), "");
  EXPECT_EQ(sizeRequests, (std::vector<std::pair<int32_t, int32_t>>{{1400, 1000}, {700, 500}}));
}

TEST_F(Zoom, OnlyARightClickOnTheBackgroundOpensTheMenu) {
  press(kBackground.x, kBackground.y, kLButton);
  EXPECT_EQ(form->getPopup(), nullptr);
  clickControl(11, 30, kRButton);  // a slider
  EXPECT_EQ(form->getPopup(), nullptr);
  press(560, 45, kRButton);  // the logo
  EXPECT_EQ(form->getPopup(), nullptr);
  click(560, 45);  // the about picture is up: presses go to it
  ASSERT_NE(form->getModalView(), nullptr);
  press(kBackground.x, kBackground.y, kRButton);
  EXPECT_EQ(form->getPopup(), nullptr);
}

TEST_F(Zoom, AMissingOrBrokenSettingsFileMeans100Percent) {
  editor->close();
  const std::string contents[] = {
      "",         "zoom=",     "zoom=abc", "zoom=130", "zoom=150x", "zoom=-150", std::string("\0\xfe\xff", 3),
      "Zoom=150", "zoom = 150"};
  for (const std::string& text : contents) {
    std::filesystem::create_directories(settingsFolder.editorSettings().parent_path());
    std::ofstream(settingsFolder.editorSettings(), std::ios::binary) << text;
    EXPECT_EQ(rectOf(plugin->getEditor()), (std::pair<int32_t, int32_t>{700, 500})) << text;
  }
  std::filesystem::remove_all(settingsFolder.path());
  EXPECT_EQ(rectOf(plugin->getEditor()), (std::pair<int32_t, int32_t>{700, 500})) << "no folder at all";
  std::filesystem::create_directories(settingsFolder.editorSettings().parent_path());
  std::ofstream(settingsFolder.editorSettings()) << "other=1\nzoom=175\n";
  EXPECT_EQ(rectOf(plugin->getEditor()), (std::pair<int32_t, int32_t>{1225, 875}));
}

TEST_F(Zoom, TheHostsContentScaleWinsOverTheUsersChoiceAndAnOpenWindowFollowsIt) {
  ASSERT_TRUE(chooseFromMenu(kItem150));
  sizeRequests.clear();
  EXPECT_EQ(hostScale(*plugin, 2.0f), 1);
  EXPECT_EQ(form->getCanvas().width(), 1400);
  EXPECT_EQ(sizeRequests, (std::vector<std::pair<int32_t, int32_t>>{{1400, 1000}}));
  // The host's exact factor, not a zoom step; its images are resampled from the next larger drawn.
  EXPECT_EQ(hostScale(*plugin, 1.1f), 1);
  EXPECT_EQ(form->getCanvas().width(), 770);
  EXPECT_EQ(form->getCanvas().height(), 550);
  editor->idle();
  // A choice made now is remembered but the host's factor stays.
  ASSERT_TRUE(chooseFromMenu(kItem200));
  EXPECT_EQ(form->getCanvas().width(), 770);
  EXPECT_EQ(settingsText(), "zoom=200\n");
  // Factors out of range are brought into it; 0 gives the choice back to the user.
  EXPECT_EQ(hostScale(*plugin, 7.0f), 1);
  EXPECT_EQ(form->getCanvas().width(), 2100);
  EXPECT_EQ(hostScale(*plugin, 0.0f), 1);
  EXPECT_EQ(form->getCanvas().width(), 1400);
  // Another vendor call is not this one.
  EXPECT_EQ(plugin->dispatcher(kOpVendorSpecific, kScaleArg1, 0, nullptr, 1.5f), 0);
  EXPECT_EQ(form->getCanvas().width(), 1400);
}

}  // namespace
