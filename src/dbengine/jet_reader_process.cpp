#include "dbengine/jet_reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "data/dbengine.h"
#include "dbengine/jet_errors.h"
#include "dbengine/jet_file.h"

namespace qm::dbengine {

namespace {

std::chrono::milliseconds silenceLimit{30000};
constexpr size_t kFlushSize = 64 * 1024;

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

class PipeReader {
 public:
  PipeReader(int fd, const Text& name) : fd_(fd), name_(name) {}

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
  bool Fill(size_t need, bool endAllowed) {
    while (buffer_.size() - position_ < need) {
      buffer_.erase(0, position_);
      position_ = 0;
      pollfd ready{fd_, POLLIN, 0};
      int polled = poll(&ready, 1, static_cast<int>(silenceLimit.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) throw Damaged(name_, u"reading it stopped responding");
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

  int Fd() const { return fd_; }
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
  int fd_;
};

Text HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    return u"reading it failed with signal " + FromUtf8(std::to_string(WTERMSIG(status)));
  }
  return u"reading it failed with status " + FromUtf8(std::to_string(WEXITSTATUS(status)));
}

[[noreturn]] void RunChild(int fd, const std::function<void(PipeWriter&)>& work) {
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDERR_FILENO);
  PipeWriter writer(fd);
  try {
    work(writer);
    writer.Byte(kEnd);
  } catch (const RunTimeError& error) {
    writer.Byte(kFailure);
    writer.Number(static_cast<uint32_t>(error.Number()));
    writer.Bytes(ToUtf8(error.Description()));
  } catch (const std::exception& error) {
    writer.Byte(kFailure);
    writer.Number(jet::kCorrupt);
    writer.Bytes(error.what());
  }
  writer.Flush();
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
    RunChild(fds[1], work);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    throw JetError(jet::kOutOfResources, u"Cannot read database '" + name + u"': " +
                                             FromUtf8(std::strerror(errno)) + u".");
  }
  Child child(pid, fds[0]);
  PipeReader reader(child.Fd(), name);
  for (char kind = 0;;) {
    if (!reader.Kind(kind)) throw Damaged(name, HowItEnded(child.Wait()));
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

void SetReaderSilenceLimit(std::chrono::milliseconds limit) { silenceLimit = limit; }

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
