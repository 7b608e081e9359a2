// SPDX-License-Identifier: Apache-2.0
// Writes the seed inputs of every fuzz target, each in its target's input
// layout (described at the top of each target): real firmware images made
// by fwpack (named on the command line), real requests as the write thread
// builds them, the replies a bootloader gives, settings files, command
// lines, server connection texts and emulator control messages.
//
//   fuzz_seed_maker OUT_FOLDER IMAGE...
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/Checksum16.h"
#include "protocol/LoaderPacket.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Root of the seed tree. main sets it once, before it calls the seed functions, and Write reads it
// on each call, so nothing may be written earlier.
fs::path Out;

// Stores one seed as Out/target/name. An existing file of that name is replaced, so names have to
// differ within a target; the callers put a running number or a fixed word in them.
void Write(const std::string& target, const std::string& name, const TBytes& bytes) {
  const fs::path folder = Out / target;
  fs::create_directories(folder);
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Builds a seed by appending fields in the order the target reads them. The appending methods
// return the same object, so calls chain, and a caller takes Bytes at the end. Numbers go in low
// byte first: U32(0xC200) appends 00 C2 00 00.
struct TSeed {
  TBytes Bytes;

  // Only the low eight bits are kept, which lets U16 and U32 pass shifted values without masking
  // them.
  TSeed& U8(std::uint32_t v) {
    Bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  TSeed& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
  TSeed& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
  TSeed& Add(std::span<const std::uint8_t> bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The length comes from the view, so zero bytes inside the text are kept when the view was made
  // with an explicit length.
  TSeed& Add(std::string_view text) {
    return Add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Appends each UTF-16 code unit low byte first, without a byte order mark or a terminator:
  // U+0438 becomes 38 04.
  TSeed& Utf16(std::u16string_view text) {
    for (char16_t unit : text) {
      U16(unit);
    }
    return *this;
  }
  TSeed& Zeros(std::size_t count) {
    Bytes.insert(Bytes.end(), count, 0);
    return *this;
  }
};

// Reads the whole file unchanged. A path that cannot be opened gives an empty result.
TBytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A bootloader reply: header with `code`, echoing index and address, then
// the payload, with its checksum.
TBytes Reply(std::uint16_t code, std::uint16_t index, std::uint32_t address,
             std::string_view payload = {}) {
  // The packet is sized first, because the header's length field is taken from it: an 11-byte
  // payload after the 14-byte header gives 25.
  TBytes packet(kPacketHeaderSize + payload.size());
  TLoaderPacket header{static_cast<std::uint16_t>(packet.size()),
                       static_cast<std::uint16_t>(kPacketHeaderSize),
                       code,
                       index,
                       address,
                       0};
  // The header is encoded twice. This first time its checksum field is still zero, and that is the
  // state the sum below is taken over.
  EncodeHeader(header, std::span(packet).first<kPacketHeaderSize>());
  std::copy(payload.begin(), payload.end(), packet.begin() + kPacketHeaderSize);
  // Header and payload must both be in place by now, since the sum covers the whole packet.
  // Encoding the header again then changes the checksum field alone.
  header.Checksum = Checksum16(packet.data(), static_cast<std::uint16_t>(packet.size()));
  EncodeHeader(header, std::span(packet).first<kPacketHeaderSize>());
  return packet;
}

// A payload whose neighbouring bytes differ, so shifted or swapped data shows. Part(1) starts 1,
// 6, 15 (1 xor 0, 7, 14). The low byte of i * 7 repeats after 256 steps, so the two halves of the
// 512 bytes are equal.
std::array<std::uint8_t, kPartPayloadSize> Part(std::uint8_t seed) {
  std::array<std::uint8_t, kPartPayloadSize> part{};
  for (std::size_t i = 0; i < part.size(); ++i) {
    part[i] = static_cast<std::uint8_t>(seed ^ (i * 7));
  }
  return part;
}

// Gives three seeds per image, alike but for the flags byte in front. The number runs on over the
// images: the first makes image0 to image2, the second image3 to image5. Without images nothing is
// written here.
void FirmwareImageSeeds(const std::vector<fs::path>& images) {
  int n = 0;
  for (const fs::path& path : images) {
    const TBytes image = ReadFile(path);
    for (std::uint8_t flags : {0, 3, 4}) {
      Write("firmware_image", "image" + std::to_string(n++), TSeed{}.U8(flags).Add(image).Bytes);
    }
  }
}

// The first byte tells the two kinds of text apart, 0 for a version and 1 for a date. Both loops
// share one counter, so the dates are named date8 to date11.
void FirmwareVersionSeeds() {
  const std::string_view versions[] = {"NXSV-10.71;", "NXBL-1.05TR", "NXBL-1.05PP\r\n",
                                       "Unknown",     "NXSV-10.70",  "A-1.2 3",
                                       "-1.2",        "X-9.99z"};
  const std::string_view dates[] = {"08.04.2019 15:26:20", "31.12.1899 00:00:00",
                                    "29.02.2000 23:59:59", "1.1.1 1:1:1"};
  int n = 0;
  for (std::string_view text : versions) {
    Write("firmware_version", "version" + std::to_string(n++), TSeed{}.U8(0).Add(text).Bytes);
  }
  for (std::string_view text : dates) {
    Write("firmware_version", "date" + std::to_string(n++), TSeed{}.U8(1).Add(text).Bytes);
  }
}

// The first byte of these seeds is the rule ReplyRulesTarget picks: 0 info reply, 1 text reply, 2
// sector exchange. One counter numbers all three groups, giving info0 to info2, text3 to text6 and
// sector7 to sector12.
void ReplyRuleSeeds() {
  // The length is given because a view made from the bare literal would stop at the zero: ten
  // characters and the zero make 11.
  const std::string_view version("NXSV-10.70\0", 11);
  // The four-byte payload is 0x26013F37 low byte first, the same value as kProcessorE in
  // SimDeviceSeeds.
  const TBytes infoReplies[] = {
      Reply(lrDone, kConstantRequestIndex, 0, version),
      Reply(lrDone, kConstantRequestIndex, 0, std::string_view("\x37\x3F\x01\x26", 4)),
      Reply(0x85, kConstantRequestIndex, 0),
  };
  int n = 0;
  for (const TBytes& reply : infoReplies) {
    // The bytes-read field equals the real size here, so the rule sees the whole buffer. The
    // mutations of the fuzzer can make the two disagree.
    Write("reply_rules", "info" + std::to_string(n++),
          TSeed{}.U8(0).U16(static_cast<std::uint32_t>(reply.size())).Add(reply).Bytes);
  }
  for (std::string_view text : {version, std::string_view("STARTED"),
                                std::string_view("START ERROR"), std::string_view("BUSY")}) {
    Write("reply_rules", "text" + std::to_string(n++),
          TSeed{}.U8(1).U16(static_cast<std::uint32_t>(text.size())).Add(text).Bytes);
  }
  // Sector exchanges: command choice (0 erase, 1 erase ex, 2 write part, 3
  // write part ex), index, address, payload, then the attempts.
  struct TExchange {
    // An index into the target's kCommands, not the command code sent to a device.
    std::uint8_t Command;
    std::uint16_t Index;
    std::uint32_t Address;
    // A write result with bit 0 set makes that write fail. The target reads at most three
    // attempts, so more would be ignored.
    std::vector<std::pair<std::uint8_t, TBytes>> Attempts;  // write result, reply
  };
  // In order: an erase and a part that succeed; a part whose first write fails, whose second reply
  // has only 7 bytes and whose third is whole, which uses up the three attempts; a protected
  // sector; a reply echoing index 13 to a request for 12; and a locked device.
  const TExchange exchanges[] = {
      {1, 12, 0xC000, {{0, Reply(lrDone, 12, 0xC000)}}},
      {3, 12, 0xC200, {{0, Reply(lrDone, 12, 0xC200)}}},
      {3, 12, 0xC200, {{1, {}}, {0, TBytes(7)}, {0, Reply(lrDone, 12, 0xC200)}}},
      {1, 15, 0xF000, {{0, Reply(lrProtected, 15, 0xF000)}}},
      {3, 12, 0xC200, {{0, Reply(lrDone, 13, 0xC200)}}},
      {3, 12, 0xC200, {{0, Reply(lrLocked, 12, 0xC200)}}},
  };
  for (const TExchange& exchange : exchanges) {
    TSeed seed;
    // The payload is added for erase commands too. The target takes 512 bytes whatever the
    // command, so without them it would read the attempts as payload.
    seed.U8(2).U8(exchange.Command).U16(exchange.Index).U32(exchange.Address).Add(Part(1));
    for (const auto& [writeResult, reply] : exchange.Attempts) {
      TBytes header = reply;
      // The target takes 14 reply bytes per attempt, so shorter replies are filled up with zeros
      // while the size byte keeps the true length. The 7-byte reply is stored as 7 followed by 14
      // bytes; unpadded, the next attempt would be read from the wrong place.
      header.resize(kPacketHeaderSize);
      seed.U8(writeResult).U8(static_cast<std::uint32_t>(reply.size())).Add(header);
    }
    Write("reply_rules", "sector" + std::to_string(n++), seed.Bytes);
  }
}

// An FTDI node as the scan's script takes it: description choice, serial.
TSeed& FtdiNode(TSeed& seed, std::uint8_t choice, std::string_view serial) {
  seed.U8(choice);
  // The serial field has a fixed width of 16 bytes, zero-filled after the text: "1001" leaves 12
  // zeros. A longer serial would be copied past the end of the field.
  TBytes field(16);
  std::copy(serial.begin(), serial.end(), field.begin());
  return seed.Add(field);
}

// Lays out a 25-byte record with the code at offset 2, low byte first, and the serial from offset
// 4. That leaves room for 21 characters, and the copy does not check it.
TSeed& NxUsbRecord(TSeed& seed, std::uint16_t code, std::string_view serial) {
  TBytes record(25);
  record[2] = static_cast<std::uint8_t>(code);
  record[3] = static_cast<std::uint8_t>(code >> 8);
  std::copy(serial.begin(), serial.end(), record.begin() + 4);
  return seed.Add(record);
}

void ScanListingSeeds() {
  // Two FTDI devices and one NXUSB device.
  TSeed both;
  // Each library takes a count call (status 0, then the count) and an entry call (status 0, a u16
  // count, then the entries). The FTDI calls come first, as the target's script is read in the
  // order the scan asks.
  both.U8(0).U8(2).U8(0).U16(2);
  FtdiNode(both, 1, "1001");
  FtdiNode(both, 1, "1002");
  both.U8(0).U8(1).U8(0).U16(1);
  NxUsbRecord(both, 7, "2002");
  Write("scan_listing", "both", both.Bytes);

  // A device still being described, then the complete list; another
  // library's device among them.
  TSeed rounds;
  rounds.U8(0).U8(2).U8(0).U16(2);
  FtdiNode(rounds, 1, "1001");
  // Choice 2 leaves the description empty, so the target does not put this node in FtdiListed in
  // the first round.
  FtdiNode(rounds, 2, "1002");
  rounds.U8(0).U8(2).U8(0).U16(2);
  FtdiNode(rounds, 1, "1001");
  FtdiNode(rounds, 0, "1002").Add(std::string(64, 'x'));
  Write("scan_listing", "rounds", rounds.Bytes);

  // Listing failures, and more entries reported than there was room for.
  Write("scan_listing", "failures", TSeed{}.U8(0xF4).U8(1).U8(0xF4).U8(1).Bytes);
  TSeed overfull;
  // Reports 500 entries, but only one node follows, because the target fills no more entries than
  // the room it is given, however large the reported count.
  overfull.U8(0).U8(1).U8(0).U16(500);
  FtdiNode(overfull, 1, "1001");
  overfull.U8(0).U8(1).U8(0).U16(9);
  // These 21 characters fill the serial up to the last byte of the record, so no zero ends it.
  NxUsbRecord(overfull, 1, "123456789012345678901");
  Write("scan_listing", "overfull", overfull.Bytes);
}

void SettingsFileSeeds() {
  const std::string_view files[] = {
      "[COMMON]\r\nLanguage=english\r\nMainForm=0,0,664,456,0,165,0,0\r\n"
      "LastFile=/home/user/fw.eraw\r\n[FILES]\r\n0=a.eraw\r\n1=\r\n2=b.eraw\r\n",
      "\xEF\xBB\xBF; remembered\n[common]\n  lastfile = \"  spaced  \" \nlastfile=dup\n"
      "Quoted='x'\n[ FILES ]\n0=a.eraw\n[files]\n1=dup.eraw\n; tail",
  };
  int n = 0;
  for (std::string_view file : files) {
    TSeed seed;
    // The u16 length marks where the settings text ends and the UTF-16 part begins.
    seed.U16(static_cast<std::uint32_t>(file.size())).Add(file);
    // Section, key and value, each ended by U+0001. The path holds letters outside Latin-1.
    seed.Utf16(u"COMMON\u0001LastFile\u0001/home/\u0438\u043c\u044f/fw.eraw\u0001");
    // The escape takes exactly four digits, so the 0 after the first one is the key. The spaces
    // around the value are part of it.
    seed.Utf16(u"FILES\u00010\u0001 a.eraw \u0001");
    Write("settings_file", "file" + std::to_string(n++), seed.Bytes);
  }
}

// Arguments apart by zero bytes.
TBytes Arguments(std::initializer_list<std::string_view> arguments) {
  TSeed seed;
  // The zero goes before each argument but the first, so n arguments hold n - 1 zeros and none
  // stands at the end.
  bool first = true;
  for (std::string_view argument : arguments) {
    if (!first) {
      seed.U8(0);
    }
    seed.Add(argument);
    first = false;
  }
  return seed.Bytes;
}

void CommandLineSeeds() {
  // These arguments differ in a leading dash or slash and in letter case, and some that start like
  // an option end like a file name.
  const TBytes lines[] = {
      Arguments({"fw.eraw"}),
      Arguments({"/externfirmware", "-DontCheckCpbl"}),
      Arguments({"-FW.ERAW", "mixed.eraw"}),
      Arguments({"missing.eraw", "/sub/a.eraw", "sub/A.eraw"}),
      Arguments({"--dash.eraw", "-dash.eraw", "case.eraw"}),
  };
  int n = 0;
  for (const TBytes& line : lines) {
    Write("command_line", "line" + std::to_string(n++), line);
  }
}

void FlashArgumentSeeds() {
  // Covers both ways of giving an option its value, an option named twice, and a value that itself
  // starts with a dash.
  const TBytes lines[] = {
      Arguments({"list", "--json"}),
      Arguments({"write", "--serial", "1001", "--serial=1002", "fw.eraw"}),
      Arguments({"write", "--all", "--wait", "2", "--timeout", "10", "--switch", "--skip-current"}),
      Arguments({"watch", "--count", "3", "--start-app", "--language", "russian", "--log"}),
      Arguments({"--help"}),
      Arguments({"--version"}),
      Arguments({"write", "--wait", "-1"}),
      Arguments({"history", "--serial", "1001", "--since", "2024-05-01T10:00+03:00", "--failed",
                 "--csv"}),
      Arguments({"write", "--all", "--history-db", "host=db dbname=history"}),
  };
  int n = 0;
  for (const TBytes& line : lines) {
    Write("flash_arguments", "line" + std::to_string(n++), line);
  }
}

// A shared history server's connection text, as the settings give it.
void ServerAddressSeeds() {
  // Both forms PostgreSQL accepts, keyword pairs and URIs, with spaces around the equals sign, a
  // quoted value holding an escaped quote, a bracketed IPv6 host, two hosts and a percent-encoded
  // space.
  const std::string_view texts[] = {
      "host=db.example port=5432 dbname=history user=station",
      "host = 127.0.0.1 dbname='update history' sslrootcert='/etc/o\\'brien.pem'",
      "postgresql://station@db.example:5433/history?sslmode=require&connect_timeout=3",
      "postgres://[::1]:5433,db2/h%20x",
      "host=db password=secret",
  };
  int n = 0;
  for (std::string_view text : texts) {
    Write("server_address", "text" + std::to_string(n++), TBytes(text.begin(), text.end()));
  }
}

// One frame of the emulator's bus socket: u32 length of type and payload,
// the type, the payload.
TBytes Frame(std::uint8_t type, const TBytes& payload) {
  // The length counts the type byte but not itself, hence the + 1: an empty payload gives length
  // 1.
  return TSeed{}.U32(static_cast<std::uint32_t>(payload.size() + 1)).U8(type).Add(payload).Bytes;
}

// Each word carries its own u32 length, so it needs no terminator and may hold any byte. The
// single word "list" makes an 8-byte payload, a frame length of 9 and 13 bytes in all.
TBytes ControlFrame(const std::vector<std::string_view>& words) {
  TSeed payload;
  for (std::string_view word : words) {
    payload.U32(static_cast<std::uint32_t>(word.size())).Add(word);
  }
  return Frame(0x05, payload.Bytes);
}

void SimControlSeeds() {
  const std::vector<std::vector<std::string_view>> commands = {
      {"plug", "--serial", "1001", "--mode", "bootloader", "--fault", "protect=10,12-14"},
      {"plug", "--kind=nxusb", "--serial", "2002", "--code", "0x7", "--processor", "0x0000BC88",
       "--firmware", "NXSV-10.70", "--loader", "NXSV-1.05", "--written-version", "NXSV-10.71;"},
      {"fault", "1001", "latency=5", "drop@2,5-6,9+", "split=4:150", "boot-reply=other:BUSY"},
      {"replug", "--", "-1", "--after", "50"},
      {"dump-flash", "1001", "--out", "-"},
      {"list"},
  };
  int n = 0;
  for (const auto& words : commands) {
    Write("sim_control", "control" + std::to_string(n++),
          TSeed{}.U8(255).Add(ControlFrame(words)).Bytes);
  }
  // Lines of key=value, some with nothing after the equals sign and the key "fault" twice. The
  // doubled backslash puts a backslash and a t in the text, not a tab.
  const std::string_view saved =
      "kind=nxusb\nserial=2002\ndescription=Navrix\ncode=7\nmode=bootloader\nnext-mode=\n"
      "processor=0x0000BC88\nfirmware=NXSV-10.70\nloader=NXBL-1.05\nwritten-version=\n"
      "plugged=1\nfault=latency=5\nfault=boot-reply=other:two\\twords\n";
  const TBytes text(saved.begin(), saved.end());
  Write("sim_control", "saved", TSeed{}.U8(3).Add(Frame(0x01, text)).Bytes);
}

// The pieces of a request as they may reach the device: at most 255 bytes
// each, `gap` x 8 ms apart.
TSeed& Pieces(TSeed& seed, std::span<const std::uint8_t> bytes, std::uint8_t gap = 0) {
  while (!bytes.empty()) {
    // The size has to fit the one byte written before each piece, so 200 is the limit. A request
    // of 526 bytes goes out as 200, 200 and 126, each piece with the same gap; an empty one adds
    // nothing.
    const auto piece = bytes.first(std::min<std::size_t>(bytes.size(), 200));
    seed.U8(static_cast<std::uint32_t>(piece.size())).U8(gap).Add(piece);
    bytes = bytes.subspan(piece.size());
  }
  return seed;
}

void SimDeviceSeeds() {
  constexpr std::uint32_t kProcessorE = 0x26013F37;
  constexpr std::uint32_t kProcessorA = 0x0000BC40;
  TSeed session;
  session.U8(1).U32(kProcessorE);
  for (LoaderCommand code : {lcReadFirmwareVersion, lcReadLoaderVersion, lcReadProcessorId}) {
    Pieces(session, BuildConstantRequest(code));
  }
  // The addresses follow the sector numbers: 12 x 0x1000 is 0xC000, and the second part lies 0x200
  // (512) bytes further, one payload on.
  Pieces(session, BuildEraseRequest(lcEraseSectorEx, 12, 0xC000));
  const auto part = Part(3);
  Pieces(session, BuildWritePartRequest(lcWritePartEx, 12, 0xC000, part));
  Pieces(session, BuildWritePartRequest(lcWritePartEx, 12, 0xC200, part), 1);
  Pieces(session, BuildConstantRequest(lcFinishSuccess));
  Pieces(session, BuildConstantRequest(lcStartApplication));
  Write("sim_device", "bootloader", session.Bytes);

  TSeed older;
  older.U8(3).U32(kProcessorA);
  // Here the sectors are 0x4000 apart: sector 2 starts at 0x8000 and sector 4 at 0x10000.
  Pieces(older, BuildEraseRequest(lcEraseSector, 2, 0x8000));
  Pieces(older, BuildEraseRequest(lcEraseSector, 4, 0x10000));
  Pieces(older, BuildWritePartRequest(lcWritePart, 4, 0x10000, part));
  // A gap of 100 stands for 800 ms.
  Pieces(older, BuildConstantRequest(lcFinishFailure), 100);
  Write("sim_device", "older", older.Bytes);

  TSeed faults;
  // The fault text ends with a newline, and the requests follow it. It names sector 12 but not 13,
  // and an erase is sent for each.
  faults.U8(5).U32(kProcessorE).Add("protect=12,14-15 wrong-index@2 short=3@4\n");
  Pieces(faults, BuildEraseRequest(lcEraseSectorEx, 12, 0xC000));
  Pieces(faults, BuildEraseRequest(lcEraseSectorEx, 13, 0xD000));
  Pieces(faults, BuildConstantRequest(lcReadProcessorId));
  Write("sim_device", "faults", faults.Bytes);

  TSeed firmware;
  firmware.U8(0).U32(kProcessorE);
  // The lengths 16 and 17 leave out the literals' terminating zeros, so only the command text is
  // sent.
  Pieces(firmware, std::span(reinterpret_cast<const std::uint8_t*>("FL_READ_VERSION$"), 16));
  Pieces(firmware, std::span(reinterpret_cast<const std::uint8_t*>("START_BOOT_LOADER"), 17));
  Write("sim_device", "firmware", firmware.Bytes);
}

// Answers of the write thread's scripted bootloader: kind and timing bytes.
TSeed& Answer(TSeed& seed, std::uint8_t kind, std::uint8_t timing = 0) {
  // Writes only the two common bytes. Where a kind needs more, the caller appends it at once, as
  // for kinds 8 and 11 below.
  return seed.U8(kind).U8(timing);
}

void WriteThreadSeeds() {
  // Two sectors written, everything answered at once; with the application
  // started.
  Write("write_thread", "done", TSeed{}.U8(0x03).Bytes);
  // The first erase answered "protected".
  TSeed erase;
  erase.U8(0x02);
  Answer(erase, 4);
  Write("write_thread", "protected-erase", erase.Bytes);
  // The erase done, a part refused as protected.
  TSeed part;
  part.U8(0x02);
  Answer(part, 0);
  Answer(part, 0);
  Answer(part, 4, 0x21);
  Write("write_thread", "protected-part", part.Bytes);
  // Late, overstated, lost, cut short and wrongly echoed answers, then made-up
  // bytes and a locked device.
  TSeed faults;
  faults.U8(0x04);
  Answer(faults, 0, 0xF3);
  Answer(faults, 7);
  Answer(faults, 8).U8(9);
  Answer(faults, 0, 0x0F);
  Answer(faults, 10);
  Write("write_thread", "faults", faults.Bytes);
  TSeed made;
  made.U8(0x02);
  const TBytes reply = Reply(lrDone, 10, 0xA000);
  // The same 14-byte reply twice in one answer, so the length is 28.
  Answer(made, 11).U8(static_cast<std::uint32_t>(reply.size() * 2)).Add(reply).Add(reply);
  Answer(made, 5);
  Write("write_thread", "made-up", made.Bytes);
}

// Replies of a device being identified: timing, u16 length, the bytes.
TSeed& Said(TSeed& seed, const TBytes& reply, std::uint8_t timing = 0) {
  // An empty reply still takes three bytes (timing and a zero length), so a request left
  // unanswered keeps its place and the later replies stay matched to their requests.
  return seed.U8(timing).U16(static_cast<std::uint32_t>(reply.size())).Add(reply);
}

TBytes Text(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

void DeviceIdentitySeeds() {
  TSeed loader;
  loader.U8(0);
  Said(loader, Reply(lrDone, kConstantRequestIndex, 0, std::string_view("NXSV-10.70\0", 11)));
  // Timing 0x13: three status polls see nothing yet, and then one byte more than is waiting is
  // reported.
  Said(loader, Reply(lrDone, kConstantRequestIndex, 0, std::string_view("NXBL-1.05TR\0", 12)),
       0x13);
  Said(loader, Reply(lrDone, kConstantRequestIndex, 0, std::string_view("\x37\x3F\x01\x26", 4)));
  Write("device_identity", "bootloader", loader.Bytes);

  TSeed firmware;
  // Setup bit 1 lets the scan ask the firmware to start its bootloader. The empty first reply
  // leaves the bootloader probe unanswered, and the texts after it answer the firmware's commands.
  firmware.U8(2);
  Said(firmware, {});
  Said(firmware, Text(std::string_view("NXSV-10.70\0", 11)), 0x02);
  Said(firmware, Text("STARTED"));
  Write("device_identity", "firmware", firmware.Bytes);

  TSeed hostile;
  hostile.U8(2);
  Said(hostile, {});
  Said(hostile, Text("NXSV-10.70\x1b]0;PWN\a%1%2"));
  // STARTED comes after an escape sequence and a newline, so the reply does not begin with it.
  // Timing 0xF0 reports 15 bytes too many with no delay.
  Said(hostile, Text("\x1b[2J\nSTARTED"), 0xF0);
  Write("device_identity", "hostile", hostile.Bytes);
  // Setup bit 0 keeps the device from opening, so no replies are needed.
  Write("device_identity", "closed", TSeed{}.U8(1).Bytes);
}

void DeviceReadSeeds() {
  // FTDI: nothing, then 14 bytes waiting, said as more; read said as more.
  TSeed ftdi;
  ftdi.U8(2).U16(14).U16(20).U16(70);
  for (int chunk = 0; chunk < 2; ++chunk) {
    // 64 and 6 add up to the 70 given above.
    ftdi.U8(0).U16(chunk == 0 ? 64 : 6);
  }
  ftdi.U8(0).U32(0).U8(0).U32(1000).U8(0).U32(1000);
  ftdi.U8(0).U32(5000).U16(14).Add(Reply(lrDone, 12, 0xC000));
  Write("device_read", "ftdi", ftdi.Bytes);
  // The maker's library: its count beyond the room.
  TSeed nxusb;
  nxusb.U8(1).U16(1024).U16(0);
  // The count is the largest a u32 can hold, while only 11 bytes are there.
  nxusb.U8(0).U32(0xFFFFFFFF).U16(11).Add(std::string_view("NXSV-10.70\0", 11));
  Write("device_read", "nxusb", nxusb.Bytes);
  Write("device_read", "failing", TSeed{}.U8(0).U16(14).U16(5).U8(0xF4).U32(14).Bytes);
}

void SessionLineSeeds() {
  TSeed pieces;
  pieces.U8(10).Add("restore\ndev").U8(16).Add("nodes-changed\r\n");
  Write("session_lines", "commands", pieces.Bytes);
  TSeed endless;
  // Three pieces make 600 characters without a line end; the newline comes only with the piece
  // after them.
  for (int i = 0; i < 3; ++i) {
    endless.U8(200).Add(std::string(200, 'x'));
  }
  endless.U8(8).Add("\nrestore");
  Write("session_lines", "endless", endless.Bytes);
}

void FlashReportSeeds() {
  TSeed texts;
  // Seven texts, as in the plain seed below, each ended by a zero. They carry terminal escapes, a
  // tab, a newline and percent placeholders; the last has a right-to-left override (E2 80 AE) and
  // ends in a lone C3, which is not valid UTF-8.
  for (std::string_view text :
       {"ftdi", "\x1b]0;PWN\a\x1b[31mX", "NXSV-10.70\t\\shifted", "NXSV-1.05\x1b[1A\x1b[2Kfake",
        "E (sectors 10-29)", "1-1\n.4", "%1%2 \xE2\x80\xAE reversed \xC3"}) {
    texts.Add(text).U8(0);
  }
  texts.U8(55).U8(3);
  Write("flash_report", "hostile", texts.Bytes);
  TSeed plain;
  // An empty text is just its zero, which keeps the later texts in their places.
  for (std::string_view text : {"nxusb", "2002", "NXSV-10.70", "NXBL-1.05", "", "", "ok"}) {
    plain.Add(text).U8(0);
  }
  plain.U8(100).U8(2);
  Write("flash_report", "plain", plain.Bytes);
}

// A column of a stored row: kind, then its value.
TSeed& Column(TSeed& seed, std::uint8_t kind, std::string_view text = {}) {
  // Follows the order in which InsertRow in HistoryFileTarget reads a column. Kind 0 has no value.
  seed.U8(kind);
  if (kind == 1 || kind == 2) {
    // For numbers only the length of the text counts: it is one 32-bit half of the value and the
    // other half is zero, so "1001" gives 4 and 0.
    return seed.U32(static_cast<std::uint32_t>(text.size())).U32(0);
  }
  if (kind >= 3) {
    seed.U8(static_cast<std::uint32_t>(text.size())).Add(text);
  }
  return seed;
}

void HistoryFileSeeds() {
  // update_history's columns after seq, in the file's order.
  TSeed rows;
  rows.U8(2);
  // Both rows need the same number of columns as the table has after seq, or the second row would
  // be read from the middle of the first.
  for (std::string_view serial : {"1001", "\x1b[2J=cmd|x"}) {
    // The ids differ because the file refuses an id it already has, and the second row would then
    // not be stored.
    Column(rows, 3, serial == "1001" ? "id-1" : "id-2");
    Column(rows, 3, "2024-05-01T10:00:00.000Z");
    Column(rows, 5, "2024-05-01T10:00:12.345Z");
    // The line break checks that a record still lists on one line.
    Column(rows, 3, "bench\n1");
    Column(rows, 3, "ftdi");
    Column(rows, 5, serial);
    Column(rows, 1, "1001");
    Column(rows, 2, "x");
    // Alternates text and blob. 80 and FF are not valid UTF-8: the text kind goes through
    // QString::fromUtf8, which replaces them, while the blob keeps them as they are.
    for (int text = 0; text < 7; ++text) {
      Column(rows, text % 2 == 0 ? 3 : 4, "NXSV-10.80\x80\xFF");
    }
    // Lengths 0 to 5 give six different numbers, zero among them.
    for (int number = 0; number < 6; ++number) {
      Column(rows, 1, std::string(number, 'n'));
    }
    Column(rows, 3, "unplug");
    Column(rows, 3, "Firmware updating is successfully completed");
    Column(rows, 3, "1-1.4");
  }
  // The library and serial to look up, with the same texts as the first row.
  rows.Add("ftdi").U8(0).Add("1001").U8(0);
  Write("history_file", "rows", rows.Bytes);
  Write("history_file", "empty", TSeed{}.U8(0).Bytes);
}

void ApprovalRowsSeeds() {
  // Rows of every kind of revoked_at: empty, a stored time, a text written
  // with plain SQL, a blob; then the same SHA-256 twice.
  TSeed rows;
  // Five rows follow. Each starts with a byte that stands for its SHA-256, then the kind of
  // revoked_at; kinds 2 and 3 are followed by a length and bytes, kinds 0 and 1 by nothing. A text
  // with its length ends each row.
  rows.U8(5);
  rows.U8(1).U8(0).U8(2).Add("qa");
  rows.U8(2).U8(1).U8(4).Add("lead");
  rows.U8(3).U8(2).U8(29).Add("2026-12-18 07:00:00.123456+00").U8(6).Add("qa\x1b[2J");
  // The explicit length keeps the leading zero byte in the blob.
  rows.U8(4).U8(3).U8(3).Add(std::string_view("\x00\x01x", 3)).U8(0);
  // The first byte is 1 again, which repeats the SHA-256 of the first row.
  rows.U8(1).U8(2).U8(3).Add("yes").U8(0);
  Write("approval_rows", "rows", rows.Bytes);
  Write("approval_rows", "empty", TSeed{}.U8(0).Bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seed_maker OUT_FOLDER IMAGE...\n");
    return 2;
  }
  Out = argv[1];
  // Deletes the whole folder first, so seeds that are no longer made do not stay behind.
  // OUT_FOLDER must hold nothing else worth keeping, the images included, since they are read only
  // after this.
  fs::remove_all(Out);
  // With no image named the range is empty, and the other targets still get their seeds.
  std::vector<fs::path> images(argv + 2, argv + argc);
  FirmwareImageSeeds(images);
  FirmwareVersionSeeds();
  ReplyRuleSeeds();
  ScanListingSeeds();
  SettingsFileSeeds();
  CommandLineSeeds();
  FlashArgumentSeeds();
  ServerAddressSeeds();
  SimControlSeeds();
  SimDeviceSeeds();
  WriteThreadSeeds();
  DeviceIdentitySeeds();
  DeviceReadSeeds();
  SessionLineSeeds();
  FlashReportSeeds();
  HistoryFileSeeds();
  ApprovalRowsSeeds();
  return 0;
}
