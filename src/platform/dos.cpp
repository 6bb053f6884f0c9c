#include "platform/dos.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/bios.h"

namespace pc {

namespace {
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
// A DOS call that fails: the carry flag set and the error code in AX.
void fail(Regs& r, uint16_t error) {
  r.carry = true;
  r.ax = error;
}
}  // namespace

Dos::Dos(Machine& machine, std::string currentDirectory, std::vector<ServedFile> servedFiles)
    : machine_(machine), directory_(std::move(currentDirectory)), served_(std::move(servedFiles)) {
  // The program's block starts as all of conventional memory, as DOS hands it over.
  writeMcb(kFirstMcb, Mcb{'Z', kProgramPsp, uint16_t(kMemoryTop - kProgramPsp)});
  machine_.poke16(linearAddress(kProgramPsp, 0), 0x20CD);  // INT 20h, as every prefix starts
  machine_.poke16(linearAddress(kProgramPsp, 2), kMemoryTop);
  machine_.setVector(
      0x21, machine_.installHandler(Machine::kDosSegment, "dos", [this](Regs& r) { service(r); }));
}

Dos::~Dos() {
  for (auto& [handle, file] : files_) closeFile(file);
}

void Dos::closeFile(OpenFile& open) {
  if (open.file) std::fclose(open.file);
  open = OpenFile{};
}

const std::vector<uint8_t>* Dos::servedFile(const std::string& name) const {
  for (const ServedFile& file : served_) {
    if (sameName(file.name, name)) return file.bytes.get();
  }
  return nullptr;
}

Dos::Mcb Dos::mcbAt(uint16_t segment) const {
  const uint32_t at = linearAddress(segment, 0);
  return Mcb{machine_.peek8(at), machine_.peek16(at + 1), machine_.peek16(at + 3)};
}

void Dos::writeMcb(uint16_t segment, const Mcb& mcb) {
  const uint32_t at = linearAddress(segment, 0);
  machine_.poke8(at, mcb.kind);
  machine_.poke16(at + 1, mcb.owner);
  machine_.poke16(at + 3, mcb.size);
}

bool Dos::chainIntact() const {
  uint32_t segment = kFirstMcb;
  for (;;) {
    const Mcb mcb = mcbAt(uint16_t(segment));
    if (mcb.kind != 'M' && mcb.kind != 'Z') return false;
    segment += mcb.size + 1u;
    if (mcb.kind == 'Z') return segment == kMemoryTop;
    if (segment >= kMemoryTop) return false;
  }
}

void Dos::coalesce() {
  uint16_t segment = kFirstMcb;
  for (;;) {
    Mcb mcb = mcbAt(segment);
    if (mcb.kind == 'Z') return;
    const uint16_t nextSegment = uint16_t(segment + mcb.size + 1);
    const Mcb next = mcbAt(nextSegment);
    if (mcb.owner == 0 && next.owner == 0) {
      mcb.size = uint16_t(mcb.size + next.size + 1);
      mcb.kind = next.kind;
      writeMcb(segment, mcb);
      continue;
    }
    segment = nextSegment;
  }
}

uint32_t Dos::freeParagraphs() const {
  uint32_t total = 0;
  for (uint16_t segment = kFirstMcb;;) {
    const Mcb mcb = mcbAt(segment);
    if (mcb.owner == 0) total += mcb.size;
    if (mcb.kind != 'M') return total;
    segment = uint16_t(segment + mcb.size + 1);
  }
}

uint16_t Dos::largestFreeBlock() const {
  uint16_t largest = 0;
  for (uint16_t segment = kFirstMcb;;) {
    const Mcb mcb = mcbAt(segment);
    if (mcb.owner == 0) largest = std::max(largest, mcb.size);
    if (mcb.kind != 'M') return largest;
    segment = uint16_t(segment + mcb.size + 1);
  }
}

void Dos::allocate(Regs& r) {
  if (!chainIntact()) {
    return fail(r, kMcbDestroyed);
  }
  coalesce();
  const uint16_t wanted = r.bx;
  for (uint16_t segment = kFirstMcb;;) {
    Mcb mcb = mcbAt(segment);
    if (mcb.owner == 0 && mcb.size >= wanted) {
      if (mcb.size > wanted) {  // split off the rest as a free block
        writeMcb(uint16_t(segment + wanted + 1), Mcb{mcb.kind, 0, uint16_t(mcb.size - wanted - 1)});
        mcb.kind = 'M';
      }
      mcb.owner = kProgramPsp;
      mcb.size = wanted;
      writeMcb(segment, mcb);
      r.carry = false;
      r.ax = uint16_t(segment + 1);
      return;
    }
    if (mcb.kind != 'M') break;
    segment = uint16_t(segment + mcb.size + 1);
  }
  r.carry = true;
  r.ax = kInsufficientMemory;
  r.bx = largestFreeBlock();
}

void Dos::release(Regs& r) {
  const uint16_t segment = uint16_t(r.es - 1);
  Mcb mcb = mcbAt(segment);
  if (!chainIntact()) {
    return fail(r, kMcbDestroyed);
  }
  // Only the start of a block in the chain is a block.
  bool found = false;
  for (uint16_t s = kFirstMcb;;) {
    const Mcb m = mcbAt(s);
    if (s == segment) {
      found = m.owner != 0;
      break;
    }
    if (m.kind != 'M') break;
    s = uint16_t(s + m.size + 1);
  }
  if (!found) {
    return fail(r, kInvalidBlock);
  }
  mcb.owner = 0;
  writeMcb(segment, mcb);
  coalesce();
  r.carry = false;
}

void Dos::resize(Regs& r) {
  if (!chainIntact()) {
    return fail(r, kMcbDestroyed);
  }
  const uint16_t segment = uint16_t(r.es - 1);
  if (mcbAt(segment).owner == 0) {
    return fail(r, kInvalidBlock);
  }
  coalesce();
  Mcb mcb = mcbAt(segment);
  const uint16_t wanted = r.bx;
  if (wanted > mcb.size) {
    // Growing takes a free block right after this one.
    uint32_t room = mcb.size;
    if (mcb.kind == 'M') {
      const Mcb next = mcbAt(uint16_t(segment + mcb.size + 1));
      if (next.owner == 0) room += next.size + 1u;
      if (wanted <= room) {
        mcb.size = uint16_t(room);
        mcb.kind = next.kind;
      }
    }
    if (wanted > room) {
      r.carry = true;
      r.ax = kInsufficientMemory;
      r.bx = uint16_t(room);
      return;
    }
  }
  if (wanted < mcb.size) {  // the rest becomes a free block
    writeMcb(uint16_t(segment + wanted + 1), Mcb{mcb.kind, 0, uint16_t(mcb.size - wanted - 1)});
    mcb.kind = 'M';
    mcb.size = wanted;
  }
  writeMcb(segment, mcb);
  coalesce();
  r.carry = false;
}

void Dos::freeProgramMemory() {
  for (uint16_t segment = kFirstMcb;;) {
    Mcb mcb = mcbAt(segment);
    if (mcb.owner == kProgramPsp && segment != kFirstMcb) {
      mcb.owner = 0;
      writeMcb(segment, mcb);
    }
    if (mcb.kind != 'M') break;
    segment = uint16_t(segment + mcb.size + 1);
  }
  coalesce();
}

std::string Dos::stringAt(uint32_t linear, size_t max) const {
  std::string s;
  for (size_t i = 0; i < max; ++i) {
    const char c = char(machine_.peek8(uint32_t(linear + i)));
    if (c == 0) break;
    s += c;
  }
  return s;
}

std::string Dos::whyNameRefused(const std::string& name) {
  // Only names in the current directory: no drive, no directory part.
  if (name.empty() || name == "." || name == "..") return "no file name";
  if (name.find_first_of("/\\:") != std::string::npos)
    return "a drive or directory in it (':', '\\' or '/')";
  if (name.size() > kMaxNameLength)
    return std::to_string(name.size()) + " characters, past the " + std::to_string(kMaxNameLength) +
           " DOS reads";
  return {};
}

void Dos::open(Regs& r) {
  const std::string name = stringAt(linearAddress(r.ds, r.dx));
  if (!whyNameRefused(name).empty()) return fail(r, kPathNotFound);
  OpenFile opened;
  // A file served from memory first. It opens in any access mode, as a file without the
  // read-only attribute does (the GUS player asks for reading and writing): this DOS has no
  // service that writes.
  for (const ServedFile& file : served_) {
    if (sameName(file.name, name)) opened.served = file.bytes;
  }
  if (opened.served) return addOpenFile(r, std::move(opened));
  std::string match;
  if (DIR* dir = opendir(directory_.c_str())) {
    std::string exact;
    while (dirent* entry = readdir(dir)) {
      const std::string candidate = entry->d_name;
      if (candidate == name) exact = candidate;
      if (match.empty() && sameName(candidate, name)) match = candidate;
    }
    closedir(dir);
    if (!exact.empty()) match = exact;
  } else {
    return fail(r, kPathNotFound);
  }
  if (match.empty()) {
    return fail(r, kFileNotFound);
  }
  const std::string path = directory_ + "/" + match;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(r, kFileNotFound);
  }
  const uint8_t access = r.al() & 7;
  // A file without its owner's write permission is read-only, as the DOS attribute.
  if (access != 0 && !(st.st_mode & S_IWUSR)) {
    return fail(r, kAccessDenied);
  }
  opened.file = std::fopen(path.c_str(), "rb");
  if (!opened.file) {
    return fail(r, kAccessDenied);
  }
  addOpenFile(r, std::move(opened));
}

