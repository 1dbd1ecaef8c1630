/*
 * Tests the plug-in's entry, its identity record, the dispatcher's answers and the lifecycle
 * through TestHost, which loads the built library and reaches it only through the entry point and
 * the AEffect. The last group constructs ZELK directly with a callback that answers only the
 * version query. There it reads the tick settings, engine rate, learn map and chunk size, which no
 * host call exposes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "driver/FmDriver.h"
#include "engine/FmEngine.h"
#include "formats/vst2/ZELK.h"
#include "tests/host/TestHost.h"

namespace {

TEST(PluginEntry, HostAnsweringVersionZeroGetsNoEffect) {
  TestHost::Options options;
  options.versionAnswer = 0;
  // The entry asks for the host's version once and returns no instance when the answer is 0.
  TestHost host(TestHost::builtPlugin(), options);
  ASSERT_TRUE(host.libraryLoaded());
  EXPECT_FALSE(host.hasEffect());
  EXPECT_EQ(host.versionRequests, 1);
  EXPECT_EQ(host.directoryRequests, 0);  // nothing was created
}

TEST(PluginEntry, BothEntryNamesGiveAnInstance) {
  // Both exported entry names must give a valid instance with the plug-in's ID.
  for (const char* entry : {"VSTPluginMain", "main"}) {
    TestHost::Options options;
    options.entry = entry;
    TestHost host(TestHost::builtPlugin(), options);
    ASSERT_TRUE(host.hasEffect()) << entry;
    EXPECT_EQ(host.effect()->magic, kEffectMagic);
    EXPECT_EQ(host.effect()->uniqueID, fourCharCode('Z', 'E', 'L', 'K'));
  }
}

TEST(PluginIdentity, RecordAfterConstruction) {
  TestHost host(TestHost::builtPlugin());
  ASSERT_TRUE(host.hasEffect());
  const AEffect* e = host.effect();
  EXPECT_EQ(e->numPrograms, 128);
  EXPECT_EQ(e->numParams, 55);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->uniqueID, 0x5A454C4B);
  EXPECT_EQ(e->version, 1);
  // Exactly these four flags; any other bit set fails the test.
  EXPECT_EQ(e->flags, kFlagCanReplacing | kFlagProgramChunks | kFlagIsSynth | kFlagHasEditor);
  EXPECT_NE(e->process, nullptr);
  EXPECT_NE(e->processReplacing, nullptr);
  EXPECT_EQ(host.program(), 0);
  EXPECT_EQ(host.dispatch(kOpGetVstVersion), 2400);
  EXPECT_EQ(host.dispatch(kOpGetPlugCategory), kCategorySynth);
  EXPECT_EQ(host.dispatch(kOpGetVendorVersion), 0);
  EXPECT_EQ(host.effectName(), "RIROre");
  EXPECT_EQ(host.vendorString(), "Kiv");
  EXPECT_EQ(host.productString(), "ZELK FM ");
}

TEST(PluginIdentity, EditorRectIs700By500) {
  TestHost host(TestHost::builtPlugin());
  ERect* rect = nullptr;
  // The call answers 1 and writes the rectangle pointer through the pointer argument.
  ASSERT_EQ(host.dispatch(kOpEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, 700);
  EXPECT_EQ(rect->bottom - rect->top, 500);
}

TEST(PluginIdentity, OutputPins) {
  TestHost host(TestHost::builtPlugin());
  struct Case {
    int32_t index;
    bool filled;
    const char* label;
  };
  for (const Case& c :
       {Case{0, true, "ZELK 1"}, Case{1, true, "ZELK 2"}, Case{2, false, ""}, Case{-1, false, ""}}) {
    VstPinProperties pin;
    // Filling with 0x55 first lets the test check what a filled pin set and, for a refused index,
    // that no byte changed.
    std::memset(&pin, 0x55, sizeof pin);
    VstPinProperties untouched = pin;
    EXPECT_EQ(host.dispatch(kOpGetOutputProperties, c.index, 0, &pin), c.filled ? 1 : 0) << c.index;
    if (c.filled) {
      EXPECT_STREQ(pin.label, c.label);
      EXPECT_EQ(pin.flags, 3);
    } else {
      EXPECT_EQ(std::memcmp(&pin, &untouched, sizeof pin), 0) << c.index;
    }
  }
}

TEST(PluginIdentity, CanDo) {
  TestHost host(TestHost::builtPlugin());
  struct Case {
    const char* text;
    VstIntPtr answer;
  };
  for (const Case& c :
       {Case{"receiveVstEvents", 1}, Case{"receiveVstMidiEvent", 1}, Case{"receivevstmidievent", -1},
        Case{"ReceiveVstEvents", -1}, Case{"sendVstMidiEvent", -1}, Case{"", -1}}) {
    EXPECT_EQ(host.canDo(c.text), c.answer) << c.text;
  }
}

TEST(PluginLifecycle, ResumeAsksForMidiOnce) {
  TestHost host(TestHost::builtPlugin());
  host.open();
  // open alone asks for nothing; resume asks once, with the value 1.
  EXPECT_TRUE(host.wantEventsCalls.empty());
  host.resume();
  ASSERT_EQ(host.wantEventsCalls.size(), 1u);
  EXPECT_EQ(host.wantEventsCalls[0], 1);
}

TEST(PluginLifecycle, FullHostCycleRendersSilenceAndCloses) {
  TestHost host(TestHost::builtPlugin());
  host.start(48000.0f, 256);
  // With no note the output is exact zeros.
  TestHost::Stereo out = host.render(1000, 256);
  for (size_t i = 0; i < out.left.size(); ++i) {
    ASSERT_EQ(out.left[i], 0.0f);
    ASSERT_EQ(out.right[i], 0.0f);
  }
  EXPECT_EQ(host.processEvents({{0, 0x90, 60, 100}}), 1);
  host.suspend();
  host.close();
  // close disposes of the effect, so the host no longer holds one.
  EXPECT_FALSE(host.hasEffect());
}

TEST(PluginLifecycle, SuspendWithoutRecordingChangesNothing) {
  TestHost host(TestHost::builtPlugin());
  host.start();
  host.suspend();
  host.suspend();
  host.resume();
  // start yields one request, as resume alone does in the test above, and the final resume
  // another; the two suspends add none.
  EXPECT_EQ(host.wantEventsCalls.size(), 2u);
}

TEST(PluginLifecycle, AccumulatingProcessLeavesBuffersUntouched) {
  TestHost host(TestHost::builtPlugin());
  host.start();
  float left[64], right[64];
  std::fill(left, left + 64, 0.25f);
  std::fill(right, right + 64, -0.5f);
  float* outs[2] = {left, right};
  // With nothing sounding, the accumulating entry must leave the buffers exactly as filled; inputs
  // are null because the plug-in has none.
  host.effect()->process(host.effect(), nullptr, outs, 64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(left[i], 0.25f);
    ASSERT_EQ(right[i], -0.5f);
  }
}

TEST(PluginLifecycle, WheelMessageAnswersZero) {
  TestHost host(TestHost::builtPlugin());
  const int32_t stCA = fourCharCode('s', 't', 'C', 'A');
  const int32_t whee = fourCharCode('W', 'h', 'e', 'e');
  // A vendor-specific call answers 0 both with the wheel codes and with zeros.
  EXPECT_EQ(host.dispatch(kOpVendorSpecific, stCA, whee, nullptr, 1.0f), 0);
  EXPECT_EQ(host.dispatch(kOpVendorSpecific, 0, 0, nullptr, 0.0f), 0);
}

TEST(PluginLifecycle, ProgramSelectAbove127IsRefused) {
  TestHost host(TestHost::builtPlugin());
  host.setProgram(5);
  EXPECT_EQ(host.program(), 5);
  // Programs run from 0 to 127; 128 and -1 leave the current program unchanged.
  host.setProgram(128);
  EXPECT_EQ(host.program(), 5);
  host.setProgram(-1);
  EXPECT_EQ(host.program(), 5);
}

// The remaining checks read instance state that no host call exposes, so they construct the object
// directly with a minimal host callback.
VstIntPtr ZELK_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == kHostVersion ? kVstVersion : 0;
}

TEST(PluginCore, StateAfterConstruction) {
  ZELK z(quietHost);
  EXPECT_EQ(z.instrument().tickRate(), 44100);
  EXPECT_EQ(z.instrument().tickSamples(), 0);
  // Every learn-map entry starts at -1; index 127 is also read directly, so the map has at least
  // 128 entries.
  for (int32_t entry : z.instrument().learnMap()) EXPECT_EQ(entry, -1);
  EXPECT_EQ(z.instrument().learnMap()[127], -1);
  // 128 program records of 71 bytes each.
  EXPECT_EQ(z.instrument().getChunk(false).size(), 9088u);
  EXPECT_NE(z.instrument().engine().readyFlag, 0);
  EXPECT_EQ(z.instrument().engine().outputRate, 44100);
  EXPECT_EQ(z.instrument().driver().currentProgram(), 0);
  EXPECT_EQ(z.getProgram(), 0);
  EXPECT_NE(z.getEditor(), nullptr);
}

TEST(PluginCore, SetSampleRateTruncatesForTicksAndEngineButKeepsTheFloat) {
  ZELK z(quietHost);
  // The fraction is dropped for the tick rate and the engine rate, while getSampleRate returns the
  // float as given.
  z.setSampleRate(48000.7f);
  EXPECT_EQ(z.instrument().tickRate(), 48000);
  EXPECT_EQ(z.instrument().engine().outputRate, 48000);
  EXPECT_FLOAT_EQ(z.getSampleRate(), 48000.7f);
  EXPECT_NE(z.instrument().engine().readyFlag, 0);
}

TEST(PluginCore, RatesThatNoWholeNumberHoldsAreIgnored) {
  // NaN, both infinities, 1e10 and -3e9 each leave the 48000 set before in place, in the tick
  // rate, the engine rate and the stored float.
  for (float rate : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), 1e10f, -3e9f}) {
    ZELK z(quietHost);
    z.setSampleRate(48000.0f);
    z.setSampleRate(rate);
    EXPECT_EQ(z.instrument().tickRate(), 48000) << rate;
    EXPECT_EQ(z.instrument().engine().outputRate, 48000) << rate;
    EXPECT_EQ(z.getSampleRate(), 48000.0f) << rate;
  }
}

TEST(PluginCore, SampleRateIsPerInstance) {
  // A rate set on one instance leaves the other at the default 44100.
  ZELK a(quietHost);
  ZELK b(quietHost);
  a.setSampleRate(96000.0f);
  EXPECT_EQ(a.instrument().engine().outputRate, 96000);
  EXPECT_EQ(b.instrument().engine().outputRate, 44100);
}

}  // namespace
