// Micro-benchmarks of the report engine's per-row work: fitting one piece of
// a long note into the notes box, and drawing one detail line into a PDF;
// and of reading a definition, whose time must grow with its size alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "reportengine/definition/definition.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_engine.h"
#include "reportengine/section_render.h"
#include "reportengine/text/font.h"
#include "reportengine/text/text_fit.h"

namespace {

using qm::reportengine::Font;
using qm::reportengine::TextStyle;

// The notes field of the expense report's detail line.
constexpr int32_t kNotesWidthTwips = 3810;
constexpr int32_t kLineHeightTwips = 230;
constexpr double kDetailSize = 8.5;

// As long as the longest generated notes: four lines of the notes field.
const qm::Text kLongNote =
    u"Tenant reported a leak under the kitchen sink; engineer attended the same afternoon; "
    u"replaced the corroded compression fitting and isolation valve.";

TextStyle DetailStyle() { return {Font::Find("DejaVu Sans", false, false), kDetailSize}; }

// A4 pages of 60 rows, ended and deflated as the report's are, so that
// their cost is amortised over the rows.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr int kRowsPerPage = 60;

// The row's place on its page, the next page begun when the open one is full.
int NextRow(qm::reportengine::PdfWriter& writer, int* rows) {
  if (*rows == kRowsPerPage) {
    writer.EndPage();
    writer.BeginPage(kPageWidth, kPageHeight);
    *rows = 0;
  }
  return (*rows)++;
}

// One FitText call: the first line's worth of a note that wraps over
// several lines, as the memo field prints it piece by piece.
void BM_FitToBoxPiece(benchmark::State& state) {
  const TextStyle style = DetailStyle();
  qm::Text fitted;
  qm::Text rest;
  for (auto _ : state) {
    qm::reportengine::FitToBox(kLongNote, style, kNotesWidthTwips, kLineHeightTwips, &fitted,
                               &rest);
    benchmark::DoNotOptimize(fitted.data());
    benchmark::DoNotOptimize(rest.data());
  }
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitToBoxPiece);

// A whole long note cut into pieces, until nothing is left.
void BM_FitToBoxWholeNote(benchmark::State& state) {
  const TextStyle style = DetailStyle();
  size_t pieces = 0;
  for (auto _ : state) {
    qm::Text working = kLongNote;
    qm::Text fitted;
    qm::Text rest;
    while (!working.empty()) {
      qm::reportengine::FitToBox(working, style, kNotesWidthTwips, kLineHeightTwips, &fitted,
                                 &rest);
      working.swap(rest);
      ++pieces;
    }
    benchmark::DoNotOptimize(fitted.data());
  }
  state.counters["pieces/note"] =
      static_cast<double>(pieces) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FitToBoxWholeNote);

// One detail line of six fields drawn into an A4 page. Tagged, each line
// is a table row with a cell for each field, in bodies of a thousand rows,
// as the report's structure has it.
void DetailLinesToPdf(benchmark::State& state, bool tagged) {
  const std::shared_ptr<const Font> font = DetailStyle().font;
  const std::string path = "/tmp/qm_micro_bench_" + std::to_string(getpid()) + ".pdf";
  const std::array<qm::Text, 6> fields = {
      u"14/03/2024", u"1,234.56",         u"REP",
      u"INV-10234",  u"Ace Plumbing Ltd", u"Boiler pressure checked"};
  constexpr std::array<double, 6> kLeft = {36, 88.5, 141, 186, 241, 368.5};  // the columns
  constexpr int kRowsPerBody = 1000;
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    qm::reportengine::DocumentInfo info{"micro benchmark"};
    info.tagged = tagged;
    qm::reportengine::PdfWriter writer(file, path, info);
    const int table = writer.OpenElement("Table", 0);
    int body = 0;
    int rows = 0;
    std::array<int, 6> cells{};
    int line = 0;
    writer.BeginPage(kPageWidth, kPageHeight);
    for (auto _ : state) {
      const double baseline = 60 + 12.0 * NextRow(writer, &line);
      if (tagged && rows++ % kRowsPerBody == 0) {
        writer.CloseElement(body);
        body = writer.OpenElement("TBody", table);
      }
      const int row = writer.OpenElement("TR", body);
      for (int& cell : cells) cell = writer.OpenElement("TD", row);
      for (size_t i = 0; i < fields.size(); ++i) {
        writer.BeginContent(cells[i]);
        writer.DrawText(font, kDetailSize, kLeft[i], baseline, fields[i]);
        writer.EndMarked();
      }
      for (int cell : cells) writer.CloseElement(cell);
      writer.CloseElement(row);
    }
    writer.CloseElement(body);
    writer.CloseElement(table);
    writer.EndPage();
    writer.Finish();  // after the timed loop: the document's end is not a row's
  }
  close(file);
  std::remove(path.c_str());
  state.counters["lines"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DetailLineToPdf(benchmark::State& state) { DetailLinesToPdf(state, false); }
BENCHMARK(BM_DetailLineToPdf);

void BM_TaggedDetailLineToPdf(benchmark::State& state) { DetailLinesToPdf(state, true); }
BENCHMARK(BM_TaggedDetailLineToPdf);

// The expense report's detail section drawn by RenderSection, row after
// row, with texts as a statement has them: payees and groups that come back,
// dates, amounts and references that change, a note cut by FitText.
void BM_DetailSectionToPdf(benchmark::State& state) {
  using qm::reportengine::Alignment;
  using qm::reportengine::FieldShape;
  using qm::reportengine::PrintedSection;
  const TextStyle style = DetailStyle();
  auto shape = std::make_shared<qm::reportengine::SectionShape>();
  shape->name = u"detail";
  shape->height = 250;
  struct Column {
    const char16_t* name;
    int32_t left;
    int32_t width;
    Alignment alignment;
  };
  constexpr std::array<Column, 6> kColumns = {{{u"date", 0, 1000, Alignment::Left},
                                               {u"amount", 1050, 1450, Alignment::Right},
                                               {u"group", 2700, 900, Alignment::Left},
                                               {u"Reference", 3700, 1300, Alignment::Left},
                                               {u"Payee", 5100, 2350, Alignment::Left},
                                               {u"Notes", 7550, 2910, Alignment::Left}}};
  for (const Column& column : kColumns) {
    FieldShape field;
    field.definition.name = column.name;
    field.definition.top = 20;
    field.definition.left = column.left;
    field.definition.width = column.width;
    field.definition.height = 230;
    field.definition.alignment = column.alignment;
    field.definition.font.sizePoints = kDetailSize;
    field.style = style;
    shape->fields.push_back(std::move(field));
  }
  const std::array<qm::Text, 5> payees = {u"Ace Plumbing Ltd", u"Northern Power plc",
                                          u"City Council Tax", u"Greenway Gardens",
                                          u"Brightside Cleaning"};
  const std::array<qm::Text, 4> groups = {u"REP", u"UTL", u"INS", u"CLN"};
  const std::array<qm::Text, 3> notes = {u"Boiler pressure checked",
                                         u"Quarterly electricity to the common parts",
                                         u"Hedges cut back and the paths swept"};
  constexpr int kRows = 240;
  std::vector<PrintedSection> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    PrintedSection& row = rows[static_cast<size_t>(i)];
    row.shape = shape;
    row.texts.resize(kColumns.size());
    const std::string day = std::to_string(10 + i % 18);
    row.texts[0].text = qm::FromUtf8(day + "/03/2024");
    row.texts[1].text =
        qm::FromUtf8(std::to_string(100 + i * 37 % 4000) + "." + std::to_string(10 + i % 89));
    row.texts[2].text = groups[static_cast<size_t>(i) % groups.size()];
    row.texts[3].text = qm::FromUtf8("INV-" + std::to_string(10234 + i * 7));
    row.texts[4].text = payees[static_cast<size_t>(i) % payees.size()];
    qm::reportengine::BoxCut cut;
    const qm::Text& note = notes[static_cast<size_t>(i) % notes.size()];
    qm::reportengine::CutToBox(note, style, kColumns[5].width, kLineHeightTwips, &cut);
    row.texts[5].text = note.substr(0, cut.pieceEnd);
    row.texts[5].lines = cut.lines;
  }
  const std::string path = "/tmp/qm_micro_bench_" + std::to_string(getpid()) + ".pdf";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    qm::reportengine::PdfWriter writer(file, path, {"micro benchmark"});
    std::vector<qm::reportengine::TextOverflow> overflows;
    const qm::reportengine::PageContext context;
    int row = 0;
    size_t next = 0;
    writer.BeginPage(kPageWidth, kPageHeight);
    for (auto _ : state) {
      const qm::reportengine::SectionPlace place{720, 1200 + 250 * NextRow(writer, &row), 10460};
      qm::reportengine::RenderSection(writer, rows[next], place, nullptr, &overflows, context);
      next = (next + 1) % rows.size();
    }
    writer.EndPage();
    writer.Finish();
    // Texts that fit their fields, as a statement's do: an overflow would
    // measure another path.
    if (!overflows.empty()) state.SkipWithError("a text does not fit its field");
  }
  close(file);
  std::remove(path.c_str());
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetailSectionToPdf);

