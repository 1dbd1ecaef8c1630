// The file commands of the window: Import and Export of the tone file and the log save (Alt-Export),
// with a scripted chooser in place of the platform's dialogs, and the status text they leave.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/ToneFile.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CFileChooser.h"
#include "editor/kit/CTextLabel.h"
#include "editor/kit/CTextRenderer.h"
#include "output/GzipCodec.h"
#include "output/S98Reader.h"
#include "output/S98Writer.h"
#include "output/VgmReader.h"
#include "output/VgmWriter.h"
#include "tests/editor/EditorFixture.h"
#include "tests/support/TempFolder.h"

namespace {

// Control tags of the Import and Export buttons and of the M1 TL slider, as passed to command(),
// button() and slider().
constexpr int32_t kImport = 60, kExport = 61, kM1TL = 11;

// Answers each dialog with the next path, or cancels it (nullopt); holds the dialog up while asked to.
class ScriptedChooser : public CFileChooser {
 public:
  // While unavailable it records unavailableText as the failure and refuses, so no request is kept
  // and no dialog counts as up. Otherwise the request is kept in shown for the tests to inspect.
  bool start(const CFileRequest& request) override {
    if (unavailable) {
      failure_ = unavailableText;
      return false;
    }
    shown.push_back(request);
    up = true;
    return true;
  }
  // Reports kIdle with no dialog and kRunning while holding. After that the dialog closes and
  // consumes one answer: an empty queue or a nullopt entry both mean a cancel, and paths are
  // handed out in the order of answers.
  State poll(std::string& path) override {
    if (!up) return State::kIdle;
    if (holding) return State::kRunning;
    up = false;
    if (answers.empty() || !answers.front()) {
      // Only a nullopt entry is dropped here; with an empty queue there is nothing to drop.
      if (!answers.empty()) answers.erase(answers.begin());
      return State::kCancelled;
    }
    path = *answers.front();
    answers.erase(answers.begin());
    return State::kChosen;
  }
  // Counts an abort only when a dialog was actually up, so closing with no dialog leaves aborted
  // unchanged.
  void abort() override {
    if (up) ++aborted;
    up = false;
  }

  // Every request passed to a successful start, in order.
  std::vector<CFileRequest> shown;
  std::vector<std::optional<std::string>> answers;
  // While true, poll keeps answering kRunning, which keeps a command waiting across idles.
  bool holding = false;
  bool unavailable = false;
  std::string unavailableText = "No file dialog: install zenity or kdialog.";
  // True from a successful start until poll finishes the dialog or abort drops it.
  bool up = false;
  int32_t aborted = 0;
};

class FileCommands : public EditorFixture {
 protected:
  // The editor takes ownership of the chooser; the raw pointer is kept so the tests can script and
  // inspect it.
  void SetUp() override {
    EditorFixture::SetUp();
    auto scripted = std::make_unique<ScriptedChooser>();
    chooser = scripted.get();
    editor->setFileChooser(std::move(scripted));
    plugin->setSampleRate(44100.0f);
  }

  // Clicks a file command's button, with Alt for the S98 save.
  void command(int32_t tag, bool alt = false) { clickControl(tag, 5, alt ? kLButton | kAlt : kLButton); }
  std::string status() const { return form->getStatusText(); }
  // Sends one three-byte MIDI message to the plugin as a single-event list. The event lives on the
  // stack, so it only has to last through processEvents.
  void midi(uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent e{};
    e.type = 1;  // MIDI
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&e);
    plugin->processEvents(&list);
  }
  // One 512-frame stereo block with no inputs; the recording tests need it because the recording
  // ends on the audio thread.
  void renderBlock() {
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    plugin->processReplacing(nullptr, outputs, 512);
  }
  // A recording with a note in it, still running.
  void record() {
    // Controller 119 at 127, a note-on and two blocks leave the instrument recording, as the
    // assert checks. Nothing here ends the recording, so each caller decides when it stops.
    midi(0xB0, 119, 127);
    midi(0x90, 60, 100);
    renderBlock();
    renderBlock();
    ASSERT_TRUE(plugin->instrument().isRecording());
  }

