/*
 * Tests RegisterRecorder, which counts audio frames only once started and logs each chip register
 * write with the frame it lands on. It skips engine-only registers and values that repeat the
 * logged one, and it can mark a loop. It is ended either by finish or by a request that another
 * thread leaves for runPendingFinish to act on. The ended log is turned into bytes by whichever
 * LogWriter is passed to fileImage. A small local writer here makes that byte image easy to
 * predict.
 */
#include "output/RegisterRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/LogWriter.h"

namespace {

// Flattened copy of one log entry; the defaulted == lets whole vectors of entries be compared by
// EXPECT_EQ.
struct Logged {
  uint32_t frame;
  uint8_t reg, value;
  bool operator==(const Logged&) const = default;
};

// Walks the log with a range-for and copies each entry's frame, register and value, so a test can
// check the entire log in one comparison.
std::vector<Logged> entries(const RegisterLog& log) {
  std::vector<Logged> out;
  for (const RegisterLog::Entry& e : log) out.push_back({e.frame, e.reg, e.value});
  return out;
}

// A second format: each entry as frame (low byte), register and value, then loop entry and end frame.
class FrameListWriter : public LogWriter {
 public:
  // Frames are cut to their low byte, so frame 256 writes 0 and frame 265 writes 9, and the end
  // frame 519 becomes 7.
  std::vector<uint8_t> write(const RegisterLog& log) const override {
    std::vector<uint8_t> out;
    for (const RegisterLog::Entry& e : log)
      out.insert(out.end(), {static_cast<uint8_t>(e.frame), e.reg, e.value});
    out.push_back(static_cast<uint8_t>(log.loopEntry()));
    out.push_back(static_cast<uint8_t>(log.endFrame()));
    return out;
  }
};

TEST(RegisterRecorder, LogsFramePositionsFromTheStart) {
  RegisterRecorder recorder;
  recorder.advance(500);  // frames before the start do not count
  ASSERT_TRUE(recorder.start(48000));
  // The third argument places the write within the current block: 0 frames counted plus 12 gives
  // frame 12, and after advance(256) an offset of 0 gives frame 256.
  recorder.onWrite(0x28, 0x4A, 12);
  recorder.advance(256);
  recorder.onWrite(0x30, 0x10, 0);
  recorder.onWrite(0x00, 3, 5);     // engine-only: not logged
  recorder.onWrite(0x30, 0x10, 9);  // repeats the logged value: not logged
  EXPECT_FALSE(recorder.log().looped());
  // The mark also takes a block offset, so 256 + 9 puts the loop frame at 265, and the index of
  // the next entry, 2, becomes loopEntry.
  recorder.markLoop(9);
  recorder.onWrite(0x30, 0x10, 9);  // after the loop mark every address is logged afresh
  recorder.advance(256);
  // Adds 7 more frames, so 256 + 256 + 7 = 519 becomes the end frame, and recording stops.
  recorder.finish(7, 4000000);
  const RegisterLog& log = recorder.log();
  EXPECT_EQ(entries(log), (std::vector<Logged>{{12, 0x28, 0x4A}, {256, 0x30, 0x10}, {265, 0x30, 0x10}}));
  EXPECT_EQ(log.loopEntry(), 2);
  EXPECT_TRUE(log.looped());
  EXPECT_EQ(log.loopFrame(), 265u);
  EXPECT_EQ(log.endFrame(), 519u);
  EXPECT_EQ(log.clockHz(), 4000000);
  EXPECT_EQ(log.outputRate(), 48000);
  EXPECT_FALSE(recorder.running());

  std::vector<uint8_t> image = recorder.fileImage(FrameListWriter());
  EXPECT_EQ(image, (std::vector<uint8_t>{12, 0x28, 0x4A, 0, 0x30, 0x10, 9, 0x30, 0x10, 2, 7}));
}

TEST(RegisterRecorder, FinishRequestedByAnotherThreadEndsAtTheNextBlock) {
  RegisterRecorder recorder;
  recorder.runPendingFinish(3580000);  // nothing requested, nothing recording
  ASSERT_TRUE(recorder.start(44100));
  recorder.onWrite(0x20, 0xC7, 3);
  recorder.advance(100);
  recorder.runPendingFinish(3580000);
  EXPECT_TRUE(recorder.isRecording());
  recorder.requestFinish();
  EXPECT_TRUE(recorder.isRecording());  // only the audio thread ends it
  // This call ends the recording with the clock it is handed, not the one from earlier calls;
  // endFrame is the 100 frames advanced so far.
  recorder.runPendingFinish(3579545);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(recorder.canSave());
  EXPECT_EQ(recorder.log().endFrame(), 100u);
  EXPECT_EQ(recorder.log().clockHz(), 3579545);

  // A request is taken once: a new recording keeps running.
  ASSERT_TRUE(recorder.start(44100));
  recorder.runPendingFinish(3580000);
  EXPECT_TRUE(recorder.isRecording());
}

TEST(RegisterRecorder, AFullLogDropsFurtherWrites) {
  // Room for three entries: the writes at frames 0 to 2 are kept, the other two are dropped, and
  // the full log can still be saved.
  RegisterRecorder recorder(3);
  ASSERT_TRUE(recorder.start(44100));
  for (uint8_t v = 0; v < 5; ++v) recorder.onWrite(0x30, v, v);
  recorder.finish(9, 3580000);
  EXPECT_EQ(entries(recorder.log()), (std::vector<Logged>{{0, 0x30, 0}, {1, 0x30, 1}, {2, 0x30, 2}}));
  EXPECT_TRUE(recorder.canSave());
}

TEST(RegisterRecorder, FrameCountWrapsLikeAnUnsignedCounter) {
  RegisterRecorder recorder;
  ASSERT_TRUE(recorder.start(44100));
  // The two advances sum to 2^32 - 2 frames, just under the wrap of a 32-bit count.
  recorder.advance(2147483647);
  recorder.advance(2147483647);
  recorder.onWrite(0x20, 1, 5);  // 2^32 - 2 + 5
  EXPECT_EQ(recorder.log()[0].frame, 3u);
}

}  // namespace
