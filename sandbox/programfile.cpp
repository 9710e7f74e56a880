// SPDX-License-Identifier: Apache-2.0
// Opening a program and its dynamic loader.
#include "sandbox/programfile.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::sandbox {

using namespace qx::base;

namespace {

// Opens a program with O_PATH and, through a second, readable descriptor, searches its ELF program
// headers for the loader it names. The loader's path is then opened with O_PATH as well. Only the
// first open can fail the call: a file that cannot be read, is not 64-bit ELF or names no loader
// leaves the interpreter unset.
template <typename Record>
bool ReadAt(int fd, Record* record, off_t offset) {
  return ::pread(fd, record, sizeof *record, offset) == static_cast<ssize_t>(sizeof *record);
}

// The path in a 64-bit ELF program's PT_INTERP; empty for any other file.
std::string InterpreterOf(int fd) {
  Elf64_Ehdr header{};
  if (!ReadAt(fd, &header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
    return {};
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!ReadAt(fd, &segment, static_cast<off_t>(header.e_phoff + i * sizeof segment))) return {};
    // The size comes from the file, so it is bounded before it sizes a string.
    if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
    std::string path(segment.p_filesz, '\0');
    if (::pread(fd, path.data(), path.size(), static_cast<off_t>(segment.p_offset)) !=
        static_cast<ssize_t>(path.size())) {
      return {};
    }
    // Drops the terminating NUL that p_filesz counts: 28 bytes for "/lib64/ld-linux-x86-64.so.2"
    // become 27.
    path.resize(std::strlen(path.c_str()));
    return path;
  }
  return {};
}

}  // namespace

Result<ProgramFile> OpenProgram(const std::string& path) {
  ProgramFile file;
  file.program.reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!file.program.valid()) return Failure{path + ": " + std::strerror(errno), errno};
  // An O_PATH descriptor cannot be read from.
  UniqueFd readable(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (readable.valid()) {
    if (std::string interpreter = InterpreterOf(readable.get()); !interpreter.empty()) {
      file.interpreter.reset(::open(interpreter.c_str(), O_PATH | O_CLOEXEC));
    }
  }
  return file;
}

}  // namespace qx::sandbox