  ScriptedChooser* chooser = nullptr;
  TempFolder folder;
};

// The VGM image spans 8820 frames. At 44100 Hz, the second voice's writes at frame 4410 fall a
// tenth of a second in, matching the 0:00.1 in the second tone's name.
TEST_F(FileCommands, ImportOfARegisterLogRipsItsTonesFromTheCurrentProgramOn) {
  // Two voices: connection 4 with feedback 5 and M1 at TL 33, then the same with M1 at TL 40.
  const std::vector<VgmWriter::Write> writes = {
      {0, 0x20, 0xEC}, {0, 0x60, 33}, {0, 0x08, 0x78}, {4410, 0x60, 40}, {4410, 0x08, 0x78}};
  VgmWriter::Recording recording;
  recording.writes = writes;
  recording.endFrame = 8820;
  const std::vector<uint8_t> file = VgmWriter::fileImage(recording, {"two voices", "2026/12/16"});
  // The same image is written twice: gzip-compressed as .vgz, and cut after its first 0x104 bytes
  // as .vgm for the truncation case.
  TempFolder::write(folder / "song.vgz", GzipCodec::compress(file));
  TempFolder::write(folder / "cut.vgm", std::vector<uint8_t>(file.begin(), file.begin() + 0x104));
  // The status counts programs from 1, so tones ripped into slots 40 and 41 read "041-042".
  plugin->setProgram(40);
  // A copy taken before the import, to prove tone 41 was overwritten and not only tone 40.
  const Tone before41 = plugin->instrument().driver().bank()[41];

  // One answer per Import: the first gets the compressed log, the second the cut one.
  chooser->answers = {(folder / "song.vgz").string(), (folder / "cut.vgm").string()};
  command(kImport);
  // One idle polls the chooser, which answers at once because holding is false, and runs the
  // import.
  editor->idle();
  ASSERT_EQ(chooser->shown.size(), 1u);
  // The Import dialog carries the log filter as one extra filter beside its tone-file filter.
  ASSERT_EQ(chooser->shown[0].moreFilters.size(), 1u);
  EXPECT_EQ(chooser->shown[0].moreFilters[0].description, "VGM/S98 Log {*.vgm;*.vgz;*.s98}");
  EXPECT_EQ(status(), "2 tones: 041-042.");
  const ToneBank& bank = plugin->instrument().driver().bank();
  EXPECT_STREQ(bank[40].name, "ch1 0:00.0");
  EXPECT_STREQ(bank[41].name, "ch1 0:00.1");
  EXPECT_EQ(bank[40].CON, 4);
  EXPECT_EQ(bank[40].FL, 5);
  EXPECT_EQ(bank[40].op[kStoreM1].TL, 33);
  EXPECT_EQ(bank[41].op[kStoreM1].TL, 40);
  EXPECT_NE(std::memcmp(&bank[41], &before41, sizeof(Tone)), 0);
  EXPECT_EQ(button(kImport)->getValue(), 0.0f);

  // A truncated log changes nothing.
  const Tone before = bank[40];
  // The second answer, the cut log, goes to this Import.
  command(kImport);
  editor->idle();
  EXPECT_EQ(status(), "Load Err Log truncated.");
  // Tone 40 is compared byte for byte with the copy, so any partial write would show.
  EXPECT_EQ(std::memcmp(&bank[40], &before, sizeof(Tone)), 0);
}

