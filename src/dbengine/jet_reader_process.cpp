#include "dbengine/jet_reader_process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "core/sanitizer.h"
#include "data/dbengine.h"
#include "dbengine/jet_errors.h"
#include "dbengine/jet_file.h"

namespace qm::dbengine {

namespace {

using Clock = std::chrono::steady_clock;

ReaderLimits limits;
constexpr size_t kFlushSize = 64 * 1024;
// How often the parent looks at the child's memory.
constexpr std::chrono::milliseconds kWatchInterval{100};

// The messages of the child, each a kind byte and its fields.
enum : char {
  kTableName = 'N',  // name
  kShape = 'S',      // name, count, count x (name, declared type)
  kRow = 'R',        // count, count x (kind, value)
  kEnd = 'E',        // everything has been sent
  kFailure = 'F',    // number, description: the child's RunTimeError
};

class PipeWriter {
 public:
  explicit PipeWriter(int fd) : fd_(fd) {}
  void Byte(char value) { buffer_ += value; }
  void Number(uint64_t value) { buffer_.append(reinterpret_cast<const char*>(&value), 8); }
  void Bytes(std::string_view bytes) {
    Number(bytes.size());
    buffer_ += bytes;
  }
  void EndMessage() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t written = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) _exit(1);  // the reader is gone
      done += static_cast<size_t>(written);
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
};

RunTimeError Damaged(const Text& name, const Text& reason) {
  return JetError(jet::kCorrupt, u"Cannot read database '" + name +
                                     u"': the file is damaged or truncated (" + reason + u").");
}

Text TooMuchMemory() {
  return u"reading it needed more than " + DecimalText(limits.memoryBytes >> 20) +
         u" MiB of memory";
}

Text TooMuchTime() {
  auto seconds = static_cast<uint64_t>(limits.processorTime.count());
  return u"reading it took more than " + DecimalText(seconds) +
         (seconds == 1 ? u" second" : u" seconds") + u" of processor time";
}

// One of the fields of /proc/PID/statm (0 the size of the address space, 1
// the resident memory), in bytes; 0 when it cannot be read.
uint64_t MemoryOf(pid_t pid, int field) {
  std::string path = "/proc/" + std::to_string(pid) + "/statm";
  FILE* statm = std::fopen(path.c_str(), "re");
  if (statm == nullptr) return 0;
  unsigned long long pages[2] = {0, 0};
  int read = std::fscanf(statm, "%llu %llu", &pages[0], &pages[1]);
  std::fclose(statm);
  if (read != 2) return 0;
  return pages[field] * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The parent's watch on the child's resident memory: a child that grows past
// the copy of the parent it started as by more than the limit is given up on.
class MemoryWatch {
 public:
  MemoryWatch(pid_t pid, const Text& name)
      : pid_(pid), name_(name), allowed_(MemoryOf(getpid(), 1) + limits.memoryBytes) {}

  void Check() {
    auto now = Clock::now();
    if (now - checked_ < kWatchInterval) return;
    checked_ = now;
    if (MemoryOf(pid_, 1) > allowed_) throw Damaged(name_, TooMuchMemory());
  }

  // Whether a child that died at its peak of `peak` bytes resident died of
  // its limit on address space: GLib's slice allocator aborts when memory
  // runs out, without a word we could catch. A child that ends well short
  // of its limit died of something else.
  bool Exhausted(uint64_t peak) const { return peak + limits.memoryBytes / 2 > allowed_; }

 private:
  pid_t pid_;
  const Text& name_;
  uint64_t allowed_;
  Clock::time_point checked_{};
};

class PipeReader {
 public:
  PipeReader(int fd, const Text& name, MemoryWatch& watch) : fd_(fd), name_(name), watch_(watch) {}

  // False at the end of the pipe.
  bool Kind(char& kind) {
    if (!Fill(1, true)) return false;
    kind = buffer_[position_++];
    return true;
  }
  uint64_t Number() {
    Fill(8, false);
    uint64_t value = 0;
    std::memcpy(&value, buffer_.data() + position_, 8);
    position_ += 8;
    return value;
  }
  void Bytes(std::string& out) {
    uint64_t size = Number();
    Fill(size, false);
    out.assign(buffer_.data() + position_, size);
    position_ += size;
  }
  std::string Bytes() {
    std::string out;
    Bytes(out);
    return out;
  }

 private:
  // Waits in short steps, so that the child's memory is watched while it
  // sends nothing.
  bool Fill(size_t need, bool endAllowed) {
    auto heard = Clock::now();
    while (buffer_.size() - position_ < need) {
      buffer_.erase(0, position_);
      position_ = 0;
      watch_.Check();
      auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard);
      if (silent >= limits.silence) throw Damaged(name_, u"reading it stopped responding");
      auto wait = std::min<std::chrono::milliseconds>(limits.silence - silent, kWatchInterval);
      pollfd ready{fd_, POLLIN, 0};
      int polled = poll(&ready, 1, static_cast<int>(wait.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) continue;
      heard = Clock::now();
      char chunk[kFlushSize];
      ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (endAllowed && buffer_.empty()) return false;
        throw Damaged(name_, u"reading it ended half-way");
      }
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }

  int fd_;
  const Text& name_;
  MemoryWatch& watch_;
  std::string buffer_;
  size_t position_ = 0;
};

// The child's end: what the reader hands it goes down the pipe.
class PipeSink : public TableSink {
 public:
  explicit PipeSink(PipeWriter& writer) : writer_(writer) {}
  void Begin(const TableShape& shape) override {
    writer_.Byte(kShape);
    writer_.Bytes(shape.name);
    writer_.Number(shape.columns.size());
    for (const ColumnShape& column : shape.columns) {
      writer_.Bytes(column.name);
      writer_.Bytes(column.declaredType);
    }
    writer_.EndMessage();
  }
  void Row(const std::vector<Cell>& cells) override {
    writer_.Byte(kRow);
    writer_.Number(cells.size());
    for (const Cell& cell : cells) {
      writer_.Byte(static_cast<char>(cell.kind));
      switch (cell.kind) {
        case Cell::Kind::Null:
          break;
        case Cell::Kind::Integer:
          writer_.Number(static_cast<uint64_t>(cell.integer));
          break;
        case Cell::Kind::Real: {
          uint64_t bits = 0;
          std::memcpy(&bits, &cell.real, 8);
          writer_.Number(bits);
          break;
        }
        case Cell::Kind::Text:
        case Cell::Kind::Blob:
          writer_.Bytes(cell.bytes);
          break;
      }
    }
    writer_.EndMessage();
  }
  void End() override {}

 private:
  PipeWriter& writer_;
};

// The parent's end of a child: killed and reaped on every path out.
class Child {
 public:
  Child(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~Child() {
    close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  struct Ending {
    int status = 0;
    uint64_t peakBytes = 0;  // the most memory it held resident
  };

  int Fd() const { return fd_; }
  Ending Wait() {
    Ending ending;
    rusage usage{};
    while (wait4(pid_, &ending.status, 0, &usage) < 0 && errno == EINTR) {
    }
    ending.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    pid_ = -1;
    return ending;
  }

 private:
  pid_t pid_;
  int fd_;
};

Text HowItEnded(const Child::Ending& ending, const MemoryWatch& watch) {
  int status = ending.status;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return TooMuchTime();
  if (WIFSIGNALED(status) && watch.Exhausted(ending.peakBytes)) return TooMuchMemory();
  if (WIFSIGNALED(status)) {
    return u"reading it failed with signal " + DecimalText(WTERMSIG(status));
  }
  return u"reading it failed with status " + DecimalText(WEXITSTATUS(status));
}

// The child's limits, set by the child itself. Processor time ends it with
// SIGXCPU (and SIGKILL a second later). Address space is limited to what it
// holds now plus the memory allowed, except under AddressSanitizer, which
// has terabytes of it reserved and must map more as the child allocates:
// there the parent's MemoryWatch holds alone.
void LimitThisChild() {
  auto seconds = static_cast<rlim_t>(limits.processorTime.count());
  rlimit cpu{seconds, seconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  if (!QM_ADDRESS_SANITIZER) {
    rlim_t space = MemoryOf(getpid(), 0) + limits.memoryBytes;
    rlimit addressSpace{space, space};
    setrlimit(RLIMIT_AS, &addressSpace);
  }
}

void SendFailure(PipeWriter& writer, int32_t number, std::string_view description) {
  writer.Byte(kFailure);
  writer.Number(static_cast<uint32_t>(number));
  writer.Bytes(description);
  writer.Flush();
}

// The child's message for memory running out, made before it runs out and
// sent in place of what is waiting to be sent (which may end half-way
// through a row). libmdb allocates with GLib, which ends the process when
// an allocation fails: its fatal message sends this first.
PipeWriter* outOfMemory = nullptr;

[[noreturn]] void SendOutOfMemory() {
  outOfMemory->Flush();
  _exit(0);
}

void OnGlibMessage(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  bool allocation = message != nullptr && std::strstr(message, "allocate") != nullptr;
  if ((level & G_LOG_LEVEL_ERROR) != 0 && allocation && outOfMemory != nullptr) {
    SendOutOfMemory();
  }
}

[[noreturn]] void RunChild(int fd, const Text& name, const std::function<void(PipeWriter&)>& work) {
  // libmdb writes its complaints to stderr and dumps of damaged pages to
  // stdout, which may be the caller's query output.
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
  }
  PipeWriter writer(fd);
  PipeWriter noMemory(fd);
  noMemory.Byte(kFailure);
  noMemory.Number(jet::kCorrupt);
  noMemory.Bytes(ToUtf8(Damaged(name, TooMuchMemory()).Description()));
  outOfMemory = &noMemory;
  g_log_set_default_handler(OnGlibMessage, nullptr);
  LimitThisChild();
  try {
    work(writer);
    writer.Byte(kEnd);
    writer.Flush();
  } catch (const RunTimeError& error) {
    SendFailure(writer, error.Number(), ToUtf8(error.Description()));
  } catch (const std::bad_alloc&) {
    SendOutOfMemory();
  } catch (const std::exception& error) {
    SendFailure(
        writer, jet::kCorrupt,
        ToUtf8(Damaged(name, u"reading it failed: " + FromUtf8(error.what())).Description()));
  }
  _exit(0);
}

// Runs `work` in a child and hands each of its messages to `handle`, until
// the child says it is done or has failed.
void RunApart(const Text& name, const std::function<void(PipeWriter&)>& work,
              const std::function<void(char, PipeReader&)>& handle) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw JetError(jet::kOutOfResources, u"Cannot read database '" + name + u"': " +
                                             FromUtf8(std::strerror(errno)) + u".");
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunChild(fds[1], name, work);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    throw JetError(jet::kOutOfResources, u"Cannot read database '" + name + u"': " +
                                             FromUtf8(std::strerror(errno)) + u".");
  }
  Child child(pid, fds[0]);
  MemoryWatch watch(pid, name);
  PipeReader reader(child.Fd(), name, watch);
  for (char kind = 0;;) {
    if (!reader.Kind(kind)) throw Damaged(name, HowItEnded(child.Wait(), watch));
    if (kind == kEnd) return;
    if (kind == kFailure) {
      auto number = static_cast<int32_t>(reader.Number());
      throw JetError(number, FromUtf8(reader.Bytes()));
    }
    handle(kind, reader);
  }
}

[[noreturn]] void Unexpected(const Text& name) {
  throw Damaged(name, u"its reader sent what it should not");
}

void ReadRow(PipeReader& reader, const Text& name, std::vector<Cell>& cells) {
  if (reader.Number() != cells.size()) Unexpected(name);
  for (Cell& cell : cells) {
    char kind = 0;
    if (!reader.Kind(kind)) Unexpected(name);
    cell.kind = static_cast<Cell::Kind>(kind);
    switch (cell.kind) {
      case Cell::Kind::Null:
        break;
      case Cell::Kind::Integer:
        cell.integer = static_cast<int64_t>(reader.Number());
        break;
      case Cell::Kind::Real: {
        uint64_t bits = reader.Number();
        std::memcpy(&cell.real, &bits, 8);
        break;
      }
      case Cell::Kind::Text:
      case Cell::Kind::Blob:
        reader.Bytes(cell.bytes);
        break;
      default:
        Unexpected(name);
    }
  }
}

}  // namespace

ReaderLimits CurrentReaderLimits() { return limits; }

void SetReaderLimits(const ReaderLimits& wanted) { limits = wanted; }

std::vector<std::string> ListJetTables(const std::string& path, const Text& name,
                                       FileFormat format) {
  std::vector<std::string> tables;
  RunApart(
      name,
      [&](PipeWriter& writer) {
        auto file = JetFile::Open(path, name, format);
        for (const std::string& table : file->TableNames()) {
          writer.Byte(kTableName);
          writer.Bytes(table);
        }
      },
      [&](char kind, PipeReader& reader) {
        if (kind != kTableName) Unexpected(name);
        tables.push_back(reader.Bytes());
      });
  return tables;
}

void ReadJetTableApart(const std::string& path, const Text& name, FileFormat format,
                       const std::string& table, TableSink& sink) {
  std::vector<Cell> cells;
  bool begun = false;
  RunApart(
      name,
      [&](PipeWriter& writer) {
        auto file = JetFile::Open(path, name, format);
        PipeSink pipe(writer);
        file->ReadTable(table, pipe);
      },
      [&](char kind, PipeReader& reader) {
        if (kind == kShape && !begun) {
          TableShape shape{reader.Bytes(), {}};
          uint64_t count = reader.Number();
          for (uint64_t i = 0; i < count; ++i) {
            std::string column = reader.Bytes();
            shape.columns.push_back({column, reader.Bytes()});
          }
          cells.resize(shape.columns.size());
          sink.Begin(shape);
          begun = true;
        } else if (kind == kRow && begun) {
          ReadRow(reader, name, cells);
          sink.Row(cells);
        } else {
          Unexpected(name);
        }
      });
  if (!begun) Unexpected(name);
  sink.End();
}

}  // namespace qm::dbengine