// A definition of N sections of two fields each.
std::string DefinitionOf(int64_t sections) {
  std::string content = "page A4 portrait margins=720\n";
  for (int64_t i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    content += "section Section" + n + " height=240\n  field date" + n +
               " width=1100 height=240\n  field amount" + n +
               " left=1150 width=1100 height=240 align=right\nend\n";
  }
  return content;
}

// Reading a definition's text: time per section stays the same from a
// thousand to a hundred thousand sections (the fitted complexity is O(N)).
void BM_ParseDefinition(benchmark::State& state) {
  const std::string content = DefinitionOf(state.range(0));
  for (auto _ : state) {
    qm::reportengine::Definition definition =
        qm::reportengine::ParseDefinition(content, "Bench.rdn");
    benchmark::DoNotOptimize(definition.sections.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDefinition)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// LoadDefinition as the component calls it: the file read, parsed and made
// into sections and fields. 100,000 sections load in well under a second.
void BM_LoadDefinition(benchmark::State& state) {
  const std::string path = "/tmp/qm_micro_bench_" + std::to_string(getpid()) + ".rdn";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string content = DefinitionOf(state.range(0));
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  qm::reportengine::ReportEngine engine{qm::reportengine::DeliveryConfig{}};
  qm::Text name = qm::FromUtf8(path);
  for (auto _ : state) engine.LoadDefinition(name);
  std::remove(path.c_str());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadDefinition)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