void Dos::addOpenFile(Regs& r, OpenFile opened) {
  uint16_t handle = 5;
  while (files_.count(handle)) ++handle;
  if (handle >= 20) {
    closeFile(opened);
    r.carry = true;
    r.ax = kTooManyOpenFiles;
    return;
  }
  files_[handle] = std::move(opened);
  r.carry = false;
  r.ax = handle;
}

void Dos::read(Regs& r) {
  auto it = files_.find(r.bx);
  if (it == files_.end()) return fail(r, kInvalidHandle);
  std::vector<uint8_t> buffer(r.cx);
  OpenFile& open = it->second;
  size_t got = 0;
  if (open.served) {
    const std::vector<uint8_t>& bytes = *open.served;
    got = open.position < bytes.size() ? std::min(buffer.size(), bytes.size() - open.position) : 0;
    std::copy_n(bytes.begin() + std::ptrdiff_t(open.position), got, buffer.begin());
    open.position += uint32_t(got);
  } else {
    got = std::fread(buffer.data(), 1, buffer.size(), open.file);
  }
  // The call returns when the disk has delivered; the timer and the keyboard go on meanwhile
  // (the service runs with interrupts enabled).
  machine_.waitUntil(machine_.now() + readTime(uint32_t(got)));
  machine_.pokeBlock(linearAddress(r.ds, r.dx), std::span<const uint8_t>(buffer.data(), got));
  r.carry = false;
  r.ax = uint16_t(got);
}