TEST_F(FileCommands, ImportOfAValidFileChangesTheBankAndTheButtonIsOffWhenTheDialogHasClosed) {
  const auto file = folder / "bank.opm";
  // Two tone headers: tone 0 gets M1 TL 50 and tone 5 only a name, so one file sets several slots.
  TempFolder::write(file, std::string("@:0 Imported\nM1: 31 0 0 4 0 50 0 1 0 0 0\n@:5 Other\n"));
  chooser->answers = {file.string()};
  // Holding keeps the dialog up, so the following idles see the command waiting.
  chooser->holding = true;
  command(kImport);
  ASSERT_EQ(chooser->shown.size(), 1u);
  const CFileRequest& r = chooser->shown[0];
  EXPECT_EQ(r.kind, CFileRequest::Kind::kOpen);
  EXPECT_EQ(r.title, "Import OPM Tone data by txt");
  EXPECT_EQ(r.filterDescription, "OPM File {*.opm}");
  EXPECT_EQ(r.filterPattern, "*.opm");
  EXPECT_EQ(r.initialName, "*.opm");
  EXPECT_EQ(r.defaultExtension, "opm");
  // The host goes on while the dialog is up; the button shows the command waiting.
  editor->idle();
  editor->idle();
  EXPECT_EQ(button(kImport)->getValue(), 1.0f);
  // Nothing is read before the dialog ends; tone 0's M1 TL is still 0.
  EXPECT_EQ(loadField(tone().op[kStoreM1].TL), 0);
  EXPECT_TRUE(hostEdits().empty()) << "the Import button is no parameter";

  // Releasing the dialog lets the next idle take the path and import.
  chooser->holding = false;
  editor->idle();
  // The import asks the host for one display update and for no parameter edits.
  EXPECT_EQ(hostEdits(), (std::vector<Request>{{kHostUpdateDisplay, 0}})) << "the host re-reads the bank";
  EXPECT_EQ(loadField(tone().op[kStoreM1].TL), 50);
  EXPECT_STREQ(plugin->instrument().driver().bank()[5].name, "Other");
  EXPECT_EQ(button(kImport)->getValue(), 0.0f);
  EXPECT_EQ(slider(kM1TL)->getValue(), 50.0f) << "the controls show the imported tone";
  EXPECT_EQ(status(), "Load Complite.");
  EXPECT_FALSE(form->commandPending());
}

TEST_F(FileCommands, CancellingAnyDialogReadsAndWritesNothing) {
  const auto file = folder / "bank.opm";
  TempFolder::write(file, std::string("@:0 Imported\nM1: 31 0 0 4 0 50 0 1 0 0 0\n"));
  // Three cancels, one for each dialog that opens below.
  chooser->answers = {std::nullopt, std::nullopt, std::nullopt};
  command(kImport);
  editor->idle();
  command(kExport);
  editor->idle();
  // The Alt save needs a running recording, otherwise no dialog opens at all.
  record();
  command(kExport, true);
  renderBlock();  // the audio thread ends the recording
  editor->idle();
  editor->idle();
  // All three dialogs were shown and cancelled.
  ASSERT_EQ(chooser->shown.size(), 3u);
  EXPECT_EQ(loadField(tone().op[kStoreM1].TL), 0);
  EXPECT_STRNE(tone().name, "Imported");
  std::vector<std::string> files;
  // Lists the folder to prove that no file besides the prepared one appeared.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"bank.opm"}) << "nothing was written";
  // A cancel leaves no status text at all.
  EXPECT_EQ(status(), "");
  EXPECT_TRUE(hostEdits().empty());
  for (int32_t tag : {kImport, kExport}) EXPECT_EQ(button(tag)->getValue(), 0.0f) << tag;
}

TEST_F(FileCommands, ExportWritesTheWholeBank) {
  // Changes C2's TL in the current tone so the exported file can be checked for it.
  storeField(tone().op[kStoreC2].TL, 77);
  const auto file = folder / "out.opm";
  chooser->answers = {file.string()};
  command(kExport);
  // The save dialog opens at the click, before any idle; the write happens at the idle below.
  ASSERT_EQ(chooser->shown.size(), 1u);
  EXPECT_EQ(chooser->shown[0].kind, CFileRequest::Kind::kSave);
  EXPECT_EQ(chooser->shown[0].title, "Export OPM Tone data by txt");
  EXPECT_EQ(chooser->shown[0].filterPattern, "*.opm");
  EXPECT_EQ(chooser->shown[0].initialName, "*.opm");
  EXPECT_EQ(chooser->shown[0].defaultExtension, "opm");
  editor->idle();
  ToneBank read;
  // Reads the written file back with the tone-file reader, which returns 0 here on success.
  EXPECT_EQ(ToneFile::importToneFile(read, file), 0);
  EXPECT_EQ(read[0].op[kStoreC2].TL, 77);
  EXPECT_EQ(status(), "Save Complite.");
  EXPECT_EQ(button(kExport)->getValue(), 0.0f);
}

