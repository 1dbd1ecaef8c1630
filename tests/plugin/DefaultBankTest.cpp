/*
 * Tests how the plug-in finds and loads a default bank file named ZELK.fxb when it is constructed.
 * bankFile assembles each bank file byte by byte from a BankFileParts. The file is put beside a
 * private copy of the built library or in another temporary folder, and a TestHost whose
 * getDirectory answer each test picks then loads it. The loaded bank is read back as the
 * whole-bank chunk and compared with distinctBank, or with defaultBankChunk, the built-in bank of
 * an instance that found no file. Two tests construct the instance in this process instead,
 * through a global directory string and a register monitor, to see what the first note plays.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/FmDriver.h"
#include "formats/vst2/ZELK.h"
#include "output/RegisterSink.h"
#include "tests/host/TestHost.h"
#include "tests/plugin/HostTones.h"
#include "tests/support/TempFolder.h"

namespace {

using hosttones::kBankSize;
using hosttones::kNameOffset;
using hosttones::kRecordSize;

// A bank chunk with a different, readable-back record per program.
std::vector<uint8_t> distinctBank() {
  // The fixed seed makes every call return the same bytes, so tests compare a loaded bank against
  // a fresh call rather than a stored copy.
  std::mt19937 random(77);
  std::vector<uint8_t> bank(kBankSize);
  for (size_t p = 0; p < 128; ++p) {
    uint8_t* r = bank.data() + p * kRecordSize;
    hosttones::fillRandomParameters(r, random);
    // The longest name, "Bank tone 127", is 13 bytes and fits the 16 bytes from the name offset to
    // the record's end; the bytes after it stay zero from the vector's initialization.
    std::string name = "Bank tone " + std::to_string(p);
    std::memcpy(r + kNameOffset, name.data(), name.size());
  }
  return bank;
}

void putBigEndian(std::string& file, size_t offset, uint32_t value) {
  // Writes the most significant byte first: for 9088 the four bytes become 00 00 23 80. The string
  // must already be at least offset + 4 bytes long.
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Every default gives a well-formed file; a test changes one field to produce one kind of
// malformed file.
struct BankFileParts {
  std::string magic = "CcnK";
  std::string kind = "FBCh";
  std::string id = "ZELK";
  std::vector<uint8_t> chunk = distinctBank();
  int64_t declaredSize = -1;  // -1: the chunk's size
  size_t cutTo = 0;           // 0: keep the whole file
};

// A bank file of the published layout: tags, sizes and version fields big-endian, 128 reserved bytes.
std::string bankFile(const BankFileParts& parts) {
  // The fields written below end at byte 28, bytes 28 to 155 stay zero as the reserved area, and
  // the chunk size sits at 156, so the chunk starts at 160.
  std::string file(160, '\0');
  // Each tag replaces exactly four bytes only because every caller passes four characters.
  file.replace(0, 4, parts.magic);
  file.replace(8, 4, parts.kind);
  file.replace(16, 4, parts.id);
  putBigEndian(file, 12, 1);
  putBigEndian(file, 20, 1);
  putBigEndian(file, 24, 128);
  uint32_t declared = parts.declaredSize < 0 ? static_cast<uint32_t>(parts.chunk.size())
                                             : static_cast<uint32_t>(parts.declaredSize);
  putBigEndian(file, 156, declared);
  file.append(parts.chunk.begin(), parts.chunk.end());
  // Written after the chunk is appended, so it counts everything past the first 8 bytes (9240 for
  // the default 9248-byte file). It is also written before any cut, so a truncated file still
  // declares its full length.
  putBigEndian(file, 4, static_cast<uint32_t>(file.size() - 8));
  if (parts.cutTo != 0) file.resize(parts.cutTo);
  return file;
}

// A copy of the built library in its own folder, as a user installs it.
struct InstalledCopy {
  // folder is initialized before this body runs, so the library can be copied into it; a bank file
  // placed there never touches the build output.
  InstalledCopy() {
    std::filesystem::path built = TestHost::builtPlugin();
    library = folder / built.filename().string();
    std::filesystem::copy_file(built, library);
  }
  void putBank(const std::string& bytes) const { TempFolder::write(folder / "ZELK.fxb", bytes); }

  TempFolder folder;
  std::filesystem::path library;
};

std::vector<uint8_t> defaultBankChunk() {
  // The host answers getDirectory with an empty folder, so the instance finds no file and keeps
  // the plug-in's built-in bank.
  TempFolder empty;
  TestHost fresh(TestHost::builtPlugin(), hosttones::answering(empty.path()));
  return fresh.getChunk(false);
}

TEST(DefaultBank, FileBesideTheLibraryLoadsAll128Programs) {
  InstalledCopy copy;
  std::string file = bankFile({});
  // 160 header bytes plus 128 records of 71 bytes.
  ASSERT_EQ(file.size(), 160u + 9088u);
  EXPECT_EQ(file.substr(156, 4), std::string("\x00\x00\x23\x80", 4));
  copy.putBank(file);

  TestHost host(copy.library.string());  // answers getDirectory with the copy's folder
  ASSERT_TRUE(host.hasEffect());
  // The plug-in asks for its directory exactly once during construction.
  EXPECT_EQ(host.directoryRequests, 1);
  EXPECT_EQ(host.getChunk(false), distinctBank());
  // After the load program 0 is current, so its name is the first record's.
  EXPECT_EQ(host.program(), 0);
  EXPECT_EQ(host.programName(), "Bank tone 0");
}

TEST(DefaultBank, WithoutAHostAnswerTheLibrarysOwnFolderIsUsed) {
  InstalledCopy copy;
  copy.putBank(bankFile({}));
  TestHost::Options options;
  // Without an answer the plug-in still asks once, then falls back to the folder the library was
  // loaded from.
  options.answerDirectory = false;
  TestHost host(copy.library.string(), options);
  ASSERT_TRUE(host.hasEffect());
  EXPECT_EQ(host.directoryRequests, 1);
  EXPECT_EQ(host.getChunk(false), distinctBank());
}

// A path as UTF-8 text, the form the test host takes file names in.
std::string utf8(const std::filesystem::path& path) {
  // The char8_t text is copied byte for byte into char, so the UTF-8 encoding is kept.
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A copy of the built library with the bank beside it, in a folder named `name` (UTF-8).
struct NamedCopy {
  // top is declared before folder, so it already exists when this initializer list builds folder
  // from its path.
  explicit NamedCopy(const char8_t* name) : folder(top.path() / std::filesystem::path(name)) {
    std::filesystem::create_directory(folder);
    std::filesystem::path built = TestHost::builtPlugin();
    library = folder / built.filename();
    std::filesystem::copy_file(built, library);
    TempFolder::write(folder / "ZELK.fxb", bankFile({}));
  }
  TempFolder top;
  std::filesystem::path folder, library;
};

TEST(DefaultBank, AFolderNamedBeyondAsciiIsFoundBothWays) {
  NamedCopy copy(u8"B\u00e4nke \u20ac \u97f3\u8272");
  TestHost::Options own;
  own.answerDirectory = false;
  TestHost::Options answered;
  answered.directory = utf8(copy.folder);
  // The same copy is loaded twice: once finding its own folder, once told the folder in UTF-8.
  for (const TestHost::Options& options : {own, answered}) {
    SCOPED_TRACE(options.answerDirectory ? "the host's answer in UTF-8" : "the library's own location");
    TestHost host(utf8(copy.library), options);
    ASSERT_TRUE(host.hasEffect());
    EXPECT_EQ(host.getChunk(false), distinctBank());
  }
}

#if defined(_WIN32)
TEST(DefaultBank, AHostAnswerInTheAnsiCodePageIsReadAsSuch) {
  // Characters beyond ASCII that the usual ANSI code pages of Western Windows hold; their text there
  // is no valid UTF-8.
  const std::wstring name = L"B\u00e4nke \u20ac";
  BOOL lacking = FALSE;
  // This call only asks for the needed size; lacking turns true when a character has no form in
  // the code page, and the test is then skipped rather than failed.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lacking);
  if (n <= 0 || lacking)
    GTEST_SKIP() << "the ANSI code page " << GetACP() << " lacks the folder's characters";
  NamedCopy copy(u8"B\u00e4nke \u20ac");
  std::wstring wide = copy.folder.wstring();
  // The whole path is converted now, not just the folder name; with length -1 the count n includes
  // the terminating null.
  n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  ASSERT_GT(n, 0);
  std::string ansi(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(), n, nullptr, nullptr);
  // Drops the null the conversion wrote, so the option holds only the path text.
  ansi.resize(static_cast<size_t>(n - 1));
  TestHost::Options options;
  options.directory = ansi;
  TestHost host(utf8(copy.library), options);
  ASSERT_TRUE(host.hasEffect());
  EXPECT_EQ(host.getChunk(false), distinctBank());
}
#endif

TEST(DefaultBank, TheHostsAnswerComesFirst) {
  InstalledCopy copy;
  copy.putBank(bankFile({}));
  TempFolder elsewhere;
  BankFileParts other;
  // Starting from the built-in bank means program 0's name is the only difference from it.
  other.chunk = defaultBankChunk();
  std::string name = "From the host";
  std::memcpy(other.chunk.data() + kNameOffset, name.data(), name.size());
  TempFolder::write(elsewhere / "ZELK.fxb", bankFile(other));

  // The copy's own folder also holds a bank (distinctBank), so matching other.chunk shows the
  // host-named folder was read instead.
  TestHost host(copy.library.string(), hosttones::answering(elsewhere.path()));
  EXPECT_EQ(host.getChunk(false), other.chunk);
  EXPECT_EQ(host.programName(), "From the host");
}

TEST(DefaultBank, AHostAnswerEndingInASeparatorWorksToo) {
  InstalledCopy copy;
  copy.putBank(bankFile({}));
  // A trailing separator after the folder must still lead to the file inside it.
  TestHost host(copy.library.string(), hosttones::answering(copy.folder.path().string() + "/"));
  EXPECT_EQ(host.getChunk(false), distinctBank());
}

TEST(DefaultBank, TheWorkingDirectoryIsNeverUsed) {
  InstalledCopy copy;  // no bank beside it
  TempFolder working;
  TempFolder::write(working / "ZELK.fxb", bankFile({}));
  std::filesystem::path previous = std::filesystem::current_path();
  // The bank now exists only in the working directory, where a relative file name would find it.
  std::filesystem::current_path(working.path());
  std::vector<uint8_t> loaded;
  {
    TestHost::Options options;
    options.answerDirectory = false;
    // The host lives in its own scope, so it is destroyed before the working directory is
    // restored.
    TestHost host(copy.library.string(), options);
    loaded = host.getChunk(false);
  }
  std::filesystem::current_path(previous);
  // Equal to the built-in bank: the file in the working directory was ignored.
  EXPECT_EQ(loaded, defaultBankChunk());
}

TEST(DefaultBank, MalformedFilesLeaveTheBankUntouched) {
  struct Case {
    const char* title;
    BankFileParts parts;
  };
  std::vector<Case> cases;
  cases.push_back({"another plug-in's ID", {}});
  cases.back().parts.id = "ZELl";
  cases.push_back({"not a bank of opaque chunk", {}});
  cases.back().parts.kind = "FxBk";
  cases.push_back({"wrong magic", {}});
  cases.back().parts.magic = "CCnK";
  cases.push_back({"file truncated inside the chunk", {}});
  // 9000 of the 9088 chunk bytes survive, while the header still declares the full size.
  cases.back().parts.cutTo = 160 + 9000;
  cases.push_back({"file truncated inside the header", {}});
  cases.back().parts.cutTo = 100;
  cases.push_back({"chunk size larger than the file", {}});
  // One byte more than the 9088 the file holds.
  cases.back().parts.declaredSize = 9089;
  cases.push_back({"chunk size far beyond the file", {}});
  // The largest 32-bit size, passed through the int64 field and cast to uint32.
  cases.back().parts.declaredSize = 0xFFFFFFFF;
  cases.push_back({"a chunk of one program only", {}});
  cases.back().parts.chunk.resize(71);
  cases.push_back({"an empty chunk", {}});
  cases.back().parts.chunk.clear();

  // Computed once; every case must end with exactly the bank an instance without a file has.
  std::vector<uint8_t> untouched = defaultBankChunk();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case gets its own folder and library copy, so no file from an earlier case can be
    // found.
    InstalledCopy copy;
    copy.putBank(bankFile(c.parts));
    TestHost host(copy.library.string());
    ASSERT_TRUE(host.hasEffect());
    EXPECT_EQ(host.getChunk(false), untouched);
  }
  InstalledCopy copy;
  copy.putBank("");
  TestHost host(copy.library.string());
  EXPECT_EQ(host.getChunk(false), untouched);
}

// The first note's register writes, from an instance constructed in this process with a host that
// answers getDirectory with `directory`.
std::string answeredDirectory;
// The callback has no user data, so the answer comes from the global answeredDirectory, whose
// buffer outlives the construction that reads it; every opcode besides version and directory gets
// 0.
VstIntPtr ZELK_VST_CALL directoryHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  if (opcode == kHostVersion) return kVstVersion;
  if (opcode == kHostGetDirectory) return reinterpret_cast<VstIntPtr>(answeredDirectory.c_str());
  return 0;
}

class RecordingMonitor : public RegisterSink {
 public:
  // The third argument is ignored; register and value pairs are kept in write order.
  void onWrite(uint8_t reg, uint8_t value, int32_t) override { writes.push_back({reg, value}); }
  std::vector<std::pair<uint8_t, uint8_t>> writes;
};

// MUL of C2 (slot group 3) as the first note-on writes it.
int32_t firstNoteC2Multiple(const std::filesystem::path& directory) {
  // Set before construction, because the instance asks for its directory while being constructed.
  answeredDirectory = directory.string();
  ZELK z(directoryHost);
  RecordingMonitor monitor;
  z.instrument().driver().setMonitor(&monitor);
  VstMidiEvent on{};
  on.type = kEventMidi;
  on.byteSize = sizeof on;
  on.midiData[0] = static_cast<char>(0x90);
  on.midiData[1] = 69;
  on.midiData[2] = 127;
  // One event in the list; the null fills the array's second slot.
  VstEvents list{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
  z.processEvents(&list);
  // monitor is declared after z and so is destroyed first; detaching here keeps the driver from
  // holding a pointer to it.
  z.instrument().driver().setMonitor(nullptr);
  constexpr uint8_t kC2DetuneMultiple = 0x40 + 8 * 3;  // + OPM channel
  for (const auto& [reg, value] : monitor.writes) {
    // The first write in the range 0x58 to 0x5F wins, and its low four bits are returned. -1 means
    // the note wrote no such register.
    if (reg >= kC2DetuneMultiple && reg < kC2DetuneMultiple + 8) return value & 0x0F;
  }
  return -1;
}

TEST(DefaultBank, ProgramZeroOfTheLoadedBankPlaysFromTheFirstNote) {
  // The default tone sounds C2 at MUL 1; the loaded program 0 sets C2's MUL to 2.
  constexpr size_t kC2Mul = 44 + 7;
  BankFileParts parts;
  parts.chunk = defaultBankChunk();
  parts.chunk[kC2Mul] = 2;
  TempFolder withBank;
  TempFolder::write(withBank / "ZELK.fxb", bankFile(parts));
  TempFolder empty;
  // With an empty folder the built-in program 0 gives 1.
  EXPECT_EQ(firstNoteC2Multiple(empty.path()), 1);
  EXPECT_EQ(firstNoteC2Multiple(withBank.path()), 2);
}

// Sign changes of the left channel: twice the frequency times the duration for a sine.
int32_t zeroCrossings(const TestHost::Stereo& s) {
  int32_t n = 0;
  // Counts neighbouring samples on opposite sides of zero; a sine at f Hz over t seconds gives
  // about 2·f·t.
  for (size_t i = 1; i < s.left.size(); ++i) n += (s.left[i - 1] < 0.0f) != (s.left[i] < 0.0f) ? 1 : 0;
  return n;
}

TEST(DefaultBank, TheFirstNoteSoundsAnOctaveUpWhenTheLoadedProgramZeroSaysSo) {
  constexpr size_t kC2Mul = 44 + 7;
  BankFileParts parts;
  parts.chunk = defaultBankChunk();
  parts.chunk[kC2Mul] = 2;
  InstalledCopy copy;
  copy.putBank(bankFile(parts));
  TempFolder empty;
  // plain keeps the built-in bank through the empty answered folder; loaded finds the changed bank
  // beside its copy.
  TestHost plain(TestHost::builtPlugin(), hosttones::answering(empty.path()));
  TestHost loaded(copy.library.string());
  int32_t crossings[2];
  TestHost* hosts[2] = {&plain, &loaded};
  for (int i = 0; i < 2; ++i) {
    hosts[i]->start(44100.0f, 512);
    hosts[i]->processEvents({{0, 0x90, 69, 127}});
    // A quarter second, 11025 samples at 44100 Hz, after a note-on for key 69 at velocity 127.
    crossings[i] = zeroCrossings(hosts[i]->render(44100 / 4));
  }
  // The default tone sounds C2 alone, a sine; MUL 2 doubles its frequency from the first note on.
  EXPECT_GT(crossings[0], 100);
  // The margin of 4 allows for partial cycles at the two ends of the rendered span.
  EXPECT_NEAR(crossings[1], 2 * crossings[0], 4);
}

TEST(DefaultBank, ALongerChunkLoadsItsFirst128Records) {
  InstalledCopy copy;
  BankFileParts parts;
  // Only the 500 added bytes take 0xAB; the first 9088 stay distinctBank's, and the declared size
  // follows the 9588-byte chunk.
  parts.chunk.resize(kBankSize + 500, 0xAB);
  copy.putBank(bankFile(parts));
  TestHost host(copy.library.string());
  EXPECT_EQ(host.getChunk(false), distinctBank());
}

}  // namespace
