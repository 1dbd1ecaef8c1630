/*
 * Turns a RegisterLog into the bytes of a VGM file, plain or gzip-compressed. write unwraps the
 * log's 32-bit frames into growing 64-bit ones with FrameUnwrapper, places the loop mark and hands
 * a Recording and a Tag to fileImage. fileImage turns each frame into an absolute 44,100 Hz sample
 * with samplePosition, puts waits from appendWait before each YM2151 write, adds the end command
 * and the GD3 tag from gd3Tag, and fills the header last, once the offsets are known. The tag's
 * strings pass through nextCodePoint and appendUtf16 from UTF-8 to UTF-16LE.
 */
#include "output/VgmWriter.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "output/FileExtension.h"
#include "output/GzipCodec.h"
#include "output/LittleEndian.h"
#include "output/RegisterLog.h"
#include "output/VgmFormat.h"

namespace {

// The code point of the UTF-8 sequence at s[i..n), advancing i; malformed bytes give U+FFFD, one byte each.
uint32_t nextCodePoint(const uint8_t* s, size_t n, size_t& i) {
  constexpr uint32_t kReplacement = 0xFFFD;
  constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};  // each length's shortest form
  constexpr uint32_t kLastCodePoint = 0x10FFFF;
  constexpr uint32_t kSurrogateFirst = 0xD800;
  constexpr uint32_t kSurrogateLast = 0xDFFF;
  const uint8_t lead = s[i];
  size_t extra = 0;
  uint32_t code = lead;
  // The lead byte's high bits give the number of continuation bytes; a stray continuation byte, or
  // a lead of 0xF8 or above, is replaced at once.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07u;
  } else if (lead >= 0x80) {
    ++i;
    return kReplacement;
  }
  // Fewer than extra bytes after the lead: only the lead is replaced, and the scan resumes at the
  // next byte.
  if (n - i <= extra) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    code = code << 6 | (s[i + k] & 0x3Fu);
  }
  // Overlong forms, values past U+10FFFF and surrogate halves are refused; e.g. C0 80 decodes to
  // 0, below the two-byte minimum of 0x80, so it gives U+FFFD and the 80 then gives another.
  if (code < kSmallest[extra] || code > kLastCodePoint ||
      (code >= kSurrogateFirst && code <= kSurrogateLast)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return code;
}

// UTF-8 to UTF-16LE (surrogate pairs above U+FFFF), closed by a 16-bit zero.
void appendUtf16(std::vector<uint8_t>& out, const std::string& text) {
  constexpr uint32_t kLastBmp = 0xFFFF;
  constexpr uint32_t kHighSurrogate = 0xD800;
  constexpr uint32_t kLowSurrogate = 0xDC00;
  constexpr uint32_t kSupplementary = 0x10000;
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code = nextCodePoint(s, text.size(), i);
    if (code <= kLastBmp) {
      unit(code);
    } else {
      // e.g. U+1F600 less 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
      // = 0xDE00.
      code -= kSupplementary;
      unit(kHighSurrogate + (code >> 10));
      unit(kLowSurrogate + (code & 0x3FF));
    }
  }
  unit(0);
}

std::vector<uint8_t> gd3Tag(const VgmWriter::Tag& tag) {
  // Strings not set here stay empty and are still written as a lone terminator, so the tag always
  // holds every string.
  std::string fields[vgm::kGd3Strings];
  fields[vgm::kTrackName] = tag.trackName;
  fields[vgm::kSystemName] = VgmWriter::kSystemName;
  fields[vgm::kReleaseDate] = tag.date;
  fields[vgm::kMadeBy] = VgmWriter::kCreator;
  // The header is written first with its length left at zero and patched once the strings' byte
  // count is known.
  std::vector<uint8_t> out(vgm::kGd3HeaderSize, 0);
  std::memcpy(out.data(), vgm::kGd3Ident, sizeof vgm::kGd3Ident);
  le::put32(out.data() + 4, vgm::kGd3Version);
  for (const std::string& f : fields) appendUtf16(out, f);
  le::put32(out.data() + 8, static_cast<uint32_t>(out.size() - vgm::kGd3HeaderSize));
  return out;
}

// Saturates rather than wraps: a count above 2^32 - 1 is stored as UINT32_MAX.
uint32_t field32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// Turns the log's 32-bit frames, which wrap, into positions that keep growing. A frame only a little
// below the last one did not wrap: it is a write stamped out of order (a host's unsorted events), kept
// at the last position rather than taken 2^32 frames later.
class FrameUnwrapper {
 public:
  // e.g. after 0xFFFFFFF0, a frame of 0x10 drops by more than half the range, so high_ gains 2^32
  // and the result is 0x100000010; a frame of 0xFFFFFF00 drops by only 0xF0 and gets the last
  // position, 0xFFFFFFF0.
  uint64_t operator()(uint32_t frame) {
    if (frame < last_) {
      // last_ stays unchanged, so later frames are still compared with the highest frame seen.
      if (last_ - frame < kHalfRange) return high_ | last_;
      high_ += uint64_t{1} << 32;
    }
    last_ = frame;
    return high_ | frame;
  }

 private:
  static constexpr uint32_t kHalfRange = 1u << 31;
  uint64_t high_ = 0;
  uint32_t last_ = 0;
};

}  // namespace