TEST_F(FileCommands, EachResultShowsItsText) {
  struct Case {
    const char* name;
    int32_t tag;
    const char* contents;  // the file to import; null: the path is not there
    const char* expected;
    bool displayUpdate;  // the bank may have changed (what was read before an error stays)
  };
  // Each case writes its file or leaves the path missing, answers the one dialog with it, then
  // checks the status and the host requests that follow.
  const Case cases[] = {
      {"import of a missing file", kImport, nullptr, "Load Err can't find File.", false},
      {"import with a syntax error", kImport, "@:0 A\n// ok\nPAN: 64\n", "Load Err Syntax in 3", false},
      {"import with too few values", kImport, "@:0 A\nLFO: 1 2\n", "Load Err Less Parameter in 2", false},
      {"import of an empty file", kImport, "", "Load Err no tone found.", false},
      {"import of a good file", kImport, "@:0 A\n", "Load Complite.", true},
      {"export into a missing folder", kExport, nullptr, "Err can't find File.", false},
  };
  for (const Case& c : cases) {
    // A null contents points into a subfolder that is never made, so an Import finds no file and
    // an Export has no folder to write into.
    const auto file = c.contents ? folder / "case.opm" : folder / "missing" / "case.opm";
    // Every importing case writes the same name, overwriting the previous case's file.
    if (c.contents) TempFolder::write(file, std::string(c.contents));
    chooser->answers = {file.string()};
    // Starts each case with an empty request record, so the host-edit check sees only this case.
    requests.clear();
    command(c.tag);
    editor->idle();
    EXPECT_EQ(status(), c.expected) << c.name;
    // Only the successful import asks for a display update; errors and the failed export ask for
    // nothing.
    EXPECT_EQ(hostEdits(),
              (c.displayUpdate ? std::vector<Request>{{kHostUpdateDisplay, 0}} : std::vector<Request>{}))
        << c.name;
  }
}

TEST_F(FileCommands, AFailedImportLeavesTheBankAsItWas) {
  const auto file = folder / "bad.opm";
  // Five tones parse, then the seventh line of the text has too few values. The checks below show
  // that none of the five took effect.
  TempFolder::write(file, std::string("@:0 Imported\nM1: 31 0 0 4 0 50 0 1 0 0 0\n@:1 A\n@:2 B\n@:3 C\n"
                                      "@:4 D\nLFO: 1 2\n"));
  std::vector<std::string> names;
  // Names of tones 0 to 4 before the import, for comparison after it.
  for (int32_t t = 0; t < 5; ++t) names.push_back(plugin->instrument().driver().bank()[t].name);
  const int32_t level = loadField(tone().op[kStoreM1].TL);
  // Without this, the unchanged-TL check could not tell a rejected import from an applied one.
  ASSERT_NE(level, 50);
  chooser->answers = {file.string()};
  command(kImport);
  editor->idle();
  EXPECT_EQ(status(), "Load Err Less Parameter in 7");
  EXPECT_EQ(loadField(tone().op[kStoreM1].TL), level);
  for (int32_t t = 0; t < 5; ++t)
    EXPECT_EQ(plugin->instrument().driver().bank()[t].name, names[static_cast<size_t>(t)]) << t;
  // The slider still shows the old level, so the controls were not refreshed from a partial bank.
  EXPECT_EQ(slider(kM1TL)->getValue(), static_cast<float>(level));
}