void Dos::seek(Regs& r) {
  auto it = files_.find(r.bx);
  if (it == files_.end()) return fail(r, kInvalidHandle);
  const int32_t offset = int32_t((uint32_t(r.cx) << 16) | r.dx);
  OpenFile& open = it->second;
  long position = 0;
  if (open.served) {
    // As a file on disk: from the start, the position or the end, and past the end too.
    const int64_t base = r.al() == 0   ? 0
                         : r.al() == 1 ? open.position
                                       : int64_t(open.served->size());
    const int64_t to = base + (r.al() == 0 ? int64_t(uint32_t(offset)) : int64_t(offset));
    if (to < 0 || to > int64_t(UINT32_MAX)) {
      r.carry = true;
      r.ax = 0x19;  // seek error
      return;
    }
    open.position = uint32_t(to);
    position = long(to);
  } else {
    const int origin = r.al() == 0 ? SEEK_SET : r.al() == 1 ? SEEK_CUR : SEEK_END;
    if (std::fseek(open.file, r.al() == 0 ? long(uint32_t(offset)) : long(offset), origin) != 0) {
      r.carry = true;
      r.ax = 0x19;  // seek error
      return;
    }
    position = std::ftell(open.file);
  }
  r.carry = false;
  r.dx = uint16_t(uint32_t(position) >> 16);
  r.ax = uint16_t(position);
}

