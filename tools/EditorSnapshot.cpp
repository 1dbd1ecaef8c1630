/*
 * Implements zelk-render's --snapshot-editor mode. It parses that mode's options, loads the
 * plug-in through RenderHost with the starter bank beside the plug-in or a given bank, selects a
 * program, and opens the editor at the requested scale with no parent window. It then writes the
 * editor's canvas as an RGBA PNG. The output goes through OutputFile: it is created before the
 * plug-in loads, written at writePath(), and committed only after a good write. The function
 * returns 2 for bad arguments, 1 for any later failure, and 0 after printing the output's name.
 */
#include "tools/EditorSnapshot.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/DefaultBank.h"
#include "editor/ZELKEdit.h"
#include "editor/kit/CFrame.h"
#include "formats/vst2/ZELK.h"
#include "tools/render/BankTransfer.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderHost.h"

namespace {
// The canvas's rows must follow one another from row(0) at width × 4 bytes each. libpng's
// simplified API needs the image struct zeroed, with only its version set before the fields are
// filled in.
bool writePng(const CCanvas& canvas, const char* path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width());
  image.height = static_cast<png_uint_32>(canvas.height());
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path, 0, canvas.row(0), canvas.width() * 4, nullptr) != 0;
}

bool parseScale(const char* text, double& scale) {
  char* end = nullptr;
  double f = std::strtod(text, &end);
  // The whole text must be a number. Writing the range test as a negation also rejects NaN, which
  // fails both comparisons.
  if (end == text || *end != 0 || !(f >= CScale::kMinimum && f <= CScale::kMaximum)) return false;
  scale = f;
  return true;
}

bool parseProgram(const char* text, int32_t& program) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // Accepts base-10 text only, and only from 0 to kNumPrograms − 1.
  if (end == text || *end != 0 || n < 0 || n >= ZELK::kNumPrograms) return false;
  program = static_cast<int32_t>(n);
  return true;
}
}  // namespace

int snapshotEditor(int argc, char** argv, const std::string& pluginDirectory) {
  const char* out = nullptr;
  const char* bank = nullptr;
  int32_t program = 0;
  double scale = 1.0;
  // Each option takes the next argument, and a repeated option keeps its last value. An option
  // given as the last argument has no value, so it falls through to "unexpected argument".
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--snapshot-editor") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--bank") == 0 && i + 1 < argc) {
      bank = argv[++i];
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      if (!parseProgram(argv[++i], program)) {
        std::fprintf(stderr, "zelk-render: --program wants a number from 0 to 127, not \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      if (!parseScale(argv[++i], scale)) {
        std::fprintf(stderr, "zelk-render: --scale wants a factor from %g to %g, not \"%s\"\n",
                     CScale::kMinimum, CScale::kMaximum, argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "zelk-render: unexpected argument \"%s\" with --snapshot-editor\n", argv[i]);
      return 2;
    }
  }
  if (out == nullptr) {
    std::fprintf(stderr, "zelk-render: --snapshot-editor wants an output file\n");
    return 2;
  }
  std::string error;
  const std::string starterBank = (std::filesystem::path(pluginDirectory) / DefaultBank::kFileName).string();
  // The output may be neither the given bank nor the starter bank; with no --bank, an empty path
  // stands in its place.
  if (!OutputFile::distinct({out}, {bank != nullptr ? bank : "", starterBank}, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return 2;
  }
  OutputFile png;
  if (!png.create(out, error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return 1;
  }
  // The same instance as the other modes: the starter bank beside the program, or the one given.
  RenderHost host(pluginDirectory);
  if (bank != nullptr) {
    if (!BankTransfer::load(host, bank, error)) {
      std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
      return 1;
    }
  }
  host.setProgram(program);
  auto* editor = host.plugin().zelkEditor();
  // The scale is set before open, so the editor is drawn at that size.
  if (editor != nullptr) editor->setScale(scale);
  if (editor == nullptr || !editor->open(nullptr)) {
    std::fprintf(stderr, "zelk-render: the editor could not be drawn\n");
    return 1;
  }
  editor->idle();
  // The canvas is read after one idle call and before close.
  const bool written = writePng(editor->getFrame()->getCanvas(), png.writePath().c_str());
  editor->close();
  if (!written) {
    std::fprintf(stderr, "zelk-render: cannot write %s\n", out);
    return 1;
  }
  // The output is committed only after the PNG is fully written; the earlier returns leave it
  // uncommitted.
  if (!png.commit(error)) {
    std::fprintf(stderr, "zelk-render: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", out);
  return 0;
}