TEST_F(FileCommands, AnExportThatCannotBeWrittenCompletelyIsNoSuccess) {
  // Writes to /dev/full fail for lack of space, so the file opens but cannot be written
  // completely.
  chooser->answers = {std::string("/dev/full")};
  command(kExport);
  editor->idle();
  EXPECT_EQ(status(), "Err can't write File.");
}

TEST_F(FileCommands, TheStatusIsReadableOverThePanelForAFewSeconds) {
  // Image 100 is the panel's background; its pixels are what the status box covers.
  CBitmap* background = new CBitmap(100);
  const CRect r = CForm::kStatusRect;
  // A point two pixels inside the top left corner of the status box.
  const CPoint inside{r.left + 2, r.top + 2};
  chooser->answers = {(folder / "out.opm").string()};
  command(kExport);
  editor->idle();
  EXPECT_EQ(status(), "Save Complite.");
  const CColor shown = form->getCanvas().pixel(inside.x, inside.y);
  EXPECT_NE(shown, background->pixels()->pixel(inside.x, inside.y));
  // A summed RGB under 120 means the box is dark.
  EXPECT_LT(shown.red + shown.green + shown.blue, 120) << "a dark box under light text";
  // Counts near-white pixels in the box as evidence of text drawn over it.
  int32_t light = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      const CColor c = form->getCanvas().pixel(x, y);
      light += c.red > 180 && c.green > 180 && c.blue > 180;
    }
  }
  EXPECT_GT(light, 20);

  // One second later the status is still there, so kStatusShown is longer than that.
  form->runCommands(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(status(), "Save Complite.");
  // A time past kStatusShown clears the status, and the next idle repaints the background there.
  form->runCommands(std::chrono::steady_clock::now() + CForm::kStatusShown + std::chrono::seconds(1));
  EXPECT_EQ(status(), "");
  editor->idle();
  EXPECT_EQ(form->getCanvas().pixel(inside.x, inside.y), background->pixels()->pixel(inside.x, inside.y));
  // Releases the reference taken by new CBitmap.
  background->forget();
}

// Pixels of the panel that differ from `reference`, inside and outside `box`.
struct Differences {
  int32_t inside = 0, outside = 0;
};
// Walks every pixel within reference's size and sorts each changed one by whether it lies in box.
Differences differences(const CCanvas& now, const CCanvas& reference, const CRect& box) {
  Differences d;
  for (int32_t y = 0; y < reference.height(); ++y) {
    for (int32_t x = 0; x < reference.width(); ++x) {
      if (now.pixel(x, y) == reference.pixel(x, y)) continue;
      ++(box.pointInside(CPoint{x, y}) ? d.inside : d.outside);
    }
  }
  return d;
}

