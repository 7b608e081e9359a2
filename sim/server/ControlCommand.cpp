// SPDX-License-Identifier: Apache-2.0
#include "sim/server/ControlCommand.h"

#include <algorithm>
#include <set>

#include "sim/device/FaultPlan.h"
#include "sim/device/TextEscape.h"

namespace nxdevsim::server {
namespace {

using device::DeviceProfile;

// Ten minutes, in milliseconds. The replug branch passes it to the number parser as the upper
// limit and prints it in its error text, so the two stay in step.
constexpr uint32_t kLongestAbsenceMs = 600'000;

// Looked up before a value is taken, so a misspelt option is reported as unknown and not as
// lacking a value. A new option needs an entry here and a branch in parsePlug; with the entry
// alone it falls through to the last else there and is still refused.
const std::set<std::string> kPlugOptions = {
    "--kind",     "--serial", "--description",     "--code",   "--mode",  "--processor",
    "--firmware", "--loader", "--written-version", "--locked", "--fault", "--driver",
    "--baud",
};

// Walks "--name value", "--name=value" and plain words.
class ArgWalker {
 public:
  // Keeps a reference, so the argument list must outlive the walker.
  explicit ArgWalker(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return pos_ >= args_.size(); }
  // Like takeWord and takeOptionName, this indexes without a bounds check: call it only after
  // done() has returned false.
  const std::string& peek() const { return args_[pos_]; }

  // The next word as an option name (without its "=value" part).
  std::string takeOptionName() {
    const std::string& word = args_[pos_++];
    size_t eq = word.find('=');
    // Only words with two dashes are split, and at the first "=": "--description=a=b" yields the
    // name "--description" and the value "a=b", while "-o=x" stays one word. "--serial=" stores an
    // empty value, which still counts as given.
    if (word.starts_with("--") && eq != std::string::npos) {
      inlineValue_ = word.substr(eq + 1);
      return word.substr(0, eq);
    }
    // Forgets what an earlier word may have left, so that hasInlineValue and takeValue speak of
    // this option alone.
    inlineValue_.reset();
    return word;
  }
  bool hasInlineValue() const { return inlineValue_.has_value(); }
  // The inline part wins; otherwise the next word is taken whatever it looks like, so "--serial
  // --kind" makes "--kind" the serial. Nothing comes back only when the words have run out.
  std::optional<std::string> takeValue() {
    if (inlineValue_) {
      auto v = std::move(inlineValue_);
      // Moving out of an optional leaves it engaged, so without this reset the next call would
      // return the emptied string again.
      inlineValue_.reset();
      return v;
    }
    if (done()) {
      return std::nullopt;
    }
    return args_[pos_++];
  }
  std::string takeWord() { return args_[pos_++]; }

