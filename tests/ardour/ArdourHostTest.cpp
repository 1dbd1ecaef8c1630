// ZELK in a real host: Debian's Ardour, run headless. Its plug-in scanner must accept the built
// library as an instrument, and a session script must render a phrase through it, as a VST 2.4 and as
// an LV2 plug-in, whose notes have the expected pitches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/TestHost.h"
#include "tests/support/AudioMeasure.h"
#include "tests/support/WavReader.h"

namespace fs = std::filesystem;

namespace {

const char* const kArdourLib = "/usr/lib/ardour7";
const char* const kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
const char* const kLuaSession = "/usr/bin/ardour7-lua";

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command and answers its standard output and error together.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

// A private host environment: its own HOME (scanner cache, scripts) and a plug-in folder holding a
// copy of the library, dated a minute back so the scanner does not skip it as still being written.
class ArdourHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kScanner) && fs::exists(kLuaSession))
        << "Debian's ardour package is not installed (scripts/setup.sh installs it)";
    char pattern[] = "/tmp/zelk-ardour-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    home = root / "home";
    plugins = root / "plugins";
    lv2 = root / "lv2";
    fs::create_directories(home / ".config" / "ardour7" / "scripts");
    fs::create_directories(plugins);
    fs::create_directories(lv2);
    fs::copy(ZELK_LV2_BUNDLE, lv2 / "ZELK.lv2", fs::copy_options::recursive);
    library = plugins / "ZELK.so";
    fs::copy_file(TestHost::builtPlugin(), library);
    fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    const char* source = std::getenv("ZELK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    scripts = fs::path(source) / "tests" / "ardour";
    fs::copy_file(scripts / "zelk_phrase.lua", home / ".config" / "ardour7" / "scripts" / "zelk_phrase.lua");
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  std::string environment() const {
    return "HOME=" + quote(home.string()) + " LXVST_PATH=" + quote(plugins.string()) +
           " LV2_PATH=" + quote(lv2.string()) + " ";
  }
  std::string scan() const {
    return run(environment() + "LD_LIBRARY_PATH=" + kArdourLib + " " + kScanner + " -v -f " +
               quote(fs::absolute(library).string()));
  }

  // Renders the test phrase through the plug-in of this type and name in a new session and checks
  // the export's pitches.
  void rendersThePhraseAtTheExpectedPitches(const std::string& type, const std::string& name) {
    const fs::path exported = root / "export";
    const fs::path wav = exported / "zelk.wav";
    const fs::path verdict = exported / "run_export.txt";
    std::string log;
    // luasession sometimes aborts (a heap fault of its own, with any plug-in) while it tears the
    // session down after a good export, and the abort loses the buffered output: judge by the verdict
    // the script writes to a file and by the WAV, and try once more when the script never got to the
    // verdict.
    for (int attempt = 0; attempt < 2 && !fs::exists(verdict); ++attempt) {
      fs::remove_all(root / "session");
      fs::remove_all(exported);
      fs::create_directories(exported);
      log = run(environment() + "ZELK_SESSION_DIR=" + quote((root / "session").string()) +
                " ZELK_EXPORT_DIR=" + quote(exported.string()) + " ZELK_PLUGIN_TYPE=" + type +
                " ZELK_PLUGIN=" + quote(name) + " ZELK_RATE=48000 timeout 180 " + kLuaSession + " " +
                quote((scripts / "render_session.lua").string()));
    }
    std::ifstream verdictFile(verdict);
    std::string line;
    std::getline(verdictFile, line);
    ASSERT_EQ(line, "run_export: true") << log;
    WavReader file;
    ASSERT_TRUE(file.load(wav.string())) << wav;
    EXPECT_EQ(file.rate, 48000);
    EXPECT_EQ(file.channels, 2);
    const double rate = file.rate;
    // Each note sounds 0.4 s; measure the middle 0.3 s. Key 57 is 439.96 Hz; every key a semitone.
    const struct {
      double start;
      int key;
    } notes[] = {{0.05, 57}, {0.55, 64}, {1.05, 69}, {1.55, 76}};
    for (const auto& n : notes) {
      const auto begin = static_cast<size_t>((n.start + 0.05) * rate);
      const auto end = static_cast<size_t>((n.start + 0.35) * rate);
      const double expected = 439.96 * std::pow(2.0, (n.key - 57) / 12.0);
      EXPECT_NEAR(audio::zeroCrossingFrequency(file.left, begin, end, rate), expected, expected * 0.002)
          << "key " << n.key;
    }
    // Silence before the first note.
    EXPECT_LT(audio::rms(file.left, 0, static_cast<size_t>(0.04 * rate)), 1e-4);
  }

  fs::path root, home, plugins, lv2, library, scripts;
};

TEST_F(ArdourHost, ScannerAcceptsZelkAsAnInstrumentWithNoInputsAndTwoOutputs) {
  const std::string out = scan();
  EXPECT_NE(out.find("<VST2Info"), std::string::npos) << out;
  EXPECT_NE(out.find("name=\"RIROre\""), std::string::npos) << out;
  EXPECT_NE(out.find("is_instrument=\"1\""), std::string::npos) << out;
  EXPECT_NE(out.find("n_inputs=\"0\""), std::string::npos) << out;
  EXPECT_NE(out.find("n_outputs=\"2\""), std::string::npos) << out;
}

TEST_F(ArdourHost, SessionRendersThePhraseAtTheExpectedPitches) {
  scan();
  rendersThePhraseAtTheExpectedPitches("LXVST", "RIROre");
}

// Ardour finds the bundle on LV2_PATH by its URI.
TEST_F(ArdourHost, SessionRendersThePhraseThroughTheLv2BundleAtTheExpectedPitches) {
  rendersThePhraseAtTheExpectedPitches("LV2", "urn:zelk-fm:lv2:zelk");
}

}  // namespace