std::vector<uint8_t> VgmWriter::write(const RegisterLog& log) const {
  std::vector<Write> writes;
  writes.reserve(static_cast<size_t>(log.size()));
  FrameUnwrapper unwrap;
  Recording r;
  // Frames must be unwrapped in log order, because each call depends on the one before; the loop
  // frame is therefore unwrapped at its place among the entries.
  for (int32_t i = 0; i < log.size(); ++i) {
    // The loop mark lies between the entries before it and the ones after.
    if (log.looped() && i == log.loopEntry()) r.loopFrame = unwrap(log.loopFrame());
    const RegisterLog::Entry& e = log[i];
    writes.push_back({unwrap(e.frame), e.reg, e.value});
  }
  if (log.looped()) {
    // A mark after the last entry is unwrapped here, still before the end frame.
    if (log.loopEntry() == log.size()) r.loopFrame = unwrap(log.loopFrame());
    r.loopIndex = static_cast<size_t>(log.loopEntry());
  }
  // The span refers to the local vector, which lives until fileImage has returned.
  r.writes = writes;
  r.rate = log.outputRate();
  r.endFrame = unwrap(log.endFrame());
  r.clockHz = static_cast<uint32_t>(log.clockHz());
  Tag tag = tag_;
  if (tag.date.empty()) tag.date = today();
  std::vector<uint8_t> image = fileImage(r, tag);
  return compressed_ ? GzipCodec::compress(image) : image;
}

bool VgmWriter::isVgmName(const std::filesystem::path& path) {
  const std::string ext = lowerCaseExtension(path);
  return ext == ".vgm" || ext == ".vgz";
}

bool VgmWriter::isCompressedName(const std::filesystem::path& path) {
  return lowerCaseExtension(path) == ".vgz";
}

uint64_t VgmWriter::samplePosition(uint64_t frame, int32_t rate) {
  if (rate <= 0) return 0;
  const auto r = static_cast<uint64_t>(rate);
  // Rounds half up by working in doubled units: e.g. frame 1 at 48,000 gives (88,200 + 48,000) /
  // 96,000 = 1, the nearest whole sample to 0.91875.
  return (frame * vgm::kSampleRate * 2 + r) / (2 * r);
}

void VgmWriter::appendWait(std::vector<uint8_t>& out, uint64_t samples) {
  while (samples > 0) {
    // Pieces are at most kLongestWait long; a piece of exactly one of the two fixed lengths gets
    // its one-byte command, one up to kShortWaits the short form, and any other the three-byte
    // form with a 16-bit count.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(samples, vgm::kLongestWait));
    samples -= n;
    if (n <= vgm::kShortWaits) {
      out.push_back(static_cast<uint8_t>(vgm::kWaitShort + n - 1));
    } else if (n == vgm::kSamples735) {
      out.push_back(vgm::kWait735);
    } else if (n == vgm::kSamples882) {
      out.push_back(vgm::kWait882);
    } else {
      out.push_back(vgm::kWait);
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(static_cast<uint8_t>(n >> 8));
    }
  }
}

std::vector<uint8_t> VgmWriter::fileImage(const Recording& recording, const Tag& tag) {
  std::vector<uint8_t> out(vgm::kHeaderSize, 0);
  out.reserve(vgm::kHeaderSize + recording.writes.size() * 4 + 64);
  uint64_t now = 0;  // the samples the commands so far account for
  // now only grows, so a frame whose sample is not past now adds no wait.
  auto waitUntil = [&](uint64_t frame) {
    const uint64_t target = samplePosition(frame, recording.rate);
    if (target > now) {
      appendWait(out, target - now);
      now = target;
    }
  };
  size_t loopPoint = 0;
  uint64_t loopStart = 0;
  bool looped = false;
  auto markLoop = [&]() {
    waitUntil(recording.loopFrame);
    loopPoint = out.size();
    loopStart = now;
    looped = true;
  };
  for (size_t i = 0; i < recording.writes.size(); ++i) {
    const Write& w = recording.writes[i];
    // The mark is set after waiting to the loop frame and before write loopIndex, so the loop
    // offset points at the first command at or after it.
    if (i == recording.loopIndex) markLoop();
    waitUntil(w.frame);
    out.push_back(vgm::kWriteYm2151);
    out.push_back(w.reg);
    out.push_back(w.value);
  }
  if (recording.loopIndex == recording.writes.size()) markLoop();
  waitUntil(recording.endFrame);
  out.push_back(vgm::kEnd);
  // A loop must hold at least one sample; then it also starts at a command before the end command.
  if (looped && now == loopStart) looped = false;

  const size_t gd3Position = out.size();
  const std::vector<uint8_t> gd3 = gd3Tag(tag);
  out.insert(out.end(), gd3.begin(), gd3.end());

  uint8_t* h = out.data();
  std::memcpy(h, vgm::kIdent, sizeof vgm::kIdent);
  // Each offset is stored relative to its own field, the same rule read uses to undo it.
  le::put32(h + vgm::kOffsetEof, static_cast<uint32_t>(out.size() - vgm::kOffsetEof));
  le::put32(h + vgm::kOffsetVersion, vgm::kVersion);
  le::put32(h + vgm::kOffsetGd3, static_cast<uint32_t>(gd3Position - vgm::kOffsetGd3));
  le::put32(h + vgm::kOffsetTotalSamples, field32(now));
  if (looped) {
    le::put32(h + vgm::kOffsetLoop, static_cast<uint32_t>(loopPoint - vgm::kOffsetLoop));
    le::put32(h + vgm::kOffsetLoopSamples, field32(now - loopStart));
  }
  le::put32(h + vgm::kOffsetYm2151Clock, recording.clockHz & vgm::kClockMask);
  le::put32(h + vgm::kOffsetData, vgm::kHeaderSize - vgm::kOffsetData);
  return out;
}

std::string VgmWriter::today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}