// A result text stays inside its box, wrapped or cut short, and when the box goes (it expires, or the
// window closes) the panel is exactly as if it had never been shown.
TEST_F(FileCommands, AResultTextFitsItsBoxAndLeavesNothingBehind) {
  editor->idle();
  // The panel as it looks with no status ever shown; it is the reference for every check below.
  const CCanvas never = form->getCanvas();
  struct Case {
    const char* what;
    std::string text;
    bool whole;  // shown in full, else cut short with "..."
  };
  const Case cases[] = {
      {"the longest result text", "No file dialog: install zenity or kdialog.", true},
      {"a failure far beyond the box",
       "Cannot start the file dialog: " + std::string(40, 'x') +
           " and then some more words than any box "
           "of this panel could ever hold in two lines",
       false},
  };
  for (const Case& c : cases) {
    // An unavailable chooser sets the status at the click itself, so any text can be shown this
    // way.
    chooser->unavailable = true;
    chooser->unavailableText = c.text;
    command(kImport);
    editor->idle();
    ASSERT_EQ(status(), c.text) << c.what;
    const Differences shown = differences(form->getCanvas(), never, CForm::kStatusRect);
    // More than 200 changed pixels inside means the box and its text were drawn.
    EXPECT_GT(shown.inside, 200) << c.what;
    EXPECT_EQ(shown.outside, 0) << c.what << ": nothing is drawn beyond the box";
    const std::vector<std::string> lines = form->getStatusLabel()->lines();
    ASSERT_FALSE(lines.empty()) << c.what;
    std::string joined;
    for (const std::string& line : lines) {
      // Every line is at most the box width minus two pixels wide.
      EXPECT_LE(CTextRenderer::textWidth(line.c_str(), CFont::kNormalFont), CForm::kStatusRect.width() - 2)
          << c.what << ": " << line;
      // Rejoining with single spaces must give the text back when it is shown whole, so wrapping
      // only breaks at spaces.
      joined += (joined.empty() ? "" : " ") + line;
    }
    if (c.whole) {
      EXPECT_EQ(joined, c.text) << c.what;
    } else {
      // A text cut short ends its last line with "...".
      EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "...") << c.what;
    }

    // Moves past the display time; the idle after it must restore every pixel.
    form->runCommands(std::chrono::steady_clock::now() + CForm::kStatusShown + std::chrono::seconds(1));
    editor->idle();
    const Differences gone = differences(form->getCanvas(), never, CForm::kStatusRect);
    EXPECT_EQ(gone.inside + gone.outside, 0) << c.what << ": the panel as if it had never been shown";
  }

  // Closed while the text shows, the window opens again without it or any trace of it.
  command(kImport);
  editor->idle();
  ASSERT_FALSE(status().empty());
  // Closing while the text shows, then reopening, must start with a clean panel.
  editor->close();
  ASSERT_TRUE(editor->open(nullptr));
  // The fixture's form pointer is taken again from the reopened editor.
  form = editor->getForm();
  editor->idle();
  const Differences reopened = differences(form->getCanvas(), never, CForm::kStatusRect);
  EXPECT_EQ(reopened.inside + reopened.outside, 0);
}

TEST_F(FileCommands, WithoutAChooserTheEditorSaysSoAndNothingWaits) {
  chooser->unavailable = true;
  command(kImport);
  // No idle is needed: the failure is shown at the click.
  EXPECT_EQ(status(), "No file dialog: install zenity or kdialog.");
  EXPECT_EQ(button(kImport)->getValue(), 0.0f);
  // Nothing is left pending for later idles.
  EXPECT_FALSE(form->commandPending());
}

TEST_F(FileCommands, OneDialogAtATimeAndClosingTheWindowEndsIt) {
  chooser->holding = true;
  command(kImport);
  // With the Import dialog held up, Export is refused with a status and makes no second request.
  command(kExport);
  EXPECT_EQ(chooser->shown.size(), 1u);
  EXPECT_EQ(status(), "A file dialog is already open.");
  EXPECT_EQ(button(kImport)->getValue(), 1.0f);
  EXPECT_EQ(button(kExport)->getValue(), 0.0f);
  command(kImport);  // a click on the waiting command's own button keeps it waiting
  EXPECT_EQ(button(kImport)->getValue(), 1.0f);
  editor->close();
  // Closing the window aborts the held dialog exactly once.
  EXPECT_EQ(chooser->aborted, 1);
  ASSERT_TRUE(editor->open(nullptr));
  form = editor->getForm();
  // The reopened form has no command waiting, and the Import button is off.
  EXPECT_FALSE(form->commandPending());
  EXPECT_EQ(button(kImport)->getValue(), 0.0f);
}

