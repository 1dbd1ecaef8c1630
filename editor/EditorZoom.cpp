/*
 * Picks the editor's draw factor: a positive host factor first, then a percent stored in the
 * user's settings file, then the screen's factor rounded to quarter steps. The settings file is
 * read afresh on each call, so a newly written choice counts at once.
 */
#include "editor/EditorZoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "editor/kit/CScale.h"
#include "editor/kit/CScreen.h"
#include "editor/kit/CUserSettings.h"

namespace {
constexpr const char* kKey = "zoom";
constexpr double kScreenStep = 0.25;

CUserSettings settings() {
  return CUserSettings("ZELK FM", "editor.conf");
}

bool isChoice(int32_t percent) {
  return std::find(std::begin(EditorZoom::kChoices), std::end(EditorZoom::kChoices), percent) !=
         std::end(EditorZoom::kChoices);
}
}  // namespace

void EditorZoom::setHostFactor(double factor) {
  // NaN, infinite, zero or negative factors store 0, which factor treats as no host factor.
  hostFactor_ = std::isfinite(factor) && factor > 0.0 ? CScale::clamp(factor) : 0.0;
}

int32_t EditorZoom::userChoice() {
  const std::string text = settings().get(kKey);
  char* end = nullptr;
  const long percent = std::strtol(text.c_str(), &end, 10);
  // Empty values, trailing text and percents outside kChoices all count as no choice.
  if (text.empty() || *end != 0 || !isChoice(static_cast<int32_t>(percent))) return 0;
  return static_cast<int32_t>(percent);
}

bool EditorZoom::setUserChoice(int32_t percent) {
  if (percent != 0 && !isChoice(percent)) return false;
  return settings().set(kKey, percent == 0 ? std::string() : std::to_string(percent));
}

double EditorZoom::factor(void* screenWindow, bool onScreen) const {
  if (hostFactor_ > 0.0) return hostFactor_;
  if (const int32_t choice = userChoice(); choice != 0) return choice / 100.0;
  // Without a window the screen is ignored. Example: a screen factor of 1.31 gives 5.24 quarter
  // steps, rounded to 5, so 1.25 before clamping.
  if (!onScreen) return 1.0;
  // Screens report odd resolutions (a server's 101 dpi); the panel takes the zoom step nearest.
  return CScale::clamp(std::round(screenScaleFactor(screenWindow) / kScreenStep) * kScreenStep);
}