 private:
  const std::vector<std::string>& args_;
  // Starts at 1 because args[0] is the command word itself.
  size_t pos_ = 1;
  std::optional<std::string> inlineValue_;
};

bool isOption(const std::string& word) {
  // A lone "-" is a plain word. "--" does count as an option, which is why takeSerial tests for it
  // first.
  return word.size() > 1 && word.starts_with("-");
}

// Options may come in any order. When one is repeated the last value wins, except for --fault,
// which adds to the list.
std::optional<PlugCommand> parsePlug(ArgWalker& w, std::string& error) {
  DeviceProfile p;
  bool serialGiven = false;
  std::vector<std::string> faults;
  bool locked = false;
  while (!w.done()) {
    const std::string name = w.takeOptionName();
    if (!kPlugOptions.contains(name)) {
      error = "plug: unknown option \"" + name + "\"";
      return std::nullopt;
    }
    if (name == "--locked") {
      if (w.hasInlineValue()) {
        error = "--locked takes no value";
        return std::nullopt;
      }
      locked = true;
      continue;
    }
    auto value = w.takeValue();
    if (!value) {
      error = "option " + name + " needs a value";
      return std::nullopt;
    }
    // A branch that fails to parse clears this and stores a stand-by value, which goes no further
    // because the shared check below then gives up the whole profile.
    bool ok = true;
    if (name == "--kind") {
      auto k = device::parseKind(*value);
      ok = k.has_value();
      p.kind = k.value_or(p.kind);
    } else if (name == "--serial") {
      p.serial = *value;
      serialGiven = true;
    } else if (name == "--description") {
      p.description = *value;
    } else if (name == "--code") {
      // The limit handed to the parser is what keeps the cast to 16 bits from cutting anything
      // off.
      auto c = device::parseNumberText(*value, 0xFFFF);
      ok = c.has_value();
      p.deviceCode = static_cast<uint16_t>(c.value_or(0));
    } else if (name == "--mode") {
      auto m = device::parseMode(*value);
      ok = m.has_value();
      p.mode = m.value_or(p.mode);
    } else if (name == "--processor") {
      auto id = device::parseNumberText(*value, 0xFFFFFFFF);
      ok = id.has_value();
      p.processorId = id.value_or(0);
    } else if (name == "--firmware") {
      p.firmwareVersion = *value;
    } else if (name == "--loader") {
      p.loaderVersion = *value;
    } else if (name == "--written-version") {
      p.writtenVersion = *value;
    } else if (name == "--fault") {
      faults.push_back(*value);
    } else if (name == "--baud") {
      auto b = device::parseNumberText(*value, device::kHighestBaudRate);
      ok = b.has_value();
      p.baudRate = b.value_or(0);
    } else if (name == "--driver") {
      auto d = device::parseDriver(*value);
      ok = d.has_value();
      p.driver = d.value_or(p.driver);
    } else {
      error = "plug: unknown option \"" + name + "\"";
      return std::nullopt;
    }
    if (!ok) {
      error = "plug: bad value \"" + *value + "\" for " + name;
      return std::nullopt;
    }
  }
  // Tests the flag and not the text, so an empty serial given on purpose gets past here and is
  // left to checkProfile.
  if (!serialGiven) {
    error = "plug: --serial is required";
    return std::nullopt;
  }
  // --locked is shorthand for the fault text "locked" and goes to the front wherever it stood:
  // "--fault X --locked" gives "locked", X.
  if (locked) {
    faults.insert(faults.begin(), "locked");
  }
  p.faults = std::move(faults);
  p.plugged = true;
  // Runs once everything is filled in, since the options arrive in no fixed order. An empty text
  // means the profile is accepted, so error ends up empty on success.
  error = device::checkProfile(p);
  if (!error.empty()) {
    error = "plug: " + error;
    return std::nullopt;
  }
  return PlugCommand{std::move(p)};
}

// The one positional serial that most commands take; "--" lets a serial
// start with a dash.
std::optional<std::string> takeSerial(ArgWalker& w, const std::string& command,
                                      std::string& error) {
  // After "--" the next word is taken unseen: "unplug -- -A1" names "-A1", whereas "unplug -A1" is
  // refused. A "--" with nothing behind it ends in the "which device?" message.
  if (!w.done() && w.peek() == "--") {
    w.takeWord();
  } else if (!w.done() && isOption(w.peek())) {
    error = command + ": the serial text comes first (use -- before a serial that starts with -)";
    return std::nullopt;
  }
  if (w.done()) {
    error = command + ": which device? give its serial text";
    return std::nullopt;
  }
  return w.takeWord();
}

bool expectEnd(ArgWalker& w, const std::string& command, std::string& error) {
  if (!w.done()) {
    error = command + ": unexpected \"" + w.peek() + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Turns the words into one command value without carrying anything out. When nothing is returned,
// error holds the message.
std::optional<ControlCommand> parseControlCommand(const std::vector<std::string>& args,
                                                  std::string& error) {
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  const std::string& command = args[0];
  ArgWalker w(args);
  if (command == "plug") {
    auto plug = parsePlug(w, error);
    return plug ? std::optional<ControlCommand>(std::move(*plug)) : std::nullopt;
  }
  if (command == "list" || command == "stop" || command == "kernel-env") {
    if (!expectEnd(w, command, error)) {
      return std::nullopt;
    }
    if (command == "list") {
      return ListCommand{};
    }
    if (command == "kernel-env") {
      return KernelEnvCommand{};
    }
    return StopCommand{};
  }
  if (command == "reset") {
    ResetCommand r;
    // takeSerial runs anew for each name, so a "--" covers only the serial right after it: "reset
    // -- -A -- -B" names two devices. The order given is kept.
    while (!w.done()) {
      auto serial = takeSerial(w, command, error);
      if (!serial) {
        return std::nullopt;
      }
      if (std::find(r.serials.begin(), r.serials.end(), *serial) != r.serials.end()) {
        error = "reset: \"" + device::escapeText(*serial) + "\" is named twice";
        return std::nullopt;
      }
      r.serials.push_back(std::move(*serial));
    }
    if (r.serials.empty()) {
      error = "reset: which devices? give their serial texts";
      return std::nullopt;
    }
    return r;
  }
  // Checked before the serial is taken, so a mistyped command is called unknown instead of being
  // asked for a device.
  if (command != "unplug" && command != "replug" && command != "dump-flash" && command != "fault") {
    error = "unknown command \"" + command + "\"";
    return std::nullopt;
  }
  auto serial = takeSerial(w, command, error);
  if (!serial) {
    return std::nullopt;
  }
  if (command == "unplug") {
    if (!expectEnd(w, command, error)) {
      return std::nullopt;
    }
    return UnplugCommand{*serial};
  }
  if (command == "fault") {
    FaultCommand f{*serial, {}};
    while (!w.done()) {
      f.faultTexts.push_back(w.takeWord());
    }
    // The parse serves only as a check here; the command carries the texts themselves. An empty
    // list passes through the same check.
    if (!device::parseFaultPlan(f.faultTexts, error)) {
      error = "fault: " + error;
      return std::nullopt;
    }
    return f;
  }
  if (command == "replug") {
    ReplugCommand r{*serial, 0};
    while (!w.done()) {
      const std::string name = w.takeOptionName();
      auto value = w.takeValue();
      std::optional<uint32_t> ms;
      if (name == "--after" && value) {
        ms = device::parseNumberText(*value, kLongestAbsenceMs);
      }
      // A wrong option name, a missing value and a number the parser rejects all leave ms empty
      // and share this message. Without --after the delay stays 0.
      if (!ms) {
        error = "replug: expected --after MS (0 to " + std::to_string(kLongestAbsenceMs) + ")";
        return std::nullopt;
      }
      r.afterMs = *ms;
    }
    return r;
  }
  DumpFlashCommand d{*serial, {}};
  while (!w.done()) {
    const std::string name = w.takeOptionName();
    auto value = w.takeValue();
    // An empty path is refused here, so an empty outPath after the loop can only mean that the
    // option was never given. "-" passes as an ordinary value.
    if ((name != "--out" && name != "-o") || !value || value->empty()) {
      error = "dump-flash: expected --out FILE";
      return std::nullopt;
    }
    d.outPath = *value;
  }
  if (d.outPath.empty()) {
    error = "dump-flash: --out FILE is required (- for standard output)";
    return std::nullopt;
  }
  return d;
}

std::string_view controlUsage() {
  // Static because the returned view points into it; a plain local would be gone by the time the
  // caller reads the text.
  static const std::string text =
      "Usage:\n"
      "  nxdevsim serve --state DIR [--socket PATH] [--session PATH] [--exit-with PID]\n"
      "                 [--kernel-devices] [--verbose]\n"
      "  nxdevsim [--socket PATH] COMMAND ...\n"
      "\n"
      "Commands:\n"
      "  plug --serial TEXT [--kind ftdi|nxusb] [--description TEXT] [--code N]\n"
      "       [--mode firmware|bootloader] [--processor ID] [--firmware TEXT]\n"
      "       [--loader TEXT] [--written-version TEXT] [--locked] [--fault FAULT]...\n"
      "       [--driver none|kernel] [--baud N]\n"
      "  unplug SERIAL\n"
      "  replug SERIAL [--after MS]\n"
      "  reset SERIAL...                     (a hub reset: all leave, then come back in\n"
      "                                       this order, numbered in it)\n"
      "  list\n"
      "  dump-flash SERIAL --out FILE        (FILE - writes to standard output)\n"
      "  fault SERIAL [FAULT...]             (replaces all faults; none clears them)\n"
      "  kernel-env                          (the variables that run a program under\n"
      "                                       the kernel devices' testbed)\n"
      "  stop\n"
      "  help                                (also lists the faults)\n"
      "\n"
      "Defaults: --kind ftdi, --description Navrix, --code 1, --mode firmware,\n"
      "--processor 0x26013F37, --firmware NXSV-10.70, --loader NXBL-1.05, --driver none.\n"
      "--driver kernel (FTDI only) hands the device to the kernel's serial driver: it\n"
      "appears as a ttyUSB node to programs under the umockdev preload (needs a server\n"
      "started with --kernel-devices).\n"
      "--baud N gives the line between the device and its USB chip a rate (8N1), so\n"
      "that a reply takes its time to reach the chip; without it replies are there at once.\n"
      "The bus socket is --socket, else $NXFW_SIMBUS, else <runtime dir>/nxdevsim.sock.\n";
  return text;
}

std::string_view faultUsage() {
  static const std::string text = "Faults:\n" + std::string(device::faultHelp());
  return text;
}

}  // namespace nxdevsim::server