// The S98 save. The recording ends on the audio thread; the dialog opens at the first idle after it.
TEST_F(FileCommands, AltExportWhileRecordingFinishesItThenSavesTheLogAndOffersItAgain) {
  record();
  const auto first = folder / "first.S98", second = folder / "second";
  // Two answers for two saves; the second name gets its extension appended here.
  chooser->answers = {first.string(), second.string() + ".S98"};
  command(kExport, true);
  // This idle opens no dialog because the recording has not ended yet.
  editor->idle();
  EXPECT_TRUE(chooser->shown.empty()) << "the recording still runs until the next block";
  // The Export button is already on, showing the save waiting.
  EXPECT_EQ(button(kExport)->getValue(), 1.0f);
  renderBlock();
  EXPECT_FALSE(plugin->instrument().isRecording());
  // The first idle after the recording ended opens the save dialog.
  editor->idle();
  ASSERT_EQ(chooser->shown.size(), 1u);
  const CFileRequest& r = chooser->shown[0];
  EXPECT_EQ(r.kind, CFileRequest::Kind::kSave);
  EXPECT_EQ(r.title, "Save S98 Log data");
  EXPECT_EQ(r.filterDescription, "S98 File {*.S98}");
  EXPECT_EQ(r.filterPattern, "*.S98");
  EXPECT_EQ(r.initialName, "*.S98");
  EXPECT_EQ(r.defaultExtension, "S98");
  // The idle after that takes the answer and writes the log.
  editor->idle();
  EXPECT_EQ(status(), "Save Complite.");
  EXPECT_EQ(button(kExport)->getValue(), 0.0f);
  const std::string saved = TempFolder::read(first);
  ASSERT_GT(saved.size(), static_cast<size_t>(S98Writer::kHeaderSize));
  // The written file starts with the S98 signature bytes.
  EXPECT_EQ(saved.substr(0, 4), "S983");

  // The log stays in memory: a second Alt-Export offers it again at once.
  command(kExport, true);
  // No block or idle is needed this time: the dialog opens at the click.
  ASSERT_EQ(chooser->shown.size(), 2u);
  editor->idle();
  // The second save holds the same bytes as the first.
  EXPECT_EQ(TempFolder::read(second.string() + ".S98"), saved);
}

TEST_F(FileCommands, TheLogCarriesTheChipClockOfTheClockSelection) {
  // The expected clock in Hz for each clock selection, in order.
  const int32_t clocks[] = {3580000, 4000000, 3579545};
  const int32_t dataEntry[] = {0, 127, 64};  // chooses the clock while no parameter is selected
  // For each selection the loop records, saves, and reads the clock back from the header.
  for (int32_t select = 0; select < 3; ++select) {
    plugin->instrument().driver().controlChange(15, 6, dataEntry[select]);
    ASSERT_EQ(plugin->instrument().driver().clockSelect(), select);
    // Each pass starts a fresh recording.
    record();
    const auto file = folder / ("clock" + std::to_string(select) + ".S98");
    chooser->answers = {file.string()};
    command(kExport, true);
    renderBlock();
    // Two idles: the first opens the dialog after the block ended the recording, the second saves.
    editor->idle();
    editor->idle();
    const std::string saved = TempFolder::read(file);
    ASSERT_GE(saved.size(), static_cast<size_t>(S98Writer::kHeaderSize)) << select;
    uint32_t clock = 0;
    // Copies the four-byte clock field out of the header at S98Writer's offset.
    std::memcpy(&clock, saved.data() + S98Writer::kOffsetDeviceClock, sizeof clock);
    EXPECT_EQ(clock, static_cast<uint32_t>(clocks[select])) << select;
  }
}

