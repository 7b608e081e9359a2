// SPDX-License-Identifier: Apache-2.0
#pragma once
// The faults a device is told to show, parsed from short texts such as
// "latency=20", "drop@3+", "short=13@2", "protect=10,12-14" or
// "boot-reply=other:BUSY". The texts are what the control commands take and
// what the state folder keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nxdevsim::device {

// Which replies a reply fault applies to, numbered from 1.
class ReplySelector {
 public:
  struct Range {
    uint64_t first;
    uint64_t last;  // UINT64_MAX: and every later one
  };
  ReplySelector() = default;  // every reply
  explicit ReplySelector(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}
  bool selects(uint64_t replyNumber) const;

 private:
  std::vector<Range> ranges_;
};

// Sector numbers as the ranges they were given in, never expanded: a list
// costs its length, whatever the ranges cover.
class SectorRanges {
 public:
  struct Range {
    uint16_t first;
    uint16_t last;
  };
  SectorRanges() = default;
  explicit SectorRanges(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}
  bool contains(uint64_t sector) const;
  bool empty() const { return ranges_.empty(); }

 private:
  std::vector<Range> ranges_;
};

// The longest fault text, and the most ranges one list (protect=LIST, @WHICH)
// may have; longer ones are refused.
inline constexpr size_t kLongestFaultText = 1024;
inline constexpr size_t kMostRanges = 64;

enum class ReplyFaultKind { Latency, Split, Drop, Short, WrongIndex, WrongAddress };

struct ReplyFault {
  ReplyFaultKind kind;
  uint32_t value = 0;  // milliseconds, piece bytes or kept bytes
  uint32_t gapMs = 0;  // split only
  ReplySelector which;
};

enum class BootReply { Started, Error, Silent, Other };

// What a device does with one reply, after the faults have had their say.
struct ReplyShape {
  bool drop = false;
  std::optional<uint32_t> keepBytes;
  bool wrongIndex = false;
  bool wrongAddress = false;
  uint32_t latencyMs = 0;
  uint32_t pieceBytes = 0;  // 0: in one piece
  uint32_t gapMs = 0;
};

struct FaultPlan {
  std::vector<std::string> faultTexts;  // as given, one per fault
  std::vector<ReplyFault> replyFaults;
  SectorRanges protectedSectors;
  bool locked = false;
  bool refuseLowLatency = false;
  bool restartOnDtrDrop = false;
  std::optional<uint64_t> unplugAfterParts;
  std::optional<uint64_t> openRefusals;  // UINT64_MAX: every open
  uint64_t emptyDescriptionRounds = 0;
  uint64_t shortVersionReplies = 0;
  BootReply bootReply = BootReply::Started;
  std::string bootReplyText;  // for BootReply::Other

  ReplyShape shapeReply(uint64_t replyNumber) const;
};

// The whole plan, or nullopt with a message naming the bad text.
std::optional<FaultPlan> parseFaultPlan(const std::vector<std::string>& faultTexts,
                                        std::string& error);

// One line per fault name, for usage texts.
std::string_view faultHelp();

}  // namespace nxdevsim::device
