// SPDX-License-Identifier: Apache-2.0
#include "sim/device/FaultPlan.h"

#include <array>
#include <charconv>
#include <limits>
#include <set>
#include <string>

namespace nxdevsim::device {
namespace {

// Turns fault texts such as "drop@3+" into a FaultPlan and works out which faults hit a given
// reply. parseFaultPlan passes each text to applySpec, which finds the name in kFaultNames, splits
// off the @WHICH selection and parses the value in the form the table row asks for. Faults on
// single replies become entries in replyFaults; the others set a field of the plan. shapeReply
// later folds the entries that select a reply number into one ReplyShape. One bad text rejects the
// whole list. The same table supplies the usage text.
constexpr uint64_t kEvery = std::numeric_limits<uint64_t>::max();
// Far below kEvery, so a count that was typed in cannot be mistaken for "every".
constexpr uint64_t kLargestCount = 1'000'000'000;
// Ten minutes; it fits in 32 bits, so the casts to uint32_t in applySpec lose nothing.
constexpr uint64_t kLargestMillis = 600'000;
// The largest value SectorRanges::Range can hold in its uint16_t fields.
constexpr uint64_t kLargestSector = 0xFFFF;
constexpr std::string_view kDefaultOtherBootReply = "BUSY";

// Selects the parsing branch in applySpec. None forbids a value, OptionalCount allows one, and the
// rest require one.
enum class ValueForm {
  None,           // locked, drop, wrong-index, wrong-address, no-low-latency, dtr-restart
  Millis,         // latency=MS
  Bytes,          // short=BYTES
  Split,          // split=BYTES:GAP_MS
  Count,          // unplug-after=N, empty-description=K, short-version=K
  OptionalCount,  // open-refused[=K]
  SectorList,     // protect=10,12-14
  BootReplyForm,  // boot-reply=started|error|silent|other[:TEXT]
};

// Tells apart faults that share a value form, and serves as the key that catches a fault given
// twice.
enum class FaultId {
  Latency,
  Split,
  Drop,
  Short,
  WrongIndex,
  WrongAddress,
  Protect,
  Locked,
  UnplugAfter,
  OpenRefused,
  EmptyDescription,
  ShortVersion,
  BootReplyFault,
  NoLowLatency,
  DtrRestart,
};

struct FaultName {
  std::string_view name;
  FaultId id;
  ValueForm form;
  bool perReply;  // takes an @WHICH selector
  // Has to begin with the syntax, free of spaces and followed by one: error messages quote the
  // text up to the first space as the expected form.
  std::string_view help;
};

// The size has to match the number of rows. Too large a size would compile and leave a row with an
// empty name, which findName would then return for a text such as "=5".
constexpr std::array<FaultName, 15> kFaultNames{{
    {"latency", FaultId::Latency, ValueForm::Millis, true,
     "latency=MS[@WHICH]        replies come MS milliseconds after the request"},
    {"split", FaultId::Split, ValueForm::Split, true,
     "split=BYTES:GAP[@WHICH]   replies come in pieces of BYTES, GAP ms apart"},
    {"drop", FaultId::Drop, ValueForm::None, true,
     "drop[@WHICH]              replies are not sent"},
    {"short", FaultId::Short, ValueForm::Bytes, true,
     "short=BYTES[@WHICH]       only the first BYTES bytes of a reply are sent"},
    {"wrong-index", FaultId::WrongIndex, ValueForm::None, true,
     "wrong-index[@WHICH]       packet replies echo the index plus one"},
    {"wrong-address", FaultId::WrongAddress, ValueForm::None, true,
     "wrong-address[@WHICH]     packet replies echo the address plus 0x200"},
    {"protect", FaultId::Protect, ValueForm::SectorList, false,
     "protect=LIST              these sectors (e.g. 10,12-14) answer lrProtected"},
    {"locked", FaultId::Locked, ValueForm::None, false,
     "locked                    erase and write answer lrLocked"},
    {"no-low-latency", FaultId::NoLowLatency, ValueForm::None, false,
     "no-low-latency            a kernel device's driver refuses low latency (TIOCSSERIAL),\n"
     "                            from its next plug-in; its latency timer stays as set"},
    {"dtr-restart", FaultId::DtrRestart, ValueForm::None, false,
     "dtr-restart               a kernel device restarts whenever DTR drops (its reset\n"
     "                            is wired to DTR): replies in progress are lost"},
    {"unplug-after", FaultId::UnplugAfter, ValueForm::Count, false,
     "unplug-after=N            the device is unplugged after answering its Nth write part"},
    {"open-refused", FaultId::OpenRefused, ValueForm::OptionalCount, false,
     "open-refused[=K]          opening fails (the next K times; always without K);\n"
     "                            a kernel device's node fails with EIO"},
    {"empty-description", FaultId::EmptyDescription, ValueForm::Count, false,
     "empty-description=K       empty FTDI description in the next K listings;\n"
     "                            a kernel device has no product string for K plug-ins"},
    {"short-version", FaultId::ShortVersion, ValueForm::Count, false,
     "short-version=K           the next K firmware version replies have 7 bytes"},
    {"boot-reply", FaultId::BootReplyFault, ValueForm::BootReplyForm, false,
     "boot-reply=started|error|silent|other[:TEXT]   answer to START_BOOT_LOADER"},
}};

const FaultName* findName(std::string_view name) {
  for (const auto& n : kFaultNames) {
    if (n.name == name) {
      return &n;
    }
  }
  return nullptr;
}

std::optional<uint64_t> parseNumber(std::string_view text, uint64_t largest) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be one decimal number: "12x" stops short of the end, a sign or space is
  // not accepted, and a value too big for 64 bits sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > largest) {
    return std::nullopt;
  }
  return v;
}

