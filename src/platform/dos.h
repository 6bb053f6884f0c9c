// DOS as the programs here use it (int 21h): console output and input, interrupt vectors,
// memory blocks over a real chain of memory control blocks, files in the program's current
// directory, and the end of the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_side.h"

namespace pc {

class Dos {
 public:
  static constexpr uint16_t kFirstMcb = 0x0800;
  static constexpr uint16_t kProgramPsp = kFirstMcb + 1;
  static constexpr uint16_t kMemoryTop = 0xA000;  // conventional memory ends below A000h

  // DOS error codes reported in AX with the carry flag.
  static constexpr uint16_t kFileNotFound = 2;
  static constexpr uint16_t kPathNotFound = 3;
  static constexpr uint16_t kTooManyOpenFiles = 4;
  static constexpr uint16_t kAccessDenied = 5;
  static constexpr uint16_t kInvalidHandle = 6;
  static constexpr uint16_t kMcbDestroyed = 7;
  static constexpr uint16_t kInsufficientMemory = 8;
  static constexpr uint16_t kInvalidBlock = 9;

  // What a file read costs, as an AT hard disk of the early 1990s gave it (3600 revolutions
  // a minute, 34 sectors of 512 bytes a track, no interleave; see docs/architecture.md):
  // each call waits on average half a revolution for its first sector and pays DOS's and
  // the drive's command overhead, and the bytes come off the platter at the track rate.
  static constexpr Time kReadCallTime = 8'333'333'333 + 500'000'000;    // 1/120 s + 0.5 ms
  static constexpr int64_t kDiskBytesPerSecond = 3600 / 60 * 34 * 512;  // 1,044,480
  static Time readTime(uint32_t bytes) {
    return kReadCallTime + Time(bytes) * kPicosPerSecond / kDiskBytesPerSecond;
  }

  // File names are read up to this length; a longer one is cut there.
  static constexpr size_t kMaxNameLength = 128;
  // Why open() cannot take `name` whatever the directory holds (a drive or directory part,
  // longer than it reads), or an empty string when it can.
  static std::string whyNameRefused(const std::string& name);

  Dos(Machine& machine, std::string currentDirectory, std::vector<ServedFile> servedFiles = {});
  ~Dos();

  uint16_t programPsp() const { return kProgramPsp; }
  // The program's own code and data start after its 256-byte prefix.
  uint16_t programSegment() const { return kProgramPsp + 0x10; }
  const std::string& currentDirectory() const { return directory_; }
  // The bytes of the file served from memory by the name `name` (as DOS matches names), or
  // null where none is.
  const std::vector<uint8_t>* servedFile(const std::string& name) const;

  // The memory chain, for tests: free paragraphs in all, and the largest free block.
  uint32_t freeParagraphs() const;
  uint16_t largestFreeBlock() const;
  int openFileCount() const { return int(files_.size()); }
  // The starts and the ends of file calls (create, open, close, read, write, delete, seek),
  // counted: odd while one is under way. The hosts take a change as the program still at work.
  uint64_t fileActivity() const { return fileActivity_; }

 private:
  void service(Regs& r);
  void dispatch(Regs& r);
  // The services dispatch() calls, by function number (AH).
  void writeCharacter(Regs& r);            // 02h
  void readKey(Regs& r);                   // 07h, 08h
  void writeString(Regs& r);               // 09h
  void flushAndRead(Regs& r);              // 0Ch
  void setInterruptVector(Regs& r);        // 25h
  void version(Regs& r);                   // 30h
  void getInterruptVector(Regs& r);        // 35h
  [[noreturn]] void exitProgram(Regs& r);  // 4Ch
  void programSegmentPrefix(Regs& r);      // 62h
  void invalidFunction(Regs& r);
  uint64_t fileActivity_ = 0;
  void allocate(Regs& r);
  void release(Regs& r);
  void resize(Regs& r);
  void open(Regs& r);
  void read(Regs& r);
  void seek(Regs& r);
  void close(Regs& r);
  uint8_t readCharacter();
  std::string stringAt(uint32_t linear, size_t max = kMaxNameLength) const;
  bool chainIntact() const;
  void coalesce();
  void freeProgramMemory();

  struct Mcb {
    uint8_t kind;  // 'M' or 'Z' for the last
    uint16_t owner;
    uint16_t size;
  };
  Mcb mcbAt(uint16_t segment) const;
  void writeMcb(uint16_t segment, const Mcb& mcb);

  // An open file: one of the directory's, or one served from memory with its position.
  struct OpenFile {
    std::FILE* file = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> served;
    uint32_t position = 0;
  };
  void closeFile(OpenFile& open);
  void addOpenFile(Regs& r, OpenFile opened);

  Machine& machine_;
  std::string directory_;
  std::vector<ServedFile> served_;
  std::map<uint16_t, OpenFile> files_;
  int pendingScanCode_ = -1;  // the second byte of an extended key for functions 07h/08h
};

}  // namespace pc