void Dos::close(Regs& r) {
  auto it = files_.find(r.bx);
  if (it == files_.end()) return fail(r, kInvalidHandle);
  closeFile(it->second);
  files_.erase(it);
  r.carry = false;
}

uint8_t Dos::readCharacter() {
  if (pendingScanCode_ >= 0) {
    const uint8_t scan = uint8_t(pendingScanCode_);
    pendingScanCode_ = -1;
    return scan;
  }
  // Through the BIOS keyboard service, wherever its vector points now.
  Regs k;
  k.setAh(0x00);
  machine_.intr(0x16, k);
  if (k.al() == 0 && k.ah() != 0) pendingScanCode_ = k.ah();
  return k.al();
}

void Dos::service(Regs& r) {
  const bool fileCall = r.ah() >= 0x3C && r.ah() <= 0x42;
  if (fileCall) ++fileActivity_;
  dispatch(r);
  if (fileCall) ++fileActivity_;
}

void Dos::dispatch(Regs& r) {
  machine_.sti();
  // The services by function number, as DOS keeps them in a table: each one a function of
  // its own, so that the web edition, which compiles a function at its first call, compiles
  // only the services the program has called (a switch would hold them all in one).
  using Service = void (Dos::*)(Regs&);
  static constexpr std::array<Service, 256> kServices = [] {
    std::array<Service, 256> table{};
    table.fill(&Dos::invalidFunction);
    table[0x02] = &Dos::writeCharacter;
    table[0x07] = &Dos::readKey;
    table[0x08] = &Dos::readKey;
    table[0x09] = &Dos::writeString;
    table[0x0C] = &Dos::flushAndRead;
    table[0x25] = &Dos::setInterruptVector;
    table[0x30] = &Dos::version;
    table[0x35] = &Dos::getInterruptVector;
    table[0x3D] = &Dos::open;
    table[0x3E] = &Dos::close;
    table[0x3F] = &Dos::read;
    table[0x42] = &Dos::seek;
    table[0x48] = &Dos::allocate;
    table[0x49] = &Dos::release;
    table[0x4A] = &Dos::resize;
    table[0x4C] = &Dos::exitProgram;
    table[0x62] = &Dos::programSegmentPrefix;
    return table;
  }();
  (this->*kServices[r.ah()])(r);
}

void Dos::writeCharacter(Regs& r) {
  Regs t;
  t.ax = uint16_t(0x0E00 | r.dl());
  machine_.intr(0x10, t);
}

void Dos::readKey(Regs& r) { r.setAl(readCharacter()); }

void Dos::writeString(Regs& r) {
  uint32_t at = linearAddress(r.ds, r.dx);
  for (int guard = 0; guard < 65536; ++guard, ++at) {
    const uint8_t c = machine_.peek8(at);
    if (c == '$') break;
    Regs t;
    t.ax = uint16_t(0x0E00 | c);
    machine_.intr(0x10, t);
  }
  r.setAl('$');
}

void Dos::flushAndRead(Regs& r) {
  machine_.bios().flushKeyBuffer();
  pendingScanCode_ = -1;
  const uint8_t function = r.al();
  if (function == 0x01 || function == 0x06 || function == 0x07 || function == 0x08 ||
      function == 0x0A) {
    r.setAl(readCharacter());
  }
}

void Dos::setInterruptVector(Regs& r) { machine_.setVector(r.al(), FarPtr{r.dx, r.ds}); }

void Dos::version(Regs& r) {
  r.ax = 0x0005;  // version 5.0
}

void Dos::getInterruptVector(Regs& r) {
  const FarPtr v = machine_.vector(r.al());
  r.es = v.segment;
  r.bx = v.offset;
}

void Dos::exitProgram(Regs& r) {
  for (auto& [handle, file] : files_) closeFile(file);
  files_.clear();
  freeProgramMemory();
  machine_.terminate(RunEnded::Why::Exit, r.al());
}

void Dos::programSegmentPrefix(Regs& r) { r.bx = kProgramPsp; }

void Dos::invalidFunction(Regs& r) {
  r.carry = true;
  r.ax = 1;  // invalid function
}

}  // namespace pc