// "3", "3+", "2-5", and lists of them joined by commas, at most kMostRanges.
std::optional<std::vector<ReplySelector::Range>> parseRanges(std::string_view text,
                                                             uint64_t smallest, uint64_t largest,
                                                             bool openEnded) {
  std::vector<ReplySelector::Range> ranges;
  while (true) {
    // Checked before each item, so a list of exactly kMostRanges passes and one more item is
    // refused unparsed.
    if (ranges.size() == kMostRanges) {
      return std::nullopt;
    }
    size_t comma = text.find(',');
    // Without a comma this takes all that is left. A trailing comma, as in "3,", leaves an empty
    // last item, which parseNumber refuses.
    std::string_view item = text.substr(0, comma);
    ReplySelector::Range r{};
    size_t dash = item.find('-');
    // Comes before the dash test, so "2-5+" ends up here and fails because "2-5" is not a number.
    // Where open ends are not allowed, "3+" falls through to parseNumber and fails there.
    if (openEnded && !item.empty() && item.back() == '+') {
      auto first = parseNumber(item.substr(0, item.size() - 1), largest);
      if (!first) {
        return std::nullopt;
      }
      r = {*first, kEvery};
    } else if (dash != std::string_view::npos) {
      auto first = parseNumber(item.substr(0, dash), largest);
      auto last = parseNumber(item.substr(dash + 1), largest);
      // "5-5" is accepted, "5-2" is not.
      if (!first || !last || *last < *first) {
        return std::nullopt;
      }
      r = {*first, *last};
    } else {
      auto only = parseNumber(item, largest);
      if (!only) {
        return std::nullopt;
      }
      r = {*only, *only};
    }
    // Checking first is enough, as last is never below it: with a smallest of 1, "0-4" is refused.
    // Overlapping or unsorted ranges are kept as given.
    if (r.first < smallest) {
      return std::nullopt;
    }
    ranges.push_back(r);
    if (comma == std::string_view::npos) {
      return ranges;
    }
    text.remove_prefix(comma + 1);
  }
}

bool applyBootReply(std::string_view value, FaultPlan& plan) {
  if (value == "started") {
    plan.bootReply = BootReply::Started;
  } else if (value == "error") {
    plan.bootReply = BootReply::Error;
  } else if (value == "silent") {
    plan.bootReply = BootReply::Silent;
  } else if (value == "other") {
    plan.bootReply = BootReply::Other;
    plan.bootReplyText = kDefaultOtherBootReply;
  } else if (value.starts_with("other:") && value.size() > 6) {
    plan.bootReply = BootReply::Other;
    plan.bootReplyText = value.substr(6);
  } else {
    return false;
  }
  return true;
}

