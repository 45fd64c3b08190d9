// The file's objects read back by number, whatever order they were written
// in: packed into object streams by windows of numbers, late ones as
// stragglers, streams at their offsets, all found through the
// cross-reference stream.
#include "reportengine/pdf/pdf_file.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/error.h"
#include "doubles/file_size_limit.h"
#include "pdf_test_files.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/pdf/pdf_structure.h"

namespace qm::reportengine::pdf {
namespace {

using test::RunTool;
using test::ShellQuote;
using test::TempFolder;

constexpr char kFileId[] = "00112233445566778899aabbccddeeff";

// Numbers read back from `qpdf --json`: object number to its /Number.
std::map<int, int> NumbersReadBack(const std::string& pdf) {
  const auto json = RunTool("qpdf --json --json-key=qpdf " + ShellQuote(pdf));
  std::map<int, int> numbers;
  const std::regex entry("\"obj:([0-9]+) 0 R\": \\{\\s*\"value\": \\{\\s*\"/Number\": ([0-9]+)");
  for (auto it = std::sregex_iterator(json.output.begin(), json.output.end(), entry);
       it != std::sregex_iterator(); ++it) {
    numbers[std::stoi((*it)[1])] = std::stoi((*it)[2]);
  }
  return numbers;
}

struct WriteOrder {
  const char* name;
  int count;
  // The order of the numbers 0..count-1 of the objects that are written.
  std::function<std::vector<int>(int)> order;
  int streamEvery;  // every such object is a stream (0: none)
  size_t bodyPadding = 0;
};

std::vector<int> Ascending(int count) {
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  return order;
}

std::vector<int> Descending(int count) {
  auto order = Ascending(count);
  std::reverse(order.begin(), order.end());
  return order;
}

constexpr int kWindow = ObjectPlaces::kWindow;

const WriteOrder kOrders[] = {
    {"in number order, over several windows", 8 * kWindow, Ascending, 0},
    {"newest first: all but one window late", 5 * kWindow, Descending, 0},
    // A parent numbered before its children and written after them.
    {"children before their parent", 6 * kWindow,
     [](int count) {
       std::vector<int> order;
       for (int parent = 0; parent < count; parent += 7) {
         for (int child = parent + 1; child < std::min(parent + 7, count); ++child) {
           order.push_back(child);
         }
         order.push_back(parent);
       }
       return order;
     },
     0},
    {"a later window first, the skipped ones after", 7 * kWindow,
     [](int count) {
       auto order = Ascending(count);
       std::rotate(order.begin() + kWindow * 3 / 4, order.begin() + 4 * kWindow, order.end());
       return order;
     },
     0},
    {"streams among them", 3 * kWindow, Ascending, 10},
    {"late bodies larger than an object stream's bound", 40, Descending, 0, 30000},
    // The cross-reference's rows are done a chunk at a time as the file is
    // written, the first chunk (with the catalog) last.
    {"over several chunks of rows, streams among them", 2 * ObjectPlaces::kChunk + 300, Ascending,
     9},
};

TEST(PdfFile, EveryObjectReadsBackByItsNumberWhateverTheOrderWritten) {
  for (const WriteOrder& c : kOrders) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string pdf = folder.Path("objects.pdf");
    std::vector<int> ids;
    {
      test::UnnamedFileFor out(pdf);
      PdfFile file(out.file.Descriptor(), pdf);
      const int catalog = file.NewObject();
      const int pages = file.NewObject();
      const int info = file.NewObject();
      for (int i = 0; i < c.count; ++i) ids.push_back(file.NewObject());
      const std::string padding = "(" + std::string(c.bodyPadding, 'x') + ")";
      for (int i : c.order(c.count)) {
        const int id = ids[static_cast<size_t>(i)];
        if (c.streamEvery != 0 && i % c.streamEvery == 0) {
          file.WriteStream(id, " /Number " + std::to_string(id), "stream data");
        } else {
          file.WriteObject(id, "<< /Number " + std::to_string(id) + " /Pad " + padding + " >>");
        }
      }
      file.WriteObject(pages, "<< /Type /Pages /Count 0 /Kids [] >>");
      file.WriteObject(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
      file.WriteObject(info, "<< /Title (Objects) >>");
      file.Commit(catalog, info, kFileId);
      out.file.PublishAs("objects.pdf");
    }
    const auto check = RunTool("qpdf --check " + ShellQuote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::map<int, int> numbers = NumbersReadBack(pdf);
    int dictionaries = 0;
    for (int i = 0; i < c.count; ++i) {
      if (c.streamEvery != 0 && i % c.streamEvery == 0) continue;
      ++dictionaries;
      const int id = ids[static_cast<size_t>(i)];
      auto found = numbers.find(id);
      ASSERT_NE(found, numbers.end()) << id;
      EXPECT_EQ(found->second, id);
    }
    EXPECT_EQ(numbers.size(), static_cast<size_t>(dictionaries));
    const auto trailer = RunTool("qpdf --show-object=trailer " + ShellQuote(pdf));
    EXPECT_NE(trailer.output.find("/ID [ <" + std::string(kFileId)), std::string::npos)
        << trailer.output;
  }
}

TEST(PdfFile, AnObjectNumberedButNeverWrittenFailsTheFile) {
  TempFolder folder;
  PendingFile out(folder.Path(), "pdf");
  PdfFile file(out.Descriptor(), "gap.pdf");
  const int catalog = file.NewObject();
  const int forgotten = file.NewObject();
  file.WriteObject(catalog, "<< /Type /Catalog >>");
  try {
    file.Commit(catalog, catalog, kFileId);
    FAIL() << "committed with object " << forgotten << " missing";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("object " + std::to_string(forgotten)),
              std::string::npos)
        << error.what();
  }
}

// Streams handed over by swapping one buffer, as pages are: more of them
// than the writer has buffers, long after short, so each buffer comes back
// holding an earlier stream's bytes and room.
TEST(PdfFile, StreamsHandedOverFromOneBufferEachReadBackAsFilled) {
  constexpr int kStreams = 24;
  TempFolder folder;
  const std::string pdf = folder.Path("swapped.pdf");
  std::vector<std::string> expected;
  std::vector<int> ids;
  {
    test::UnnamedFileFor out(pdf);
    PdfFile file(out.file.Descriptor(), pdf);
    const int catalog = file.NewObject();
    const int pages = file.NewObject();
    std::string buffer;
    for (int i = 0; i < kStreams; ++i) {
      std::string data;
      for (int n = i % 2 == 0 ? 2000 : 1; n > 0; --n) data += "stream " + std::to_string(i) + "\n";
      buffer += data;
      expected.push_back(data);
      ids.push_back(file.NewObject());
      file.WriteStream(ids.back(), "", &buffer);
      EXPECT_TRUE(buffer.empty());
    }
    file.WriteObject(pages, "<< /Type /Pages /Count 0 /Kids [] >>");
    file.WriteObject(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    file.Commit(catalog, catalog, kFileId);
    out.file.PublishAs("swapped.pdf");
  }
  for (int i = 0; i < kStreams; ++i) {
    const auto data = RunTool("qpdf --show-object=" + std::to_string(ids[i]) +
                              " --filtered-stream-data " + ShellQuote(pdf));
    EXPECT_EQ(data.output, expected[i]) << "stream " << i;
  }
}

// A record turned into its body on the packing stage: the number it holds.
class NumberRecord final : public BodyFormat {
 public:
  void Append(std::string_view record, std::string* out) const override {
    out->append("<< /Number ").append(record).append(" /Packed true >>");
  }
};

// The calling thread (and the threads it starts) kept to at most `count` of
// its processors while this lives.
class FewerProcessors {
 public:
  explicit FewerProcessors(int count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof fewer, &fewer);
  }
  ~FewerProcessors() { sched_setaffinity(0, sizeof saved_, &saved_); }
  FewerProcessors(const FewerProcessors&) = delete;
  FewerProcessors& operator=(const FewerProcessors&) = delete;

 private:
  cpu_set_t saved_;
};

// Objects as a tagged report writes them: records and plain bodies, children
// before their parents, a few late ones (stragglers, some of them records
// and large), and page streams handed over from one buffer. Returns the file.
std::string WriteMixedObjects(const TempFolder& folder, const std::string& name,
                              std::vector<int>* records) {
  const std::string pdf = folder.Path(name);
  test::UnnamedFileFor out(pdf);
  PdfFile file(out.file.Descriptor(), pdf);
  const NumberRecord format;
  const int catalog = file.NewObject();
  const int pages = file.NewObject();
  std::vector<int> late;
  std::string page;
  for (int group = 0; group < 6 * kWindow; group += 9) {
    const int parent = file.NewObject();
    if (group % 90 == 0) late.push_back(file.NewObject());
    for (int child = 0; child < 8; ++child) {
      const int id = file.NewObject();
      if (child % 3 == 0) {
        file.WriteRecord(id, format, std::to_string(id));
        records->push_back(id);
      } else {
        file.WriteObject(id, "<< /Number " + std::to_string(id) + " >>");
      }
    }
    file.WriteRecord(parent, format, std::to_string(parent));
    records->push_back(parent);
    if (group % 45 == 0) {
      page.assign(static_cast<size_t>(100 + group), 'p');
      file.WriteStream(file.NewObject(), "", &page);
    }
  }
  for (size_t i = 0; i < late.size(); ++i) {
    const std::string id = std::to_string(late[i]);
    if (i % 2 == 0) {
      file.WriteRecord(late[i], format, id);
      records->push_back(late[i]);
    } else {
      file.WriteObject(late[i], "<< /Number " + id + " /Pad (" + std::string(20000, 'x') + ") >>");
    }
  }
  file.WriteObject(pages, "<< /Type /Pages /Count 0 /Kids [] >>");
  file.WriteObject(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  file.Commit(catalog, catalog, kFileId);
  out.file.PublishAs(name);
  return test::ReadFile(pdf);
}

// The caller numbers and places everything: the file is the same, byte for
// byte, whether the objects are packed on a thread of their own or (with
// no processor to spare) on the caller's, and records read back as bodies.
TEST(PdfFile, PackedOnAThreadOrOnTheCallersTheFileIsTheSame) {
  TempFolder folder;
  std::vector<int> records;
  const std::string threaded = WriteMixedObjects(folder, "threaded.pdf", &records);
  std::vector<int> inlineRecords;
  std::string packedInline;
  {
    FewerProcessors two(2);
    packedInline = WriteMixedObjects(folder, "inline.pdf", &inlineRecords);
  }
  EXPECT_TRUE(threaded == packedInline) << "the two files differ";
  const auto check = RunTool("qpdf --check " + ShellQuote(folder.Path("threaded.pdf")));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  const std::map<int, int> numbers = NumbersReadBack(folder.Path("threaded.pdf"));
  const auto json =
      RunTool("qpdf --json --json-key=qpdf " + ShellQuote(folder.Path("threaded.pdf")));
  const std::regex packed("\"obj:([0-9]+) 0 R\": \\{\\s*\"value\": \\{[^}]*\"/Packed\": true");
  std::set<int> packedIds;
  for (auto it = std::sregex_iterator(json.output.begin(), json.output.end(), packed);
       it != std::sregex_iterator(); ++it) {
    packedIds.insert(std::stoi((*it)[1]));
  }
  EXPECT_EQ(packedIds, std::set<int>(records.begin(), records.end()));
  for (int id : records) {
    auto found = numbers.find(id);
    ASSERT_NE(found, numbers.end()) << id;
    EXPECT_EQ(found->second, id);
  }
}

// A run that fails part way lets its structure tree go before its file:
// the elements handed over are still turned into bodies on the file's
// threads afterwards (here as the file ends; the tree's root and parent
// tree were never written, which fails it).
TEST(PdfFile, ElementsHandedOverAreWrittenAfterTheirTreeIsGone) {
  TempFolder folder;
  PendingFile out(folder.Path(), "pdf");
  PdfFile file(out.Descriptor(), "gone.pdf");
  const int catalog = file.NewObject();
  {
    auto tree = std::make_unique<StructureTree>(file);
    for (int i = 0; i < 8 * kWindow; ++i) {
      tree->Close(tree->Open("P", tree->DocumentElement()));
    }
  }
  file.WriteObject(catalog, "<< /Type /Catalog >>");
  EXPECT_THROW(file.Commit(catalog, catalog, kFileId), std::logic_error);
}

// Twice in its window is refused at once, twice later at the end.
TEST(PdfFile, AnObjectWrittenTwiceIsRefused) {
  TempFolder folder;
  PendingFile out(folder.Path(), "pdf");
  PdfFile file(out.Descriptor(), "twice.pdf");
  const int id = file.NewObject();
  file.WriteObject(id, "<< >>");
  EXPECT_THROW(file.WriteObject(id, "<< >>"), std::logic_error);

  PendingFile lateOut(folder.Path(), "pdf");
  PdfFile late(lateOut.Descriptor(), "late.pdf");
  const int first = late.NewObject();
  for (int i = 0; i < 2 * kWindow; ++i) late.NewObject();
  const int last = late.ObjectCount();
  late.WriteObject(first, "<< >>");
  late.WriteObject(last, "<< >>");  // a later window: the first one closes
  late.WriteObject(first, "<< >>");
  for (int i = first + 1; i < last; ++i) late.WriteObject(i, "<< >>");
  EXPECT_THROW(late.Commit(first, first, kFileId), std::logic_error);
}

// A disk that fills while chunks of rows are done beside the writing: the
// failure is the file's, under its name.
TEST(PdfFile, AWriteFailingPartWayFailsTheFileUnderItsName) {
  TempFolder folder;
  PendingFile out(folder.Path(), "pdf");
  std::string message;
  int32_t number = 0;
  try {
    test::FileSizeLimit limit(256 * 1024);
    PdfFile file(out.Descriptor(), "full.pdf");
    const int catalog = file.NewObject();
    for (int i = 0; i < 6 * ObjectPlaces::kChunk; ++i) {
      const int id = file.NewObject();
      if (id % 5 == 0) {
        file.WriteStream(id, "", "stream " + std::to_string(id) + std::string(200, 'x'));
      } else {
        file.WriteObject(id, "<< /Number " + std::to_string(id) + " >>");
      }
    }
    file.WriteObject(catalog, "<< /Type /Catalog >>");
    file.Commit(catalog, catalog, kFileId);
  } catch (const RunTimeError& error) {
    message = ToUtf8(error.Description());
    number = error.Number();
  }
  EXPECT_EQ(number, 75);
  EXPECT_NE(message.find("Cannot write full.pdf: "), std::string::npos) << message;
}

}  // namespace
}  // namespace qm::reportengine::pdf