// The same save dialog offers VGM; the chosen name's extension picks the format.
TEST_F(FileCommands, AltExportOffersVgmAndTheNamesExtensionPicksTheFormat) {
  // Names the current program before switching, so the track name is the one set here.
  plugin->instrument().setProgramName("Opening");
  plugin->setProgram(5);  // the track name stays program 1's
  plugin->instrument().driver().controlChange(15, 6, 127);  // 4 MHz, while no parameter is selected
  ASSERT_EQ(plugin->instrument().driver().clockSelect(), 1);
  record();
  ASSERT_EQ(plugin->getProgram(), 5);
  const auto plain = folder / "log.vgm", packed = folder / "log.VGZ", s98 = folder / "log.s98";
  // Three answers for three saves: a plain VGM, an upper-case .VGZ that must come out compressed,
  // and a lower-case .s98.
  chooser->answers = {plain.string(), packed.string(), s98.string()};
  command(kExport, true);
  renderBlock();
  editor->idle();
  ASSERT_EQ(chooser->shown.size(), 1u);
  // The extra filters offer VGM and VGZ beside the dialog's own S98 filter.
  const std::vector<CFileFilter>& more = chooser->shown[0].moreFilters;
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].description, "VGM File {*.vgm}");
  EXPECT_EQ(more[0].pattern, "*.vgm");
  EXPECT_EQ(more[1].description, "VGZ File {*.vgz}");
  EXPECT_EQ(more[1].pattern, "*.vgz");
  editor->idle();
  EXPECT_EQ(status(), "Save Complite.");
  command(kExport, true);
  editor->idle();
  command(kExport, true);
  editor->idle();
  // One dialog per save, each taking one answer.
  ASSERT_EQ(chooser->shown.size(), 3u);

  S98Reader::Contents asS98;
  std::string error;
  const std::string s98Bytes = TempFolder::read(s98);
  // The S98 read of the same recording is the reference for the VGM writes.
  ASSERT_TRUE(S98Reader::read(std::vector<uint8_t>(s98Bytes.begin(), s98Bytes.end()), asS98, error)) << error;
  ASSERT_FALSE(asS98.log.writes.empty());
  for (const auto& file : {plain, packed}) {
    SCOPED_TRACE(file.filename().string());
    const std::string saved = TempFolder::read(file);
    const std::vector<uint8_t> bytes(saved.begin(), saved.end());
    // Only the .VGZ name produces gzip data, its upper-case extension included.
    EXPECT_EQ(GzipCodec::isCompressed(bytes), file == packed);
    VgmReader::Contents c;
    ASSERT_TRUE(VgmReader::read(bytes, c, error)) << error;
    // 4000000 Hz follows from clock selection 1, set above.
    EXPECT_EQ(c.log.clockHz, 4000000u);
    EXPECT_EQ(c.gd3[vgm::kTrackName], "Opening") << "program 1's name";
    EXPECT_EQ(c.gd3[vgm::kSystemName], "X68000 / arcade (YM2151)");
    // The one recording, write for write.
    ASSERT_EQ(c.log.writes.size(), asS98.log.writes.size());
    for (size_t i = 0; i < c.log.writes.size(); ++i) {
      EXPECT_EQ(c.log.writes[i].reg, asS98.log.writes[i].reg) << i;
      EXPECT_EQ(c.log.writes[i].value, asS98.log.writes[i].value) << i;
    }
  }
}

TEST_F(FileCommands, AltExportWithNothingRecordedOpensNoDialog) {
  command(kExport, true);
  editor->idle();
  EXPECT_TRUE(chooser->shown.empty());
  // Without a recording the click shows this text and opens no dialog.
  EXPECT_EQ(status(), "Nothing recorded.");
  EXPECT_EQ(button(kExport)->getValue(), 0.0f);
  // A recording that logged no write is nothing to save either.
  midi(0xB0, 119, 127);
  midi(0xB0, 119, 0);
  command(kExport, true);
  editor->idle();
  EXPECT_TRUE(chooser->shown.empty());
}

TEST_F(FileCommands, AFailedLogSaveIsShown) {
  record();
  // The folder in the path is never created, so the save cannot open the file.
  chooser->answers = {(folder / "missing" / "log.S98").string()};
  command(kExport, true);
  renderBlock();
  editor->idle();
  editor->idle();
  EXPECT_EQ(status(), "Err can't find File.");
}

TEST_F(FileCommands, AHostThatStopsProcessingLeavesTheSaveWaitingOnlyAWhile) {
  record();
  // No block follows, so the recording never ends on the audio thread.
  command(kExport, true);
  editor->idle();
  EXPECT_TRUE(form->commandPending());
  // Ten seconds on, the wait is given up without a dialog, and the failure shows as a file error.
  form->runCommands(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_FALSE(form->commandPending());
  EXPECT_TRUE(chooser->shown.empty());
  EXPECT_EQ(status(), "Err can't find File.");
  EXPECT_EQ(button(kExport)->getValue(), 0.0f);
}

}  // namespace