// Applies one faultText to the plan; false with a message when it is malformed.
bool applySpec(std::string_view faultText, FaultPlan& plan, std::set<FaultId>& seen,
               std::string& error) {
  // Tested before the text is used any further, and the message quotes just its first 32 bytes to
  // stay short.
  if (faultText.size() > kLongestFaultText) {
    error = "fault \"" + std::string(faultText.substr(0, 32)) + "...\" too long (" +
            std::to_string(faultText.size()) + " bytes, at most " +
            std::to_string(kLongestFaultText) + ")";
    return false;
  }
  // "latency=20@2" splits into the name "latency" and the rest "=20@2"; "drop@3+" into "drop" and
  // "@3+".
  size_t nameEnd = faultText.find_first_of("=@");
  std::string_view name = faultText.substr(0, nameEnd);
  const FaultName* fault = findName(name);
  if (fault == nullptr) {
    error = "unknown fault \"" + std::string(faultText) + "\"";
    return false;
  }
  // The key is the fault, not its selection, so "latency=5@1" and "latency=9@2" cannot be
  // combined. shapeReply relies on this: no two entries set the same field to different values.
  if (!seen.insert(fault->id).second) {
    error = "fault \"" + std::string(name) + "\" given more than once";
    return false;
  }
  std::string_view rest = nameEnd == std::string_view::npos ? "" : faultText.substr(nameEnd);
  ReplySelector which;
  // For other faults an "@" stays in the rest, so "locked@2" is malformed below, while
  // "boot-reply=other:a@b" keeps it as part of its text.
  if (fault->perReply) {
    size_t at = rest.find('@');
    if (at != std::string_view::npos) {
      // kEvery itself is not accepted as a number, since it stands for an open end.
      auto ranges = parseRanges(rest.substr(at + 1), 1, kEvery - 1, true);
      if (!ranges) {
        error = "bad reply selection in fault \"" + std::string(faultText) +
                "\" (use N, N+, N-M or a comma list of at most " + std::to_string(kMostRanges) +
                " of them; replies count from 1)";
        return false;
      }
      which = ReplySelector(std::move(*ranges));
      rest = rest.substr(0, at);
    }
  }
  const bool hasValue = rest.starts_with("=");
  std::string_view value = hasValue ? rest.substr(1) : std::string_view{};
  if (!hasValue && !rest.empty()) {
    error = "malformed fault \"" + std::string(faultText) + "\"";
    return false;
  }
  auto bad = [&] {
    error = "bad fault \"" + std::string(faultText) + "\": expected " +
            std::string(fault->help.substr(0, fault->help.find(' ')));
    if (fault->form == ValueForm::SectorList) {
      error += " (at most " + std::to_string(kMostRanges) + " numbers or ranges)";
    }
    return false;
  };
  // Settles whether a value may be there at all, so "locked=1" and "latency" fail here. An empty
  // value, as in "latency=", gets past this and is refused by the number parser.
  const bool needsValue = fault->form != ValueForm::None && fault->form != ValueForm::OptionalCount;
  if ((fault->form == ValueForm::None && hasValue) || (needsValue && !hasValue)) {
    return bad();
  }

  switch (fault->form) {
    case ValueForm::Millis:
    case ValueForm::Bytes: {
      auto v = parseNumber(value, fault->form == ValueForm::Millis ? kLargestMillis : 0xFFFF);
      // latency=0 is accepted, short=0 is not.
      if (!v || (fault->form == ValueForm::Bytes && *v == 0)) {
        return bad();
      }
      ReplyFaultKind kind =
          fault->id == FaultId::Latency ? ReplyFaultKind::Latency : ReplyFaultKind::Short;
      plan.replyFaults.push_back({kind, static_cast<uint32_t>(*v), 0, which});
      break;
    }
    case ValueForm::Split: {
      size_t colon = value.find(':');
      if (colon == std::string_view::npos) {
        return bad();
      }
      auto bytes = parseNumber(value.substr(0, colon), 0xFFFF);
      auto gap = parseNumber(value.substr(colon + 1), kLargestMillis);
      // Zero piece bytes would mean "in one piece" in ReplyShape, so they are refused; a gap of 0
      // is allowed. For "8:5" the pieces are 8 bytes, 5 ms apart.
      if (!bytes || !gap || *bytes == 0) {
        return bad();
      }
      plan.replyFaults.push_back({ReplyFaultKind::Split, static_cast<uint32_t>(*bytes),
                                  static_cast<uint32_t>(*gap), which});
      break;
    }
    case ValueForm::None:
      if (fault->id == FaultId::Locked) {
        plan.locked = true;
      } else if (fault->id == FaultId::NoLowLatency) {
        plan.refuseLowLatency = true;
      } else if (fault->id == FaultId::DtrRestart) {
        plan.restartOnDtrDrop = true;
      } else {
        ReplyFaultKind kind = fault->id == FaultId::Drop         ? ReplyFaultKind::Drop
                              : fault->id == FaultId::WrongIndex ? ReplyFaultKind::WrongIndex
                                                                 : ReplyFaultKind::WrongAddress;
        plan.replyFaults.push_back({kind, 0, 0, which});
      }
      break;
    case ValueForm::Count: {
      auto v = parseNumber(value, kLargestCount);
      // Parts are counted from 1, so unplug-after=0 could never fire. For the other counts 0 is
      // accepted and means no effect.
      if (!v || (fault->id == FaultId::UnplugAfter && *v == 0)) {
        return bad();
      }
      if (fault->id == FaultId::UnplugAfter) {
        plan.unplugAfterParts = *v;
      } else if (fault->id == FaultId::EmptyDescription) {
        plan.emptyDescriptionRounds = *v;
      } else {
        plan.shortVersionReplies = *v;
      }
      break;
    }
    case ValueForm::OptionalCount: {
      // Only a missing "=" means every open; "open-refused=" is an error and "open-refused=0"
      // refuses none.
      if (!hasValue) {
        plan.openRefusals = kEvery;
        break;
      }
      auto v = parseNumber(value, kLargestCount);
      if (!v) {
        return bad();
      }
      plan.openRefusals = *v;
      break;
    }
    case ValueForm::SectorList: {
      // Sector numbers start at 0 and open ends are not allowed. "10,12-14" becomes the ranges 10
      // to 10 and 12 to 14.
      auto ranges = parseRanges(value, 0, kLargestSector, false);
      if (!ranges) {
        return bad();
      }
      std::vector<SectorRanges::Range> sectors;
      for (const auto& r : *ranges) {
        sectors.push_back({static_cast<uint16_t>(r.first), static_cast<uint16_t>(r.last)});
      }
      plan.protectedSectors = SectorRanges(std::move(sectors));
      break;
    }
    case ValueForm::BootReplyForm:
      if (!applyBootReply(value, plan)) {
        return bad();
      }
      break;
  }
  return true;
}

}  // namespace

// Takes 64 bits so that a sector number above 0xFFFF is compared in full and matches nothing,
// rather than being cut down to a protected one. An empty list contains no sector.
bool SectorRanges::contains(uint64_t sector) const {
  for (const auto& r : ranges_) {
    if (sector >= r.first && sector <= r.last) {
      return true;
    }
  }
  return false;
}

bool ReplySelector::selects(uint64_t replyNumber) const {
  // No ranges means no @WHICH was given, so the fault applies to every reply, the reverse of an
  // empty SectorRanges.
  if (ranges_.empty()) {
    return true;
  }
  for (const auto& r : ranges_) {
    if (replyNumber >= r.first && replyNumber <= r.last) {
      return true;
    }
  }
  return false;
}

// Keeps no count of its own; the caller supplies the number. Faults of different kinds add up:
// with "latency=20" and "drop@3+", reply 2 is only late, while reply 4 has both latencyMs 20 and
// drop set.
ReplyShape FaultPlan::shapeReply(uint64_t replyNumber) const {
  ReplyShape shape;
  for (const auto& f : replyFaults) {
    if (!f.which.selects(replyNumber)) {
      continue;
    }
    switch (f.kind) {
      case ReplyFaultKind::Latency:
        shape.latencyMs = f.value;
        break;
      case ReplyFaultKind::Split:
        shape.pieceBytes = f.value;
        shape.gapMs = f.gapMs;
        break;
      case ReplyFaultKind::Drop:
        shape.drop = true;
        break;
      case ReplyFaultKind::Short:
        shape.keepBytes = f.value;
        break;
      case ReplyFaultKind::WrongIndex:
        shape.wrongIndex = true;
        break;
      case ReplyFaultKind::WrongAddress:
        shape.wrongAddress = true;
        break;
    }
  }
  return shape;
}

std::optional<FaultPlan> parseFaultPlan(const std::vector<std::string>& faultTexts,
                                        std::string& error) {
  FaultPlan plan;
  // Shared by all texts of one call, so duplicates are found across the whole list.
  std::set<FaultId> seen;
  for (const auto& faultText : faultTexts) {
    if (!applySpec(faultText, plan, seen, error)) {
      return std::nullopt;
    }
    plan.faultTexts.push_back(faultText);
  }
  return plan;
}

std::string_view faultHelp() {
  // Built once, on the first call, and static so that the returned view stays valid after the
  // function returns.
  static const std::string text = [] {
    std::string t;
    for (const auto& n : kFaultNames) {
      t += "  ";
      t += n.help;
      t += '\n';
    }
    t += "  WHICH selects replies by number, counted from 1 since the faults were last set:\n"
         "  N, N+ (N and every later one), N-M, or a comma list such as 2,5-6,9+.\n";
    return t;
  }();
  return text;
}

}  // namespace nxdevsim::device
